// Writes the seed corpus of the HTTP reply fuzzer: literal replies, each
// after the byte that says how the peer sends it and how it is read (see
// fuzz_http_reply.cpp).
#include "seed_file.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // The first byte: pieces (bits 0-1: whole, 1, 7, 64), read buffer
    // (bits 2-3: none, 16, 512, 16384), HEAD (0x10), reading 7 bytes at a
    // time (0x20).
    struct Seed {
        const char* name;
        char mode;
        std::string reply;
    } const seeds[] = {
        {"chunked", 0x00,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5;ext=1\r\nhello\r\n7 ; name=\"v\"\r\n, world\r\nA\r\n 0123456\r\n\r\n0\r\nX-Trailer: t\r\n\r\n"},
        {"chunked_pieces", 0x05,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n4\r\nwiki\r\n5\r\npedia\r\n0\r\n\r\n"},
        {"length", 0x00, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nhello world"},
        {"length_bites", 0x2a,
         "HTTP/1.1 200 OK\r\nContent-Length: 26\r\nX-Folded: a\r\n b\r\n\r\nabcdefghijklmnopqrstuvwxyz"},
        {"until_close", 0x07, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nthe body ends with the connection"},
        {"interim", 0x01,
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-Interim: 1\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
        {"redirect", 0x00,
         "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1/moved/\r\nContent-Type: text/html\r\n"
         "Content-Length: 13\r\n\r\n<a>moved</a>\n"},
        {"head", 0x10, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"},
        {"not_found", 0x0c, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"},
        {"no_content", 0x00, "HTTP/1.1 204 No Content\r\n\r\n"},
    };
    // A head of 64 KiB, as large as the reply takes: one byte more is refused.
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Fill: ", end = "\r\n\r\n";
    const std::string largest = start + std::string(64 * 1024 - start.size() - end.size(), 'f') + end + "ok";
    const std::string folder = argv[1];
    bool ok = true;
    for (const Seed& seed : seeds)
        ok = fuzzseeds::WriteSeed(folder, std::string(seed.name) + ".http", std::string(1, seed.mode) + seed.reply)
             && ok;
    ok = fuzzseeds::WriteSeed(folder, "largest_head.http", std::string(1, '\0') + largest) && ok;
    return ok ? 0 : 1;
}

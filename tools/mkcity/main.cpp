// mkcity: generates the demo city data file.
//
//   mkcity [--size small|large] [--description <city.txt>] <output.nvdat>
#include "fixtures/city_generator.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    using namespace fixtures::city;
    std::string size = "small", desc = demo_description_path(), out;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            size = argv[++i];
        else if (!std::strcmp(argv[i], "--description") && i + 1 < argc)
            desc = argv[++i];
        else if (argv[i][0] != '-' && out.empty())
            out = argv[i];
        else {
            std::fprintf(stderr, "usage: mkcity [--size small|large] [--description <city.txt>] <output.nvdat>\n");
            return 2;
        }
    }
    if (out.empty() || (size != "small" && size != "large")) {
        std::fprintf(stderr, "usage: mkcity [--size small|large] [--description <city.txt>] <output.nvdat>\n");
        return 2;
    }
    try {
        const generator_options o = size == "large" ? generator_options::large() : generator_options::small();
        const auto file = generate_file(read_description(desc), o);
        // Written beside the target and renamed, so that a failed run leaves
        // no half-written city.
        const std::string tmp = out + ".tmp";
        if (!fixtures::datafile::write_file(tmp, file) || std::rename(tmp.c_str(), out.c_str()) != 0) {
            std::remove(tmp.c_str());
            std::fprintf(stderr, "mkcity: cannot write %s\n", out.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", out.c_str(), file.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkcity: %s\n", e.what());
        return 1;
    }
    return 0;
}

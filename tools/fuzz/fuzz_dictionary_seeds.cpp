// Writes seed dictionaries for the dictionary fuzzer into the folder given:
// a few words and postings in each packing, with and without an alphabet,
// an upper-casing normaliser and transliteration.
#include "fixtures/dictionary_writer.h"

#include <cstdio>
#include <exception>
#include <string>

using fixtures::DictionaryWriter;

// Writes six dictionaries, one plain and one rich for each of three packings, numbered in loop
// order: seed0 is the plain Bits8_24 file and seed3 the rich Bits16_16 one. All hold the same
// words, so the files differ only in packing and in the normaliser and transliteration. An
// exception ends the run with exit code 1 and leaves the files already written in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    struct Word {
        std::u32string text;
        std::vector<uint32_t> records;
    };
    // The words share beginnings (three start with the same two letters, and "12" begins "12a"),
    // and two of them have two records. Together they use records 1 to 9 once each, which the
    // ranges and the record block below rely on.
    const Word words[] = {{U"ленина", {1}}, {U"лесная", {2, 3}}, {U"лес", {4}},      {U"12", {5}},
                          {U"12a", {6}},    {U"пушкина", {7, 8}}, {U"abcdefgh", {9}}};
    int n = 0;
    try {
        for (const auto packing : {DictionaryWriter::Packing::Bits8_24, DictionaryWriter::Packing::Bits16_16,
                                   DictionaryWriter::Packing::Bits32_32}) {
            for (const bool rich : {false, true}) {
                DictionaryWriter w;
                w.SetPacking(packing);
                w.SetAlphabet(true);
                w.AddTable({1, "inf:org", 0, 0});
                if (rich) {
                    w.AddNormalizer({"system_uppercaser", {}});
                    DictionaryWriter::Transliteration t;
                    t.twoWay = {{U"Л", U"L"}, {U"Е", U"E"}};
                    w.SetTransliteration(t);
                }
                for (const Word& word : words) {
                    DictionaryWriter::Posting p;
                    // Must match the number given to AddTable above.
                    p.table = 1;
                    for (uint32_t r : word.records)
                        p.records.push_back(DictionaryWriter::RecordWord(r));
                    w.AddWord(word.text, {p});
                }
                // One range for each record number used by the words; a word with a record above 9
                // needs this bound and the block size below raised too.
                for (uint32_t r = 1; r <= 9; ++r)
                    w.AddRange({r, 0, 1, 0, r});
                w.SetRecordBlock(std::vector<uint8_t>(9, 1));
                fixtures::WriteFile(dir + "/seed" + std::to_string(n++) + ".nvdic", w.Build());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}

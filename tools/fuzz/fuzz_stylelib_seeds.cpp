// Writes the seed corpus of the style-library fuzzer: the sample library
// with every item kind, the demo city's library, a header-only library and
// every broken library of the fixtures.
#include "seed_file.h"
#include "fixtures/style_library_writer.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = fuzzseeds::WriteSeed(folder, "sample.style", fixtures::EncodeStyleFile(fixtures::SampleStyleLibrary().text));
    ok = fuzzseeds::WriteSeed(folder, "demo.style", fixtures::EncodeStyleFile(fixtures::DemoCityStyleLibrary().text)) && ok;
    ok = fuzzseeds::WriteSeed(folder, "header.style", fixtures::EncodeStyleFile(fixtures::StyleLibraryText("<name>H</name>", ""))) && ok;
    int n = 0;
    for (const auto& bad : fixtures::BadStyleLibraries())
        ok = fuzzseeds::WriteSeed(folder, "bad" + std::to_string(++n) + ".style", bad.file) && ok;
    return ok ? 0 : 1;
}

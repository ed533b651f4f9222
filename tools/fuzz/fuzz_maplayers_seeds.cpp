// Writes the seed corpus of the map layer fuzzer: a one-layer project for
// each layer code that selects behaviour (areas, lines, sprites, line loops
// and roofs with materials and material sets), and the sample project with
// its packed text block.
#include "seed_file.h"
#include "fixtures/map_project_writer.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    namespace mp = fixtures::mapproject;
    const std::string folder = argv[1];
    bool ok = fuzzseeds::WriteSeed(folder, "sample.vx", mp::write(mp::sample(2)));
    const struct {
        const char* code;
        int type;
        unsigned flags;
    } layers[] = {{"UMLRHOUS", 0, 0x02}, {"UMLRULIC", 0, 0x12},      {"UMLRZVEN", 0, 0x02}, {"UMLROSTP", 0, 0x06},
                  {"UMLRJDST", 3, 0x82}, {"UMLRBOUN:GEN1", 0, 0x22}, {"UMLRCITY", 0, 0x00}};
    for (const auto& l : layers) {
        mp::project p = mp::layer_sample(l.code, l.type, l.flags);
        p.layers[0].detail_scale = 600;
        if (std::string(l.code) == "UMLROSTP")
            for (auto& r : p.resources)
                r.packed = true;
        std::string name = l.code;
        for (char& c : name)
            if (c == ':')
                c = '_';
        ok = fuzzseeds::WriteSeed(folder, name + ".vx", mp::write(p)) && ok;
    }
    return ok ? 0 : 1;
}

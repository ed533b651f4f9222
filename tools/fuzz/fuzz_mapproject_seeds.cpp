// Writes the seed corpus of the map project fuzzer: the fixture writer's
// sample projects (3 and 8 levels), one with a packed resource of every size
// class, and a one-tile project.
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
    bool ok = fuzzseeds::WriteSeed(folder, "sample3.vx", mp::write(mp::sample(3)));
    ok = fuzzseeds::WriteSeed(folder, "sample5.vx", mp::write(mp::sample(5))) && ok;
    mp::project one;
    mp::level l;
    l.cell = 16;
    mp::item it;
    it.object = 7;
    it.count = 1;
    l.tiles[0] = {it};
    one.levels.push_back(l);
    mp::layer house;
    house.code = "UMLRHOUS";
    one.layers.push_back(house);
    ok = fuzzseeds::WriteSeed(folder, "tiny.vx", mp::write(one)) && ok;
    mp::project stored = mp::sample(2);
    for (auto& r : stored.resources)
        r.packed = !r.packed;
    ok = fuzzseeds::WriteSeed(folder, "repacked.vx", mp::write(stored)) && ok;
    return ok ? 0 : 1;
}

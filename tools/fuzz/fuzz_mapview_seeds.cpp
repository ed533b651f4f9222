// Writes the seed corpus of the map view fuzzer: the fixture writer's sample
// projects and one-layer projects, each as the project file beside the city
// and as the city's map part, flat, isometric and tilted.
#include "seed_file.h"
#include "fixtures/map_project_writer.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    namespace mp = fixtures::mapproject;
    const std::string folder = argv[1];
    const struct {
        const char* name;
        std::string bytes;
    } projects[] = {{"sample3", mp::write(mp::sample(3))},
                    {"house", mp::write(mp::layer_sample("UMLRHOUS", 0))},
                    {"stops", mp::write(mp::layer_sample("UMLROSTP", 2, 0x12))},
                    {"labels", mp::write(mp::layer_sample("UMLRULBL", 3, 0x06))}};
    bool ok = true;
    for (const auto& p : projects)
        for (char mode : {'\0', '\1', '\2', '\5'})
            ok = fuzzseeds::WriteSeed(folder, std::string(p.name) + "_" + char('0' + mode) + ".bin", std::string(1, mode) + p.bytes) && ok;
    return ok ? 0 : 1;
}

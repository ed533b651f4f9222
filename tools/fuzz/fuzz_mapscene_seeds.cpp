// Writes the seed corpus of the map scene fuzzer: a pick ray, cone angle and
// camera height before the fixture writer's sample projects and one-layer
// projects of each kind of layer.
#include "seed_file.h"
#include "fixtures/map_project_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string prefix(float x, float y, float cone, float height)
{
    const float f[8] = {x, y, 50.0f, x, y, -50.0f, cone, height};
    std::string s(sizeof f, '\0');
    std::memcpy(&s[0], f, sizeof f);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    namespace mp = fixtures::mapproject;
    const std::string folder = argv[1];
    bool ok = fuzzseeds::WriteSeed(folder, "sample3.bin", prefix(20, 20, 5, 100) + mp::write(mp::sample(3)));
    ok = fuzzseeds::WriteSeed(folder, "house.bin", prefix(4, 4, 0, 30) + mp::write(mp::layer_sample("UMLRHOUS", 0))) && ok;
    ok = fuzzseeds::WriteSeed(folder, "stops.bin", prefix(12, 12, 10, 30) + mp::write(mp::layer_sample("UMLROSTP", 2, 0x12))) && ok;
    ok = fuzzseeds::WriteSeed(folder, "labels.bin", prefix(3, 3, 2, 10) + mp::write(mp::layer_sample("UMLRULBL", 3, 0x06))) && ok;
    return ok ? 0 : 1;
}

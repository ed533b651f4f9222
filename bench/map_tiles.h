#pragma once
// What the map benchmarks share of a map project: a word of a resource
// block and the densest tile of the project (the tile with the most
// objects, over every level or one level, of every layer or of one code).
#include "maprender/map_file.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench_map_tiles {

inline uint32_t wordAt(const std::vector<uint8_t>& b, uint64_t byte)
{
    uint32_t w = 0;
    if (byte + 4 <= b.size())
        std::memcpy(&w, b.data() + byte, 4);
    return w;
}

// The tile with the most objects (of the layers of `code` when given) over
// the levels from `firstLevel` on; -1 when no tile holds any. `level` is
// set to the tile's level.
inline int64_t densestTile(const vxe::CNVMMapFile& map, uint32_t& level, const std::string& code = std::string(),
                           uint32_t firstLevel = 0)
{
    int64_t best = -1;
    size_t bestCount = 0;
    std::vector<vxe::SMapTileItem> items;
    std::vector<vxe::SMapObjectRecord> records;
    for (uint32_t L = firstLevel; L < map.levelCount(); ++L) {
        const uint64_t tiles = uint64_t(map.level(L).width) * map.level(L).height;
        for (uint64_t i = 0; i < tiles; ++i) {
            if (!map.readTile(L, static_cast<int64_t>(i), items))
                continue;
            size_t n = 0;
            for (const vxe::SMapTileItem& it : items)
                if ((code.empty() || map.layer(static_cast<uint32_t>(it.layer)).code == code) && map.readObjects(it, records))
                    n += records.size();
            if (n > bestCount) {
                bestCount = n;
                best = static_cast<int64_t>(i);
                level = L;
            }
        }
    }
    return best;
}

} // namespace bench_map_tiles

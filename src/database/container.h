#pragma once
// The city data-file container: the fixed head, its regions (each a stored
// CRC-32, padding to the region's alignment, and the payload) and the
// header record.
#include "unicore/readers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TarnData {

using data_file = unicore::data_file;
using data_view = unicore::data_view;

// Progress and cancel sink of the CRC checks.
class i_progress {
public:
    virtual ~i_progress() = default;
    virtual void set_range(std::uint32_t low, std::uint32_t high) = 0;
    virtual void set_position(std::uint32_t position) = 0;
    virtual bool canceled() { return false; }
};

struct region_bounds {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool present() const { return length != 0; }
};

struct container_regions {
    region_bounds header;
    region_bounds directory;
    region_bounds third;
    region_bounds aligned;
};

// Checks the head of the container and finds its regions.
container_regions open_container(const data_file& file);

// The payload of a region: skips the stored CRC and the padding up to the
// alignment (counted from the file start); checks the CRC when asked.
data_view open_region(const data_file& file, const region_bounds& region, std::uint32_t alignment,
                      i_progress* progress, bool check);
data_view open_region(const data_view& region, std::uint32_t alignment, i_progress* progress, bool check);

// CRC-32 (IEEE 802.3) of a view's bytes, taken in chunks of at most 64 KiB
// (read from the file unless the view lies in its mapping).
std::uint32_t crc32_of_view(const data_view& view, i_progress* progress);

struct data_file_header {
    double bvd = 0, bd = 0, mpd = 0, uad = 0, ewd = 0, ed = 0;
    std::u16string name, cpt, fbn;
    std::uint16_t arch = 0;
    std::vector<std::uint32_t> cset;
    std::u16string minfo;
};

// Reads the header from the header region's payload.
data_file_header read_header(const data_view& payload);

} // namespace TarnData

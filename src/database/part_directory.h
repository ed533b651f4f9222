#pragma once
// Part directories: named byte ranges of the city data file, and the
// options part "opt".
#include "unicore/readers.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TarnData {

using data_view = unicore::data_view;

class part_directory {
public:
    struct entry {
        std::string name;
        data_view view;
    };

    part_directory() = default;
    // Reads the directory at the start of the view.
    explicit part_directory(const data_view& view);

    // The entry of that name, or null.
    const entry* find(const std::string& name) const;
    // The entry of that name; raises "unavailable part requested: <name>".
    const entry& get(const std::string& name) const;
    const std::vector<entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    // The entries from the got bytes at the start of the view.
    void read_entries(const data_view& view, const std::uint8_t* head, std::uint32_t got);

    std::vector<entry> entries_;
};

struct data_file_options {
    struct msref_t {
        std::string text;
        std::int32_t scale_x = 0, scale_y = 0, offset_x = 0, offset_y = 0;
    };

    bool maaon = false;
    std::uint32_t maalc = 0;
    bool mp3d = false;
    std::vector<std::pair<std::u16string, std::u16string>> dphcr;
    msref_t msref;
    bool rtrl = false;
    std::uint32_t rotr = 1;
    std::uint32_t ctrws = 56;
    std::map<std::string, std::string> texts{{"rnprj", "UMLRULIC"}, {"dcw", "3D"}};
};

// Reads the options from the "opt" part.
data_file_options read_options(const data_view& opt);

} // namespace TarnData

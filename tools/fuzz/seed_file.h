/*
 * Stores a block of bytes unchanged as folder/name; the string and vector overloads forward to the
 * pointer one, so all three report failure alike.
 */
#pragma once
// Writes one file of a fuzz target's starting corpus.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace fuzzseeds {

inline bool WriteSeed(const std::string& folder, const std::string& name, const char* data, size_t size)
{
    // The folder must exist, as the stream creates no directories; a file of that name is
    // replaced.
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

inline bool WriteSeed(const std::string& folder, const std::string& name, const std::string& bytes)
{
    return WriteSeed(folder, name, bytes.data(), bytes.size());
}

inline bool WriteSeed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    return WriteSeed(folder, name, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace fuzzseeds

// libFuzzer target: arbitrary bytes opened as a city data file; the
// container, header, options, aligned block and every part of the table
// directory (as columns of each kind, indexes and name tables) are walked.
// Reader errors are fine; crashes, sanitizer reports, hangs and large
// allocations are findings.
#include "fixtures/datafile_walk.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string scratch_path()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/kelo-fuzz-datafile-" + std::to_string(::getpid()) + ".nvdat";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = scratch_path();
    static const std::u16string wide = QString::fromStdString(path).toStdU16String();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    fixtures::datafile::walk_file(wide, TarnData::crc_check::skip);
    if (size < 4096)
        fixtures::datafile::walk_file(wide, TarnData::crc_check::verify);
    return 0;
}

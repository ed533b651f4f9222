#pragma once
// One opened city data file: the container is checked when the object is
// made; the header, the top-level directory, the table directory, the
// options, the aligned data block and the "map3d" parts are read on first
// request and kept. The file is mapped read-only (a data file is never
// changed in place, see unicore/file_handle.h): its views point into the
// mapping.
#include "database/container.h"
#include "database/part_directory.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace TarnData {

class table_directory;

// Whether the CRCs of the header, directory and aligned regions are checked
// (the nested header block is always checked).
enum class crc_check : bool { skip = false, verify = true };

class tarn_data_file {
public:
    tarn_data_file(const std::u16string& path, crc_check check);
    ~tarn_data_file();
    tarn_data_file(const tarn_data_file&) = delete;
    tarn_data_file& operator=(const tarn_data_file&) = delete;

    const std::u16string& path() const { return path_; }
    bool check_crc() const { return check_crc_; }
    const container_regions& regions() const { return regions_; }
    const data_file& file() const { return file_; }

    const data_file_header& header();
    // Loads (and checks, with check_crc) the top-level directory and the
    // aligned data view, whichever is not loaded yet.
    void ensure_data_opened(i_progress* progress);
    table_directory& data_part();
    const data_file_options& opt_part();
    data_view aligned_data();
    data_view map3d_map_part();
    data_view graphlib_ng_part();
    // Whether this object has been fully checked: CRCs verified, header and
    // top-level directory loaded, and the aligned data view loaded when the
    // file has one. loaded_items_only false also asks for an item this object
    // never loads, so the answer is false.
    bool is_complete(bool loaded_items_only);

    // The top-level part directory (loads it).
    const part_directory& top_directory();

private:
    const part_directory& map3d_directory();

    std::u16string path_;
    bool check_crc_;
    data_file file_;
    container_regions regions_;

    // Lazy items are built once under this lock (the data part is shared by
    // every thread that reads the current city).
    std::recursive_mutex mutex_;
    std::unique_ptr<part_directory> top_;
    std::unique_ptr<data_file_header> header_;
    std::unique_ptr<table_directory> data_;
    std::unique_ptr<data_file_options> options_;
    std::optional<data_view> aligned_;
    std::unique_ptr<part_directory> map3d_;
};

} // namespace TarnData

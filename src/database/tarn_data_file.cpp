#include "database/tarn_data_file.h"

#include "database/errors.h"
#include "database/table_directory.h"

namespace TarnData {

namespace {

// Turns the per-region progress of the CRC checks into one progress over
// every region of the call.
class combined_progress : public i_progress {
public:
    explicit combined_progress(i_progress* outer) : outer_(outer) {}
    void set_range(std::uint32_t, std::uint32_t) override {}
    void set_position(std::uint32_t x) override
    {
        if (outer_)
            outer_->set_position(base + x);
    }
    bool canceled() override { return outer_ ? outer_->canceled() : false; }

    std::uint32_t base = 0;

private:
    i_progress* outer_;
};

} // namespace

tarn_data_file::tarn_data_file(const std::u16string& path, crc_check check)
    : path_(path), check_crc_(check == crc_check::verify), file_(path, unicore::file_open::mapped)
{
    regions_ = open_container(file_);
}

tarn_data_file::~tarn_data_file()
{
    map3d_.reset();
    aligned_.reset();
    options_.reset();
    data_.reset();
    header_.reset();
    top_.reset();
}

const data_file_header& tarn_data_file::header()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!header_) {
        const data_view payload = open_region(file_, regions_.header, 1, nullptr, check_crc_);
        header_ = std::make_unique<data_file_header>(read_header(payload));
    }
    return *header_;
}

void tarn_data_file::ensure_data_opened(i_progress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const bool need_top = !top_;
    const bool need_aligned = !aligned_ && regions_.aligned.present();
    const std::uint64_t total = (need_top ? std::uint64_t(regions_.directory.length) : 0) +
                                (!aligned_ ? std::uint64_t(regions_.aligned.length) : 0);
    if (need_top && regions_.directory.length == 0) {
        // An empty directory region holds not even its stored CRC: the
        // top-level directory cannot be read (without this check a file of
        // that shape would leave the directory unloaded and every later
        // lookup without a directory).
        throw_read_beyond_eof();
    }
    if (total == 0)
        return;
    combined_progress combined(progress);
    if (progress)
        progress->set_range(0, std::uint32_t(total));
    if (need_top) {
        const data_view payload = open_region(file_, regions_.directory, 1, &combined, check_crc_);
        top_ = std::make_unique<part_directory>(payload);
        if (progress)
            progress->set_position(combined.base + regions_.directory.length);
        combined.base += regions_.directory.length;
    }
    if (need_aligned) {
        aligned_ = open_region(file_, regions_.aligned, 4, &combined, check_crc_);
        if (progress)
            progress->set_position(combined.base + regions_.aligned.length);
        combined.base += regions_.aligned.length;
    }
    if (check_crc_) {
        // The checks read nearly every page of the file: none of them stays
        // counted to the process or held in the file cache in the large
        // blocks its writer left, so the readers bring in only what they use.
        file_.release_pages();
    }
}

const part_directory& tarn_data_file::top_directory()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ensure_data_opened(nullptr);
    return *top_;
}

table_directory& tarn_data_file::data_part()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!data_) {
        ensure_data_opened(nullptr);
        const auto& e = top_->get("data");
        data_ = std::make_unique<table_directory>(e.view);
    }
    return *data_;
}

const data_file_options& tarn_data_file::opt_part()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!options_) {
        ensure_data_opened(nullptr);
        if (const auto* e = top_->find("opt"))
            options_ = std::make_unique<data_file_options>(read_options(e->view));
        else
            options_ = std::make_unique<data_file_options>();
    }
    return *options_;
}

data_view tarn_data_file::aligned_data()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ensure_data_opened(nullptr);
    if (!aligned_)
        throw std::runtime_error(msg_aligned_data_absent);
    return *aligned_;
}

const part_directory& tarn_data_file::map3d_directory()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!map3d_) {
        ensure_data_opened(nullptr);
        map3d_ = std::make_unique<part_directory>(top_->get("map3d").view);
    }
    return *map3d_;
}

data_view tarn_data_file::map3d_map_part() { return map3d_directory().get("map3d_map").view; }

data_view tarn_data_file::graphlib_ng_part() { return map3d_directory().get("_GRAPHLIB_NG").view; }

bool tarn_data_file::is_complete(bool loaded_items_only)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return loaded_items_only && check_crc_ && header_ && top_ && (!regions_.aligned.present() || aligned_);
}

} // namespace TarnData

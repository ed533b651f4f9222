#include "database/index.h"

#include "database/errors.h"

namespace TarnData {

index_cursor::index_cursor(const srv_idx_impl& index) : reader_(index.file().create_data_file(1)) {}

bool index_cursor::read_value()
{
    if (reader_->position() < group_end_) {
        const std::uint32_t v = reader_->read_cint();
        if (reader_->position() > group_end_) {
            mode_ = none;
            throw_data_corrupted();
        }
        value_ = v;
        return true;
    }
    mode_ = group_exhausted;
    return false;
}

bool index_cursor::step_forward(std::uint32_t t, bool use_held)
{
    mode_ = none;
    for (;;) {
        const std::uint32_t k = use_held ? key_ : reader_->read_cint();
        use_held = false;
        if (t < k) {
            mode_ = passed;
            key_ = k;
            return false;
        }
        const std::uint32_t length = reader_->read_cint();
        if (k == t) {
            key_ = k;
            group_end_ = std::uint64_t(reader_->position()) + length;
            mode_ = in_group;
            if (reader_->position() < group_end_)
                return read_value();
            mode_ = group_exhausted;
            return false;
        }
        reader_->skip_bytes(length);
    }
}

bool index_cursor::seek(std::uint32_t t)
{
    const std::uint32_t p = reader_->position();
    switch (mode_) {
    case group_exhausted:
        if (t > key_) {
            reader_->advance_interval(p);
            if (reader_->in_interval(t))
                return step_forward(t, false);
        }
        break;
    case passed:
        if (key_ == t)
            return step_forward(t, true);
        if (key_ < t) {
            reader_->advance_interval(p);
            if (reader_->in_interval(t))
                return step_forward(t, true);
        }
        break;
    case in_group:
        if (key_ < t && p <= group_end_) {
            reader_->advance_interval(p);
            if (reader_->in_interval(t)) {
                reader_->skip_bytes(std::uint32_t(group_end_ - p));
                return step_forward(t, false);
            }
        }
        break;
    case none:
        break;
    }
    const std::uint64_t s = reader_->restart(t);
    if (s > t) {
        mode_ = none;
        return false;
    }
    return step_forward(t, false);
}

bool index_cursor::next()
{
    if (mode_ != in_group)
        return false;
    return read_value();
}

std::unique_ptr<std::vector<std::uint32_t>> index_cursor::lookup_all(const srv_idx_impl& index, std::uint32_t key)
{
    index_cursor cursor(index);
    if (!cursor.seek(key))
        return nullptr;
    auto values = std::make_unique<std::vector<std::uint32_t>>();
    values->push_back(cursor.value());
    while (cursor.next())
        values->push_back(cursor.value());
    return values;
}

} // namespace TarnData

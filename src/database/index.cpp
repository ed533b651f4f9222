/*
 * Looks up keys in a stream of groups, each a key, a byte length and that many bytes of values.
 * The cursor remembers in mode_ where the reader stands relative to the last group, which lets a
 * seek to a higher key go on from there, while other seeks restart through the directory. The
 * table is the alternative for heavy use: one pass loads every group into arrays that are searched
 * in memory.
 */
#include "database/index.h"

#include "database/errors.h"

#include <algorithm>
#include <atomic>

namespace TarnData {

index_cursor::index_cursor(const srv_idx_impl& index) : reader_(index.file().create_data_file(1)) {}

// Reads one value while the position is before group_end_. A value that crosses the end means
// damage, and mode_ is reset first so that a later seek restarts instead of trusting this
// position.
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
    // Stays none while reading, so an exception halfway leaves the cursor in a state from which
    // seek goes back to the directory.
    mode_ = none;
    for (;;) {
        // After a seek that passed its target, the key is already consumed from the stream and
        // lives in key_; reading again would take the group's length for a key.
        const std::uint32_t k = use_held ? key_ : reader_->read_cint();
        use_held = false;
        // Keys ascend, so t is absent. The reader now stands between this key and its length,
        // which is what the passed mode records.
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
            // The key exists with a length of 0, so there is no first value to give.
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
        // For example, seek(5) that stopped at key 7 is followed by seek(7): the held key is the
        // answer and no directory check is needed.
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
            // The interval must match the position before in_interval is asked, or the test would
            // judge t against an older interval.
            reader_->advance_interval(p);
            if (reader_->in_interval(t)) {
                // Passes the values not yet read, so that the next read starts on a key.
                reader_->skip_bytes(std::uint32_t(group_end_ - p));
                return step_forward(t, false);
            }
        }
        break;
    case none:
        break;
    }
    // Reached for lower keys, for the same key after its values were touched, and for keys outside
    // the current interval.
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
    // Covers both an absent key and an empty group, so a returned vector has at least one value.
    if (!cursor.seek(key))
        return nullptr;
    auto values = std::make_unique<std::vector<std::uint32_t>>();
    values->push_back(cursor.value());
    while (cursor.next())
        values->push_back(cursor.value());
    return values;
}

std::size_t index_table::find_from(std::size_t from, std::uint32_t t) const
{
    const std::size_t n = keys.size();
    if (from >= n || keys[from] >= t)
        return from;
    // keys[low] < t; widen the step until keys[high] >= t or the end.
    std::size_t low = from, step = 1, high = from + 1;
    // From 0 the probes go to 1, 3, 7, 15. If keys[7] is the first probe not below t, the search
    // is left with positions 4 to 7.
    while (high < n && keys[high] < t) {
        low = high;
        step *= 2;
        high = low + step;
    }
    if (high > n)
        high = n;
    return std::size_t(std::lower_bound(keys.begin() + std::ptrdiff_t(low) + 1, keys.begin() + std::ptrdiff_t(high), t) -
                       keys.begin());
}

const index_table* srv_idx_impl::table() const
{
    // Leaving early still counts as done for call_once, so a damaged stream is not read again and
    // later calls also get null.
    std::call_once(tableOnce_, [this] {
        auto made = std::make_unique<index_table>();
        try {
            std::unique_ptr<column_reader> reader = file_.create_data_file(1 << 16);
            const std::uint32_t end = reader->data_length();
            while (reader->position() < end) {
                const std::uint32_t key = reader->read_cint();
                const std::uint64_t group_end = std::uint64_t(reader->read_cint()) + reader->position();
                if (group_end > end || (!made->keys.empty() && key <= made->keys.back()))
                    return;  // damaged: no table
                made->keys.push_back(key);
                made->starts.push_back(std::uint32_t(made->values.size()));
                while (reader->position() < group_end)
                    made->values.push_back(reader->read_cint());
                // The last value ran past its group's stated length.
                if (reader->position() != group_end)
                    return;
            }
        } catch (const std::exception&) {
            return;
        }
        // Closes the last group, so starts[i + 1] is valid for every key.
        made->starts.push_back(std::uint32_t(made->values.size()));
        made->keys.shrink_to_fit();
        made->starts.shrink_to_fit();
        made->values.shrink_to_fit();
        static std::atomic<std::uint64_t> made_so_far{0};
        // Counting starts at 1, which keeps 0 for a table that was never numbered.
        made->serial = ++made_so_far;
        table_ = std::move(made);
    });
    return table_.get();
}

} // namespace TarnData

/*
 * Reads table columns record by record and combines them into queries. A codec reads or passes one
 * value, data_field_scan moves over a column and decodes on demand, and the filter classes add a
 * verdict on the current record. The query classes own the scans and keep plain pointers to them
 * in separate lists, so that filters can test a candidate record before the accessors follow. A
 * move must succeed before a value is asked for, and a pointer got from a scan refers to storage
 * that its next decode overwrites.
 */
#pragma once
// Field scans, filters, the index filter and the record iterators that sit
// inside every query object of every table.
//
// A column stores one encoded value per record (separate value file) or runs
// of records sharing one value (grouped value file: run count, then the
// value). Unsigned values are compressed integers, signed values 4 bytes
// little-endian, bools 1 byte; wide strings and byte vectors are stored
// combined with the value key byte (wide strings of grouped columns have
// their run counts combined too).
#include "database/errors.h"
#include "database/field_files.h"
#include "database/value_key.h"

#include "unicore/coding.h"
#include "unicore/collation.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace TarnData {

// Tags only: data_field_scan compares its ValueFile with the grouped one to choose between its two
// ways of moving.
struct srv_field_separate_val_file {};
struct srv_field_grouped_val_file {};
using byte_vector = std::vector<std::uint8_t>;

namespace scan {

class field_scan_base {
public:
    field_scan_base() = default;
    field_scan_base(const field_scan_base&) = delete;
    field_scan_base& operator=(const field_scan_base&) = delete;
    virtual ~field_scan_base() = default;
    virtual std::uint32_t record() const = 0;
    virtual bool seek(std::uint32_t record) = 0;
    virtual bool skip(std::uint32_t n) = 0;
};

class field_scan_base_acc : public field_scan_base {};

template <class T>
struct value_traits {
    using result = T;
    static result get(const T& v) { return v; }
};
template <>
struct value_traits<std::u16string> {
    using result = const char16_t*;
    static result get(const std::u16string& v) { return v.c_str(); }
};
template <>
struct value_traits<byte_vector> {
    using result = const byte_vector*;
    static result get(const byte_vector& v) { return &v; }
};

template <class T>
class data_field_base : public field_scan_base_acc {
public:
    virtual typename value_traits<T>::result value() = 0;
    virtual const T* value_ref() = 0;
    // Records left in the current run, the current one included; 1 on a separate column.
    virtual std::uint32_t run_length() const = 0;
};

class field_filter_base {
public:
    virtual std::uint32_t record() const = 0;
    virtual bool seek(std::uint32_t record) = 0;
    // Zero accepts the current record, a positive answer says how many records to move on before
    // asking again, and a negative one ends the search.
    virtual std::int32_t distance() = 0;
    virtual ~field_filter_base() = default;
};

// Both bases declare record and seek; the single override in data_field_scan serves both, so a
// query can move the scan through either pointer.
template <class T, class Filter>
class data_filter_field_base : public data_field_base<T>, public field_filter_base {
public:
    virtual Filter& filter() = 0;
};

template <class T, class Filter>
class data_filter_field_base2 : public data_filter_field_base<T, Filter> {};

class data_field_idxfilter_base {
public:
    virtual std::uint32_t record() const = 0;
    virtual bool find_key(std::uint32_t key) = 0;
    virtual bool set_record(std::uint32_t record) = 0;
    virtual ~data_field_idxfilter_base() = default;
};

class data_field_idxfilter_base2 : public data_field_base<std::uint32_t>,
                                   public field_filter_base,
                                   public data_field_idxfilter_base {};

// How one value type is read and passed over.
template <class T>
struct codec;

// The record argument matters to the byte_vector codec alone, which gets the length from extent;
// the others find the end of a value without it.
template <>
struct codec<std::uint32_t> {
    static constexpr std::uint8_t count_key = 0;
    static void decode(column_reader& r, std::uint32_t& v, std::uint32_t) { v = r.read_cint(); }
    static void pass(column_reader& r, std::uint32_t) { r.skip_cint(); }
};

template <>
struct codec<std::int32_t> {
    static constexpr std::uint8_t count_key = 0;
    static void decode(column_reader& r, std::int32_t& v, std::uint32_t)
    {
        v = std::int32_t(unicore::ReadFixed32(r));
    }
    static void pass(column_reader& r, std::uint32_t) { r.skip_bytes(4); }
};

template <>
struct codec<bool> {
    static constexpr std::uint8_t count_key = 0;
    static void decode(column_reader& r, bool& v, std::uint32_t)
    {
        std::uint8_t b;
        r.read_exact(&b, 1);
        v = b != 0;
    }
    static void pass(column_reader& r, std::uint32_t) { r.skip_bytes(1); }
};

template <>
struct codec<std::u16string> {
    static constexpr std::uint8_t count_key = value_xor_key;
    static void decode(column_reader& r, std::u16string& v, std::uint32_t) { r.read_wide(value_xor_key, v); }
    static void pass(column_reader& r, std::uint32_t) { r.skip_wide(value_xor_key); }
};

template <>
struct codec<byte_vector> {
    static constexpr std::uint8_t count_key = 0;
    static void decode(column_reader& r, byte_vector& v, std::uint32_t record)
    {
        const std::uint32_t n = r.extent(record);
        v.resize(n);
        if (n)
            r.read_exact(v.data(), n);
        for (auto& b : v)
            b ^= value_xor_key;
    }
    static void pass(column_reader& r, std::uint32_t record)
    {
        r.skip_bytes(r.extent(record));
    }
};

// The concrete column scan over one value type, value-file kind and reader.
template <class T, class ValueFile, class Gen, class Base = data_field_base<T>>
class data_field_scan : public Base {
public:
    static constexpr bool grouped = std::is_same<ValueFile, srv_field_grouped_val_file>::value;
    using reader_type = typename Gen::data_file;

    // count_ is read through reader_, so reader_ has to stay declared before it.
    data_field_scan(const Gen& gen, std::uint32_t buffer_size)
        : reader_(gen.create_data_file(buffer_size)), count_(reader_->record_count())
    {
    }
    // A plain scan may also read a column that carries a value directory.
    template <class OtherGen,
              class = std::enable_if_t<!std::is_same<OtherGen, Gen>::value &&
                                       std::is_base_of<srv_data_file_gen_base, OtherGen>::value>>
    data_field_scan(const OtherGen& gen, std::uint32_t buffer_size)
        : reader_(gen.create_data_file(buffer_size)), count_(reader_->record_count())
    {
    }

    std::uint32_t record() const override { return c_; }

    // Reuses the current position when it can and otherwise restarts from the directory. A forward
    // move inside the current restart interval is walked, since a restart would only go back to
    // the interval's beginning.
    bool seek(std::uint32_t r) override
    {
        if (r >= count_) {
            positioned_ = false;
            return false;
        }
        if constexpr (grouped) {
            // With f_ = 10, c_ = 12 and k_ = 3 the run covers records 10 to 14: 11 is reached by
            // stepping back without reading, 15 by entering the next run, and 16 or later is
            // walked to only inside the current interval.
            if (!positioned_ || r < f_ ||
                (std::uint64_t(r) >= std::uint64_t(c_) + k_ + 1 && !reader_->in_interval(r))) {
                if (!restart(r))
                    return false;
            } else if (r < c_) {
                k_ += c_ - r;
                c_ = r;
                return true;
            }
            return step_grouped(r - c_);
        } else {
            // Values behind the reader cannot be reached by passing forward, so an earlier record
            // needs a restart; the current and the next record are served without asking about the
            // interval.
            if (!(positioned_ && c_ <= r && (std::uint64_t(r) < std::uint64_t(c_) + 2 || reader_->in_interval(r)))) {
                if (!restart(r))
                    return false;
            }
            return step_separate(r - c_);
        }
    }

    bool skip(std::uint32_t n) override
    {
        if (positioned_) {
            if constexpr (grouped) {
                if (std::uint64_t(n) <= std::uint64_t(k_) + 1)
                    return step_grouped(n);
            } else {
                if (n < 3)
                    return step_separate(n);
            }
        }
        // An unpositioned scan counts from the c_ it last had, 0 at the start. The sum is 64-bit
        // so that it cannot wrap round to an early record.
        const std::uint64_t target = std::uint64_t(c_) + n;
        if (target > 0xFFFFFFFFu) {
            positioned_ = false;
            return false;
        }
        return seek(std::uint32_t(target));
    }

    typename value_traits<T>::result value() override
    {
        ensure_value();
        return value_traits<T>::get(value_);
    }

    const T* value_ref() override
    {
        ensure_value();
        return &value_;
    }

    std::uint32_t run_length() const override { return grouped ? k_ : 1; }

    std::uint32_t record_count() const { return count_; }
    bool positioned() const { return positioned_; }

protected:
    // Decodes once per value. While decoded_ is false the reader stands on the value for c_, and
    // afterwards it stands past it; the stepping methods rely on that.
    void ensure_value()
    {
        if (!decoded_) {
            codec<T>::decode(*reader_, value_, c_);
            decoded_ = true;
        }
    }

    // Places the scan on the restart point at or before r, not on r itself; the caller steps the
    // rest of the way. An answer above r means that there is none.
    bool restart(std::uint32_t r)
    {
        const std::uint64_t s = reader_->restart(r);
        if (s > r) {
            positioned_ = false;
            return false;
        }
        c_ = std::uint32_t(s);
        decoded_ = false;
        if constexpr (grouped) {
            f_ = c_;
            // A run's count precedes its value, so after this read the reader stands on the value,
            // as decoded_ = false requires.
            k_ = reader_->read_cint(codec<T>::count_key);
        }
        positioned_ = true;
        return true;
    }

    // Moves forward n records on a separate column.
    bool step_separate(std::uint32_t n)
    {
        if (n == 0)
            return true;
        // Cleared until the move is complete, so that a failed or throwing read makes the next
        // seek restart instead of going on from a half-moved reader.
        positioned_ = false;
        // A decoded value has already been consumed, so one record is counted without passing
        // anything: from record 5 with n = 2, record 6 alone is passed and the scan ends on 7.
        if (decoded_) {
            ++c_;
            --n;
            decoded_ = false;
        }
        if (std::uint64_t(c_) + n >= count_)
            return false;
        for (std::uint32_t i = 0; i < n; ++i)
            codec<T>::pass(*reader_, c_ + i);
        c_ += n;
        positioned_ = true;
        return true;
    }

    // Moves forward u records on a grouped column.
    bool step_grouped(std::uint32_t u)
    {
        if (u < k_) {
            k_ -= u;
            c_ += u;
            return true;
        }
        positioned_ = false;
        if (std::uint64_t(c_) + u >= count_)
            return false;
        if (!decoded_)
            codec<T>::pass(*reader_, c_);
        // From c_ = 12 with k_ = 3 and u = 7, and following runs of 2 and 6, the loop reaches
        // record 15 with 4 to go, then 17 with 2 to go, and the scan ends on 19 with k_ = 4.
        for (;;) {
            c_ += k_;
            f_ = c_;
            u -= k_;
            k_ = reader_->read_cint(codec<T>::count_key);
            decoded_ = false;
            if (k_ > u)
                break;
            codec<T>::pass(*reader_, c_);
        }
        c_ += u;
        k_ -= u;
        positioned_ = true;
        return true;
    }

    std::unique_ptr<reader_type> reader_;
    std::uint32_t count_;
    std::uint32_t c_ = 0;
    // First record of the current run as it was read; seek and find_key can go back this far
    // without the reader.
    std::uint32_t f_ = 0;
    // Records left in the run from c_ on, so the next run begins at c_ + k_, and c_ - f_ + k_ is
    // the whole count.
    std::uint32_t k_ = 0;
    bool positioned_ = false;
    bool decoded_ = false;
    T value_{};
};

} // namespace scan

// Accepts a string value in which the pattern occurs (collation of the
// search index); an empty pattern accepts every value.
class srv_filter_substring {
public:
    explicit srv_filter_substring(std::u16string pattern) : pattern_(std::move(pattern)) {}
    template <class Scan>
    std::int32_t distance(Scan& scan)
    {
        if (pattern_.empty())
            return 0;
        return unicore::FindText(scan.value(), pattern_) >= 0 ? 0 : 1;
    }
    const std::u16string& pattern() const { return pattern_; }

private:
    std::u16string pattern_;
};

// Accepts a record whose bool value is true; a false run is stepped over at
// once.
class srv_filter_flag {
public:
    template <class Scan>
    std::int32_t distance(Scan& scan)
    {
        if (scan.value())
            return 0;
        const std::uint32_t left = scan.run_length();
        // Of a false run with 30 records left, 30 are stepped over. The answer is at least 1 so
        // that the search moves on, and it is cut to the int32 range; the rest of a longer run is
        // asked about after the move.
        return left > 0x7FFFFFFFu ? 0x7FFFFFFF : std::int32_t(left ? left : 1);
    }
};

namespace scan {

template <class T, class ValueFile, class Gen, class Filter>
class data_filter_field : public data_field_scan<T, ValueFile, Gen, data_filter_field_base2<T, Filter>> {
    using base = data_field_scan<T, ValueFile, Gen, data_filter_field_base2<T, Filter>>;

public:
    data_filter_field(const Gen& gen, std::uint32_t buffer_size, Filter filter)
        : base(gen, buffer_size), filter_(std::move(filter))
    {
    }
    std::int32_t distance() override { return filter_.distance(*this); }
    Filter& filter() override { return filter_; }

private:
    Filter filter_;
};

// The index filter: drives an iterator over a column whose values never
// decrease, standing on the records of one wanted value (or one record).
template <class ValueFile>
class data_field_idxfilter
    : public data_field_scan<std::uint32_t, ValueFile, srv_ifld_data_file_gen, data_field_idxfilter_base2> {
    using base = data_field_scan<std::uint32_t, ValueFile, srv_ifld_data_file_gen, data_field_idxfilter_base2>;

public:
    data_field_idxfilter(const srv_ifld_data_file_gen& gen, std::uint32_t buffer_size) : base(gen, buffer_size) {}

    // Zero in either wanted field means "not set", and qit_table_scan turns away key 0 and record
    // 0 to match. As values never decrease, a record off the wanted value ends the search with -1
    // instead of moving it on.
    std::int32_t distance() override
    {
        if (wanted_record_ != 0 && this->c_ == wanted_record_)
            return 0;
        if (wanted_key_ != 0 && this->value() == wanted_key_)
            return 0;
        return -1;
    }

    // Clearing the key leaves this one record as the only one accepted, so moving on from it ends
    // the query.
    bool set_record(std::uint32_t record) override
    {
        wanted_key_ = 0;
        wanted_record_ = record;
        return this->seek(record);
    }

    // Looks for the beginning of the key's records and returns false when the key is not found. A
    // key slightly above the current value is reached by walking; otherwise the value directory
    // gives a start and the loop walks up from there.
    bool find_key(std::uint32_t key) override
    {
        wanted_key_ = key;
        wanted_record_ = 0;
        bool forward = false;
        if (this->positioned_) {
            const std::uint32_t v = this->value();
            if constexpr (base::grouped) {
                if (v <= key && std::uint64_t(key) <= std::uint64_t(v) + 2) {
                    // Back to the run's first record, since a key's records have to be delivered
                    // from their beginning.
                    this->k_ += this->c_ - this->f_;
                    this->c_ = this->f_;
                    if (v == key)
                        return true;
                    forward = true;
                }
            } else {
                // An equal value does not count as near: the scan may already be past the first
                // record holding it.
                if (v < key && std::uint64_t(key) < std::uint64_t(v) + 8)
                    forward = true;
            }
        }
        if (!forward) {
            std::uint32_t ask = key;
            if constexpr (!base::grouped) {
                // Asks for key - 1, so 7 for a key of 8, to start at a lower value and walk up to
                // the first 8. The column's first value has nothing below it, and 0 - 1 would
                // wrap.
                if (key != this->reader_->first_value() && key != 0)
                    ask = key - 1;
            }
            std::uint32_t found = 0;
            if (!this->reader_->restart_at_value(ask, &found)) {
                this->positioned_ = false;
                return false;
            }
            this->c_ = this->reader_->stream_directory().interval_key();
            this->decoded_ = false;
            if constexpr (base::grouped) {
                this->f_ = this->c_;
                this->k_ = this->reader_->read_cint(0);
            }
            this->positioned_ = this->c_ < this->count_;
            if (!this->positioned_)
                return false;
            if (found >= key) {
                // The restart point already holds a value of at least key;
                // decode it to learn whether it is the key itself.
                return this->value() == key;
            }
        }
        for (;;) {
            const std::uint32_t v = this->value();
            // The first value not below the key settles it: a larger one means that the key is
            // absent.
            if (v >= key)
                return v == key;
            if (!this->skip(base::grouped ? this->k_ : 1))
                return false;
        }
    }

private:
    std::uint32_t wanted_key_ = 0;
    std::uint32_t wanted_record_ = 0;
};

} // namespace scan

// Record iterators. qit_table_scan holds the scans (owned) and the accessor
// scans; qit_table_filter adds filters and further owned objects;
// qit_table_idxfilter adds the driving index filter.
class qit_table_scan {
public:
    using field_scan_base = scan::field_scan_base;
    using field_scan_base_acc = scan::field_scan_base_acc;
    template <class T>
    using data_field_base = scan::data_field_base<T>;
    template <class T, class VF, class Gen>
    using data_field_scan = scan::data_field_scan<T, VF, Gen>;

    qit_table_scan() = default;
    qit_table_scan(const qit_table_scan&) = delete;
    qit_table_scan& operator=(const qit_table_scan&) = delete;

    // Attaches an accessor scan (owned); returns it.
    template <class S>
    S* attach_scan(std::unique_ptr<S> s)
    {
        if (!s)
            throw std::invalid_argument("null scan");
        S* raw = s.get();
        owned_.push_back(std::move(s));
        accessors_.push_back(raw);
        return raw;
    }

    // The first attached scan.
    field_scan_base* first_scan() const { return owned_.empty() ? nullptr : owned_.front().get(); }
    std::uint32_t current() const { return owned_.empty() ? 0 : owned_.front()->record(); }
    bool position_all(std::uint32_t record);
    bool find_from(std::uint32_t record);
    bool advance(std::uint32_t n);
    bool first(std::uint32_t key);
    bool select(std::uint32_t record);

protected:
    // Owns the scans; accessors_, filters_ and index_ point to objects held here. Its front gives
    // current(), so the scan attached first sets the record from which advance counts.
    std::vector<std::unique_ptr<field_scan_base>> owned_;
    std::vector<field_scan_base*> accessors_;
    std::vector<scan::field_filter_base*> filters_;
    scan::data_field_idxfilter_base* index_ = nullptr;
};

class qit_table_filter : public qit_table_scan {
public:
    using field_filter_base = scan::field_filter_base;
    template <class T, class F>
    using data_filter_field_base = scan::data_filter_field_base<T, F>;
    template <class T, class VF, class Gen, class F>
    using data_filter_field = scan::data_filter_field<T, VF, Gen, F>;

    // Attaches a filter scan: owned, entered in the filter list, not an
    // accessor.
    template <class S>
    S* attach_filter(std::unique_ptr<S> s)
    {
        if (!s)
            throw std::invalid_argument("null filter");
        S* raw = s.get();
        scan::field_filter_base* filter = raw;
        owned_.push_back(std::move(s));
        filters_.push_back(filter);
        return raw;
    }
    void attach_object(std::shared_ptr<void> object)
    {
        if (!object)
            throw std::invalid_argument("null object");
        extras_.push_back(std::move(object));
    }

private:
    // Held for their lifetime alone. These references are dropped before the scans go, because
    // members of a derived class are destroyed before those of its base.
    std::vector<std::shared_ptr<void>> extras_;
};

class qit_table_idxfilter : public qit_table_filter {
public:
    using data_field_idxfilter_base = scan::data_field_idxfilter_base;
    template <class VF>
    using data_field_idxfilter = scan::data_field_idxfilter<VF>;

    template <class S>
    S* set_index_filter(std::unique_ptr<S> s)
    {
        // The index filter goes into the filter list as well, so find_from asks it for a distance
        // and ends the search once it leaves the wanted value. A null pointer raises in
        // attach_filter before index_ is set.
        S* raw = attach_filter(std::move(s));
        index_ = raw;
        return raw;
    }
};

// Reader buffer sizes of the scans.
constexpr std::uint32_t buffer_names = 65536;
constexpr std::uint32_t buffer_grouped_text = 32768;
constexpr std::uint32_t buffer_unsigned = 16384;
constexpr std::uint32_t buffer_flags = 8192;

} // namespace TarnData

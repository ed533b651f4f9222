/*
 * Opens the columns of the name tables and runs the queries over them. A table holds its columns,
 * and each query builds its own scans or filters on them, some at construction and some at first
 * use. Lookups that find nothing answer with 0, a null pointer or the shared empty string instead
 * of throwing. Queries change their own scans and result buffers as they run, so one query object
 * serves one caller at a time.
 */
#include "database/dictionary.h"

namespace TarnData {

namespace {

// A column is itself a directory nested in the table's part, under the column's name.
part_directory sub(const part_directory& part, const std::string& name)
{
    return part_directory(part.get(name).view);
}

using alias_scan = scan::data_field_scan<std::u16string, srv_field_separate_val_file, srv_fld_data_file_gen>;
using base_filter = scan::data_field_idxfilter<srv_field_separate_val_file>;

} // namespace

srv_alias_table_impl::srv_alias_table_impl(const part_directory& part, const std::string& base_column)
    : base_(sub(part, base_column)), alias_(sub(part, "alias"))
{
}

srv_alias_table_impl::query::query(const srv_alias_table_impl& table)
{
    // The index filter chooses the records and the attached scan follows it, so text() reads the
    // alias of the record the filter stands on.
    it_.set_index_filter(std::make_unique<base_filter>(table.base_column(), buffer_unsigned));
    alias_ = it_.attach_scan(std::make_unique<alias_scan>(table.alias_column(), buffer_grouped_text));
}

std::uint32_t srv_alias_table_impl::query_alias::first_alias(std::uint32_t base_record)
{
    // The filter is built once and kept for later calls.
    if (!base_)
        base_ = std::make_unique<base_filter>(table_.base_column(), buffer_unsigned);
    // 0 is never looked up: it is the "none" value in both directions.
    if (base_record == 0)
        return 0;
    return base_->find_key(base_record) ? base_->record() : 0;
}

const char16_t* srv_alias_table_impl::query_alias::alias_text(std::uint32_t alias_record)
{
    if (!alias_)
        alias_ = std::make_unique<alias_scan>(table_.alias_column(), buffer_grouped_text);
    // The text comes straight from the scan, with no copy made here; null means the record could
    // not be reached.
    if (!alias_->seek(alias_record))
        return nullptr;
    return alias_->value();
}

srv_dictionary_impl::srv_dictionary_impl(const part_directory& part) : name_(sub(part, "name")) {}

// One lasting object, so that functions returning a reference have something to refer to when
// there is no name.
const std::u16string& srv_dictionary_impl::empty_string()
{
    static const std::u16string empty;
    return empty;
}

srv_dictionary_impl::query::query(const srv_dictionary_impl& table) : scan_(table.name_column(), buffer_names) {}

const std::u16string& srv_dictionary_impl::query::name(std::uint32_t record)
{
    if (!scan_.seek(record))
        return empty_string();
    // Copied out of the scan, so the returned reference stays valid for the query's life, though
    // the next successful call changes its text.
    result_ = *scan_.value_ref();
    return result_;
}

srv_dictionary_impl::cached_query::cached_query(const srv_dictionary_impl& table)
    : scan_(table.name_column(), buffer_names), count_(scan_.record_count())
{
}

const std::u16string& srv_dictionary_impl::cached_query::name(std::uint32_t record)
{
    // Accepts 1 to count_ - 1: with a count of 5, records 1 to 4 reach the cache or the scan.
    if (record == 0 || record >= count_)
        return empty_string();
    auto it = cache_.find(record);
    if (it == cache_.end()) {
        // A failed seek is not cached, so the same record is tried again next time.
        if (!scan_.seek(record))
            return empty_string();
        it = cache_.emplace(record, *scan_.value_ref()).first;
        ++decoded_;
    }
    result_ = it->second;
    return result_;
}

std::uint32_t srv_dictionary_impl::open_name_scan(consumer c, const std::u16string& text) const
{
    std::uint32_t count = 0;
    {
        // This block ends the iterator, and the scans given to it, before the consumer is released
        // below.
        qit_table_filter it;
        if (text.empty())
            it.attach_scan(std::make_unique<alias_scan>(name_column(), buffer_names));
        else
            it.attach_filter(
                std::make_unique<scan::data_filter_field<std::u16string, srv_field_separate_val_file,
                                                         srv_fld_data_file_gen, srv_filter_substring>>(
                    name_column(), buffer_names, srv_filter_substring(text)));
        // Either branch leaves a text scan in first place, so the names come from the same scan
        // that did the filtering. A scan of another type would make the cast throw.
        auto& names = dynamic_cast<scan::data_field_base<std::u16string>&>(*it.first_scan());
        bool more = it.find_from(1);
        while (more) {
            // Counted before the call, so the refused record is included: a consumer that refuses
            // the third name gives 3.
            ++count;
            if (!c(it.current(), names.value()))
                break;
            more = it.advance(1);
        }
    }
    c = nullptr;
    return count;
}

srv_map_dictionary_impl::srv_map_dictionary_impl(const part_directory& part)
    : srv_dictionary_impl(part), map_oid_(sub(part, "map_oid"))
{
}

const std::u16string& srv_map_dictionary_impl::map_oid_query::name(std::uint32_t record)
{
    if (!names_)
        names_ = table_.create_query();
    return names_->name(record);
}

std::uint32_t srv_map_dictionary_impl::map_oid_query::map_oid(std::uint32_t record)
{
    if (!oid_) {
        try {
            oid_ = it_.attach_scan(
                std::make_unique<scan::data_field_scan<std::uint32_t, srv_field_separate_val_file,
                                                       srv_fld_data_file_gen>>(table_.map_oid_column(), buffer_flags));
        } catch (const std::exception&) {
            // A column that cannot be scanned reads as "no id". oid_ stays null, so the next call
            // tries to attach again.
            return 0;
        }
    }
    if (!it_.position_all(record))
        return 0;
    return oid_->value();
}

} // namespace TarnData

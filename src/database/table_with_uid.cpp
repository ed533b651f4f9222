/*
 * Reads a record's uid from two optional columns, one for the gtk value and one for the pk value.
 * The constructor only notes where the columns lie; the first request for either opens both, and
 * later requests pass without the lock. A query attaches a scan to each column present and moves
 * the scans together, so both values come from the same record.
 */
#include "database/table_with_uid.h"

namespace TarnData {

namespace {

std::optional<data_view> part_of(const part_directory& part, const char* name)
{
    if (const auto* e = part.find(name))
        return e->view;
    return std::nullopt;
}

std::unique_ptr<srv_fld_data_file_gen> open_optional(const std::optional<data_view>& part)
{
    if (!part)
        return nullptr;
    return std::make_unique<srv_fld_data_file_gen>(part_directory(*part));
}

} // namespace

table_with_uid::table_with_uid(const part_directory& part, table_directory& directory)
    : gtk_part_(part_of(part, "uid_gtk")), pk_part_(part_of(part, "uid_pk")), directory_(&directory)
{
}

void table_with_uid::open_columns() const
{
    // A damaged column raises here and leaves the flag down: the next call
    // tries again (and raises again).
    if (opened_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(open_mutex_);
    // Another thread may have opened the columns while this one waited for the lock.
    if (opened_.load(std::memory_order_relaxed))
        return;
    // Both go into locals first: if the second raises, neither member has been set.
    auto gtk = open_optional(gtk_part_);
    auto pk = open_optional(pk_part_);
    gtk_ = std::move(gtk);
    pk_ = std::move(pk);
    // Pairs with the acquire load above: a thread that sees true also sees both pointers.
    opened_.store(true, std::memory_order_release);
}

const srv_fld_data_file_gen* table_with_uid::gtk_column() const
{
    open_columns();
    return gtk_.get();
}

const srv_fld_data_file_gen* table_with_uid::pk_column() const
{
    open_columns();
    return pk_.get();
}

table_with_uid::query_uid::query_uid(const table_with_uid& table)
{
    if (table.gtk_column())
        gtk_ = it_.attach_scan(
            std::make_unique<scan::data_field_scan<std::uint32_t, srv_field_grouped_val_file, srv_fld_data_file_gen>>(
                *table.gtk_column(), buffer_unsigned));
    if (table.pk_column())
        pk_ = it_.attach_scan(
            std::make_unique<scan::data_field_scan<std::uint32_t, srv_field_separate_val_file, srv_fld_data_file_gen>>(
                *table.pk_column(), buffer_unsigned));
}

std::uint32_t table_with_uid::query_uid::gtk(std::uint32_t record)
{
    if (!gtk_ || !it_.position_all(record))
        return 0;
    return gtk_->value();
}

std::uint32_t table_with_uid::query_uid::pk(std::uint32_t record)
{
    if (!pk_ || !it_.position_all(record))
        return 0;
    return pk_->value();
}

RecordRef table_with_uid::query_uid::uid(std::uint32_t record)
{
    // A uid needs both values; with one column absent the result is a default RecordRef, though
    // gtk() or pk() may still answer.
    if (!gtk_ || !pk_ || !it_.position_all(record))
        return RecordRef();
    return RecordRef(gtk_->value(), std::int32_t(pk_->value()));
}

} // namespace TarnData

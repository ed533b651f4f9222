#pragma once
// Tables whose records carry uids: the columns "uid_gtk" (grouped) and
// "uid_pk" (separate), both optional, opened when a uid is first asked for.
#include "database/table_base.h"
#include "database/table_scan.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace TarnData {

class table_directory;

class table_with_uid {
public:
    table_with_uid(const part_directory& part, table_directory& directory);
    virtual ~table_with_uid() = default;

    class i_query_uid {
    public:
        virtual ~i_query_uid() = default;
        virtual std::uint32_t gtk(std::uint32_t record) = 0;
        virtual std::uint32_t pk(std::uint32_t record) = 0;
        virtual RecordRef uid(std::uint32_t record) = 0;
    };

    class query_uid : public i_query_uid {
    public:
        explicit query_uid(const table_with_uid& table);
        std::uint32_t gtk(std::uint32_t record) override;
        std::uint32_t pk(std::uint32_t record) override;
        RecordRef uid(std::uint32_t record) override;

    private:
        qit_table_scan it_;
        scan::data_field_base<std::uint32_t>* gtk_ = nullptr;
        scan::data_field_base<std::uint32_t>* pk_ = nullptr;
    };

    static void create_query_uid(const table_with_uid& table, i_query_uid** out) { *out = new query_uid(table); }
    std::unique_ptr<i_query_uid> create_query_uid() const { return std::make_unique<query_uid>(*this); }

    // The uid columns, null when absent; the first call opens both (and
    // raises the reading error of a damaged one, as every later call does).
    const srv_fld_data_file_gen* gtk_column() const;
    const srv_fld_data_file_gen* pk_column() const;
    table_directory* directory() const { return directory_; }

private:
    void open_columns() const;

    std::optional<data_view> gtk_part_, pk_part_;
    // Opened under the mutex; the flag is raised only once both columns
    // opened, so a damaged column raises again at the next call.
    mutable std::mutex open_mutex_;
    mutable std::atomic<bool> opened_{false};
    mutable std::unique_ptr<srv_fld_data_file_gen> gtk_;
    mutable std::unique_ptr<srv_fld_data_file_gen> pk_;
    table_directory* directory_;
};

} // namespace TarnData

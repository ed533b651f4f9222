#pragma once
// Resolution of uids: the table kind code of a uid names the tables that may
// hold it; their primary-key indexes narrow the candidates to records of the
// same pk, and the whole gtk word decides.
#include "database/table_base.h"
#include "database/table_with_uid.h"

#include <cstdint>
#include <map>
#include <memory>

namespace TarnData {

class table_directory;
class srv_idx_impl;

struct uid_registry_row {
    std::uint32_t code;
    table_base* (*table)(table_directory&);
    table_with_uid* (*uid_table)(table_directory&);
    srv_idx_impl* (*pk_index)(table_directory&);
};

// The rows, sorted by code; rows of one code are tried in order.
const uid_registry_row* uid_registry_begin();
const uid_registry_row* uid_registry_end();

class i_query_uid_to_record_ref {
public:
    virtual ~i_query_uid_to_record_ref() = default;
    // The table and record that carry the uid, or {0, null}.
    virtual TableRecord resolve(const RecordRef& uid) = 0;
};

class query_uid_to_record_ref : public i_query_uid_to_record_ref {
public:
    explicit query_uid_to_record_ref(table_directory& directory) : directory_(directory) {}
    TableRecord resolve(const RecordRef& uid) override;

private:
    table_directory& directory_;
    std::map<const table_with_uid*, std::unique_ptr<table_with_uid::i_query_uid>> queries_;
};

} // namespace TarnData

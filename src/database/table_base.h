#pragma once
// The root of every directory table and index, and the two ways a record is
// designated: its record number inside one table and its uid.
#include <cstdint>

namespace TarnData {

class table_base {
public:
    table_base() = default;
    virtual ~table_base() = default;
    table_base(const table_base&) = delete;
    table_base& operator=(const table_base&) = delete;
};

// The uid of a record: gtk (low 15 bits: the table kind code) and pk.
struct RecordRef {
    std::uint32_t gtk = 0;
    std::int32_t pk = 0;

    RecordRef() = default;
    RecordRef(std::uint32_t g, std::int32_t p) : gtk(g), pk(p) {}

    std::uint32_t kind() const { return gtk & 0x7FFFu; }
    bool IsValid() const
    {
        if (gtk == 0 && pk == 0)
            return false;
        if (kind() == 0)
            return false;
        return pk > 0;
    }
    friend bool operator==(const RecordRef& a, const RecordRef& b) { return a.gtk == b.gtk && a.pk == b.pk; }
    friend bool operator!=(const RecordRef& a, const RecordRef& b) { return !(a == b); }
};

// A resolved uid: {0, null} when the uid was not found.
struct TableRecord {
    std::uint32_t record = 0;
    table_base* table = nullptr;
};

} // namespace TarnData

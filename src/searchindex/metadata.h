#pragma once
// Dictionary tables with their links, the record translator over the record
// map and the table-set adjuster.
#include "searchindex/dictionary.h"
#include "searchindex/dictionary_image.h"

#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

class Metadata;

namespace my {

class TableImpl : public Table {
public:
    TableImpl(std::string name, uint8_t id) : name_(std::move(name)), id_(id) {}
    std::string GetName() const override { return name_; }
    const Table* GetFirstLinkedTable() const override { return first_; }
    const Table* GetSecondLinkedTable() const override { return second_; }
    uint8_t GetId() const { return id_; }

private:
    friend class Impl::Metadata;
    std::string name_;
    uint8_t id_;
    const TableImpl* first_ = nullptr;
    const TableImpl* second_ = nullptr;
};

} // namespace my

class Metadata {
public:
    Metadata(const Image& image, uint64_t block);
    const TableSet& GetTables() const { return all_; }
    // The table carrying an id (the later of two entries with one id), or null.
    const my::TableImpl* Find(uint8_t id) const { return byId_[id]; }
    static uint8_t IdOf(const Table* table) { return static_cast<const my::TableImpl*>(table)->GetId(); }

private:
    std::vector<my::TableImpl> tables_;
    // By id (every translated record asks).
    const my::TableImpl* byId_[256] = {};
    TableSet all_;
};

class RecordTranslator {
public:
    RecordTranslator(const Image& image, uint64_t recordMap, const Metadata* metadata);

    // The table and row of a record number (null table when no range or
    // table holds it).
    std::pair<const Table*, uint32_t> Translate(const Druid& record) const;
    Druid RangeEnd(const Druid& record, bool byLookup) const;
    Druid WordEnd(Wruid word) const { return RangeEnd(word.ToDruid(), word.EndByLookup()); }
    std::pair<Druid, Druid> WordRange(Wruid word) const;

    // Where the last lookups of a caller found their ranges: a caller that
    // asks for ascending record numbers finds each range in a step or two.
    struct Hint {
        long word = -1;
        long end = -1;
    };
    Druid WordEnd(Wruid word, Hint& hint) const
    {
        return word.EndByLookup() ? Druid{0, EndLookup(word.ToDruid().record, hint.word)}
                                  : Druid{0, word.ToDruid().record + 1};
    }
    std::pair<Druid, Druid> WordRange(Wruid word, Hint& hint) const;
    // The end of the range of a word whose range begins by lookup at
    // `start` (the second half of WordRange).
    Druid StartRangeEnd(uint32_t start, Hint& hint) const { return Druid{0, EndLookup(start, hint.end)}; }

    // How many places the record words of one posting (`count` words from
    // `records`) can give at one record: a cursor's matches at a record R are
    // words whose own range begins at R and further words inside that range,
    // which ends at R + 1 or where the record map's entry starting at R says.
    // `most` counts the most distinct positions of such a set, `positions`
    // holds every position of the posting. Counted on first need and kept
    // for the life of the translator; safe from several threads.
    struct Places {
        uint32_t most = 0;
        uint32_t positions = 0;
    };
    Places PlacesOf(const uint8_t* records, uint32_t count) const;
    // The bytes kept for PlacesOf.
    size_t PlacesMemory() const;
    // The bytes of the per-record start and end lookups.
    size_t LookupMemory() const { return lookups_.capacity() * sizeof(Lookup); }

private:
    struct Range {
        uint32_t first;
        uint32_t linked;
        uint8_t table;
        uint8_t kind;
        uint32_t row;
    };
    // The last range whose first record number is at most r, or -1.
    long Holding(uint32_t r) const;
    // The same from the range found last (-1: none yet).
    long Holding(uint32_t r, long& hint) const;
    uint32_t StartLookup(uint32_t r) const;
    uint32_t EndLookup(uint32_t r) const;
    uint32_t StartLookup(uint32_t r, long& hint) const
    {
        return r < lookups_.size() ? lookups_[r].start : StartBySearch(r, hint);
    }
    uint32_t EndLookup(uint32_t r, long& hint) const
    {
        return r < lookups_.size() ? lookups_[r].end : EndBySearch(r, hint);
    }
    uint32_t StartBySearch(uint32_t r, long& hint) const;
    uint32_t EndBySearch(uint32_t r, long& hint) const;

    std::vector<Range> ranges_;
    // By record number up to the last range's first record: the index of the
    // range holding it, plus one (0: none). Left empty when the record
    // numbers reach beyond what the image could describe.
    std::vector<uint32_t> holding_;
    // By record number over the same records: what the start and the end
    // lookups answer, read in one step by the cursors.
    struct Lookup {
        uint32_t start;
        uint32_t end;
    };
    std::vector<Lookup> lookups_;
    const Metadata* metadata_;

    // The ranges of the record map that hold more than one record and lie in
    // no other such range, by first record; built on the first PlacesOf.
    struct Window {
        uint32_t first;
        uint32_t end;
    };
    mutable std::mutex placesLock_;
    mutable bool windowsBuilt_ = false;
    mutable std::vector<Window> windows_;
    struct PostingKey {
        const uint8_t* records;
        uint32_t count;
        bool operator==(const PostingKey& o) const { return records == o.records && count == o.count; }
    };
    struct PostingHash {
        size_t operator()(const PostingKey& k) const
        {
            return std::hash<const uint8_t*>()(k.records) ^ (size_t(k.count) * 0x9E3779B97F4A7C15ull);
        }
    };
    mutable std::unordered_map<PostingKey, Places, PostingHash> places_;
};

class TableSetAdjuster {
public:
    explicit TableSetAdjuster(const TableSet& tables);
    TableSet Adjust(const TableSet& tables) const;
    // Whether Adjust adds a table to the given ones.
    bool Adds(const TableSet& tables) const;

private:
    std::multimap<const Table*, const Table*> aliases_;
};

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch

#pragma once
// The objects a map content provider has loaded, by identifier: entry
// numbers by identifier, over one array of small entries by number. The
// identifiers below a limit (a project numbers most of its objects densely
// from 1 up) find their numbers in an array indexed by identifier, grown to
// the largest met; the others in an open-addressed index (linear probing,
// at most half full). Erased numbers are handed out again. A loading pass
// changes an entry for every tile item that names its object: the entries
// are 32 bytes each and lie side by side, so that tens of thousands of them
// stay close in the caches; tiles hold entry numbers rather than addresses
// (the array moves when it grows).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vxe {
namespace vxrender {

class CSceneNode;

struct SLoadedObject {
    uint32_t id = 0;
    // How many loaded tiles hold the object.
    int32_t references = 0;
    int32_t layer = -1;
    uint32_t nodeCount = 0;
    // The serial of the tile that took it last, or of a tile holding it
    // that is handled again: an object met again in one pass over a tile
    // is not counted twice.
    uint64_t lastTile = 0;
    // The first of its scene nodes (the others are kept beside the table).
    CSceneNode* firstNode = nullptr;
};

class CLoadedObjects {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // Identifiers below directLimit are found through the array (which
    // then takes up to 4 x directLimit bytes).
    explicit CLoadedObjects(uint32_t directLimit = 0) : limit_(directLimit) {}

    // The entry number of the identifier, or kNone.
    uint32_t find(uint32_t id) const
    {
        if (id < limit_)
            return id < direct_.size() ? direct_[id] : kNone;
        if (slots_.empty())
            return kNone;
        return slots_[slotOf(id)].entry;
    }

    // The entry number of the identifier, made (fresh: an empty entry with
    // the identifier) when there is none.
    uint32_t findOrAdd(uint32_t id, bool& fresh)
    {
        if (id < limit_) {
            if (id >= direct_.size())
                growDirect(id);
            uint32_t& slot = direct_[id];
            fresh = slot == kNone;
            if (fresh)
                slot = add(id);
            return slot;
        }
        if ((hashed_ + 1) * 2 > slots_.size())
            grow();
        const size_t s = slotOf(id);
        fresh = slots_[s].entry == kNone;
        if (!fresh)
            return slots_[s].entry;
        const uint32_t e = add(id);
        slots_[s] = Slot{id, e};
        ++hashed_;
        return e;
    }

    // Erases the entry (by number) with its nodes; its number is handed
    // out again.
    void erase(uint32_t entry)
    {
        if (entry >= entries_.size())
            return;
        const uint32_t id = entries_[entry].id;
        if (id < limit_) {
            if (id >= direct_.size() || direct_[id] != entry)
                return;
            direct_[id] = kNone;
        } else {
            if (slots_.empty())
                return;
            const size_t s = slotOf(id);
            if (slots_[s].entry != entry)
                return;
            eraseSlot(s);
            --hashed_;
        }
        if (entries_[entry].nodeCount > 1)
            more_.erase(entry);
        entries_[entry] = SLoadedObject();
        free_.push_back(entry);
        --used_;
    }

    SLoadedObject& operator[](uint32_t entry) { return entries_[entry]; }
    const SLoadedObject& operator[](uint32_t entry) const { return entries_[entry]; }

    void addNode(uint32_t entry, CSceneNode* node)
    {
        SLoadedObject& o = entries_[entry];
        if (o.nodeCount == 0)
            o.firstNode = node;
        else
            more_[entry].push_back(node);
        ++o.nodeCount;
    }
    // Visits the entry's nodes in the order they were added.
    template <class Visit> void forEachNode(uint32_t entry, Visit&& visit) const
    {
        const SLoadedObject& o = entries_[entry];
        if (o.nodeCount == 0)
            return;
        visit(o.firstNode);
        if (o.nodeCount > 1) {
            const auto it = more_.find(entry);
            if (it != more_.end())
                for (CSceneNode* n : it->second)
                    visit(n);
        }
    }

    // Asks for the index slot where a probe for the identifier starts, and
    // for an entry, ahead of their use.
    void prefetch(uint32_t id) const
    {
        if (id < limit_) {
            if (id < direct_.size())
                __builtin_prefetch(&direct_[id]);
        } else if (!slots_.empty()) {
            __builtin_prefetch(&slots_[home(id)]);
        }
    }
    void prefetchEntry(uint32_t entry) const
    {
        if (entry < entries_.size())
            __builtin_prefetch(&entries_[entry], 1);
    }
    // The same for each entry number of a list.
    void prefetchEntries(const uint32_t* first, const uint32_t* last) const
    {
        const SLoadedObject* const at = entries_.data();
        const size_t count = entries_.size();
        for (; first != last; ++first)
            if (*first < count)
                __builtin_prefetch(at + *first, 1);
    }

    size_t size() const { return used_; }
    void clear()
    {
        direct_.clear();
        slots_.clear();
        entries_.clear();
        free_.clear();
        more_.clear();
        used_ = hashed_ = 0;
        shift_ = 64;
    }

private:
    struct Slot {
        uint32_t id = 0;
        uint32_t entry = kNone;
    };

    // A fresh entry (the last erased number, else a new one) for the
    // identifier.
    uint32_t add(uint32_t id)
    {
        uint32_t e;
        if (!free_.empty()) {
            e = free_.back();
            free_.pop_back();
            entries_[e] = SLoadedObject();
        } else {
            e = static_cast<uint32_t>(entries_.size());
            entries_.emplace_back();
        }
        entries_[e].id = id;
        ++used_;
        return e;
    }
    // Makes room in the array for the identifier (below the limit): twice
    // the room, at least to it, at most to the limit.
    void growDirect(uint32_t id)
    {
        const size_t wanted = std::max<size_t>({size_t(id) + 1, direct_.size() * 2, 1024});
        direct_.resize(std::min<size_t>(wanted, limit_), kNone);
    }

    size_t home(uint32_t id) const { return static_cast<size_t>((uint64_t(id) * 0x9E3779B97F4A7C15ull) >> shift_); }
    // The identifier's slot, or the empty slot where it would go.
    size_t slotOf(uint32_t id) const
    {
        const size_t mask = slots_.size() - 1;
        for (size_t s = home(id);; s = (s + 1) & mask) {
            const Slot& slot = slots_[s];
            if (slot.entry == kNone || slot.id == id)
                return s;
        }
    }
    void grow()
    {
        const size_t size = slots_.empty() ? 64 : slots_.size() * 2;
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(size, Slot{});
        shift_ = 64;
        for (size_t n = size; n > 1; n >>= 1)
            --shift_;
        for (const Slot& s : old)
            if (s.entry != kNone)
                slots_[slotOf(s.id)] = s;
    }
    // Backward-shift deletion: the later slots of the probe run move up
    // into the hole, so that each stays reachable from its home slot.
    void eraseSlot(size_t hole)
    {
        const size_t mask = slots_.size() - 1;
        for (size_t next = (hole + 1) & mask;; next = (next + 1) & mask) {
            const Slot& slot = slots_[next];
            if (slot.entry == kNone)
                break;
            const size_t h = home(slot.id);
            const bool stays = hole <= next ? (hole < h && h <= next) : (hole < h || h <= next);
            if (stays)
                continue;
            slots_[hole] = slot;
            hole = next;
        }
        slots_[hole] = Slot{};
    }

    uint32_t limit_;
    // Entry numbers by identifier below the limit (kNone: none).
    std::vector<uint32_t> direct_;
    // The identifiers from the limit on.
    std::vector<Slot> slots_; // the size is a power of two
    std::vector<SLoadedObject> entries_;
    std::vector<uint32_t> free_;
    // The nodes after the first of entries with more than one.
    std::unordered_map<uint32_t, std::vector<CSceneNode*>> more_;
    size_t used_ = 0;
    size_t hashed_ = 0; // of them, in the index
    int shift_ = 64;
};

} // namespace vxrender
} // namespace vxe

#pragma once
// A table of entries by key for content that comes and goes in thousands
// per load: an open-addressed index of entry numbers (linear probing, at
// most half full) over a pool whose erased entries keep their room and are
// handed out again. An entry's address stays until it is erased.
//
// Key: equality-comparable, with a pooledKeyWord(key) overload giving a
// 64-bit word. Entry: default-constructible, with recycle() that empties it
// for its next use.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vxe {
namespace vxrender {

inline uint64_t pooledKeyWord(uint32_t key) { return key; }

template <class Key, class Entry> class CPooledTable {
public:
    Entry* find(const Key& key) const
    {
        if (slots_.empty())
            return nullptr;
        const uint32_t e = slots_[slotOf(key)];
        return e == kEmpty ? nullptr : const_cast<Entry*>(&pool_[e].entry);
    }

    // The same with the entry's place, for eraseAt without a second probe
    // (valid until the table next changes).
    Entry* find(const Key& key, size_t& place) const
    {
        if (slots_.empty())
            return nullptr;
        place = slotOf(key);
        const uint32_t e = slots_[place];
        return e == kEmpty ? nullptr : const_cast<Entry*>(&pool_[e].entry);
    }
    void eraseAt(size_t place)
    {
        if (place < slots_.size() && slots_[place] != kEmpty)
            eraseSlot(place);
    }

    // The entry of the key, made (fresh) when there is none.
    Entry& findOrAdd(const Key& key, bool& fresh)
    {
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        const size_t s = slotOf(key);
        fresh = slots_[s] == kEmpty;
        if (!fresh)
            return pool_[slots_[s]].entry;
        uint32_t e;
        if (!free_.empty()) {
            e = free_.back();
            free_.pop_back();
        } else {
            e = static_cast<uint32_t>(pool_.size());
            pool_.emplace_back();
        }
        Item& item = pool_[e];
        item.key = key;
        item.used = true;
        slots_[s] = e;
        ++used_;
        return item.entry;
    }

    bool erase(const Key& key)
    {
        if (slots_.empty())
            return false;
        const size_t s = slotOf(key);
        if (slots_[s] == kEmpty)
            return false;
        eraseSlot(s);
        return true;
    }

    // Visits each entry in use (key, entry); those for which `drop` answers
    // true are erased.
    template <class Drop> void eraseIf(Drop&& drop)
    {
        for (Item& item : pool_)
            if (item.used && drop(item.key, item.entry))
                eraseSlot(slotOf(item.key));
    }
    template <class Visit> void forEach(Visit&& visit) const
    {
        for (const Item& item : pool_)
            if (item.used)
                visit(item.key, item.entry);
    }

    size_t size() const { return used_; }
    void clear()
    {
        slots_.clear();
        pool_.clear();
        free_.clear();
        used_ = 0;
        shift_ = 64;
    }

private:
    struct Item {
        Key key{};
        bool used = false;
        Entry entry;
    };
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    size_t home(const Key& key) const
    {
        return static_cast<size_t>((pooledKeyWord(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    // The key's slot, or the empty slot where it would go.
    size_t slotOf(const Key& key) const
    {
        const size_t mask = slots_.size() - 1;
        for (size_t s = home(key);; s = (s + 1) & mask) {
            const uint32_t e = slots_[s];
            if (e == kEmpty || pool_[e].key == key)
                return s;
        }
    }
    void grow()
    {
        const size_t size = slots_.empty() ? 64 : slots_.size() * 2;
        slots_.assign(size, kEmpty);
        shift_ = 64;
        for (size_t n = size; n > 1; n >>= 1)
            --shift_;
        for (size_t e = 0; e < pool_.size(); ++e)
            if (pool_[e].used)
                slots_[slotOf(pool_[e].key)] = static_cast<uint32_t>(e);
    }
    // Backward-shift deletion: the later entries of the probe run move up
    // into the hole, so that each stays reachable from its home slot.
    void eraseSlot(size_t hole)
    {
        const uint32_t entry = slots_[hole];
        const size_t mask = slots_.size() - 1;
        for (size_t next = (hole + 1) & mask;; next = (next + 1) & mask) {
            const uint32_t e = slots_[next];
            if (e == kEmpty)
                break;
            const size_t h = home(pool_[e].key);
            const bool stays = hole <= next ? (hole < h && h <= next) : (hole < h || h <= next);
            if (stays)
                continue;
            slots_[hole] = e;
            hole = next;
        }
        slots_[hole] = kEmpty;
        Item& item = pool_[entry];
        item.entry.recycle();
        item.key = Key{};
        item.used = false;
        free_.push_back(entry);
        --used_;
    }

    std::vector<uint32_t> slots_; // entry numbers; the size is a power of two
    std::deque<Item> pool_;
    std::vector<uint32_t> free_;
    size_t used_ = 0;
    int shift_ = 64;
};

} // namespace vxrender
} // namespace vxe

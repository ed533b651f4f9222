#pragma once
// A table of entries by key for content that comes and goes in thousands
// per load: an open-addressed index of keys with their entry numbers
// (linear probing, at most half full) over a pool whose erased entries keep
// their room and are handed out again. An entry's address stays until it is
// erased. A probe reads the index alone: the entries, spread over far more
// memory, are touched only once the key is found.
//
// Key: equality-comparable, with a pooledKeyWord(key) overload giving a
// 64-bit word. Entry: default-constructible, with recycle() that empties it
// for its next use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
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
        const uint32_t e = slots_[slotOf(key)].entry;
        return e == kEmpty ? nullptr : const_cast<Entry*>(&item(e).entry);
    }

    // The same with the entry's place, for eraseAt without a second probe
    // (valid until the table next changes).
    Entry* find(const Key& key, size_t& place) const
    {
        if (slots_.empty())
            return nullptr;
        place = slotOf(key);
        const uint32_t e = slots_[place].entry;
        return e == kEmpty ? nullptr : const_cast<Entry*>(&item(e).entry);
    }
    void eraseAt(size_t place)
    {
        if (place < slots_.size() && slots_[place].entry != kEmpty)
            eraseSlot(place);
    }

    // Asks for the index slot where a probe for the key starts, ahead of
    // the probe: a loop over known keys calls it a few keys early, so that
    // the fetches of several probes overlap.
    void prefetch(const Key& key) const
    {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[home(key)]);
    }

    // The entry of the key, made (fresh) when there is none.
    Entry& findOrAdd(const Key& key, bool& fresh)
    {
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        const size_t s = slotOf(key);
        fresh = slots_[s].entry == kEmpty;
        if (!fresh)
            return item(slots_[s].entry).entry;
        uint32_t e;
        if (!free_.empty()) {
            e = free_.back();
            free_.pop_back();
        } else {
            if (made_ % kChunk == 0)
                chunks_.emplace_back(new Item[kChunk]);
            e = static_cast<uint32_t>(made_++);
        }
        Item& it = item(e);
        it.key = key;
        it.used = true;
        slots_[s] = Slot{key, e};
        ++used_;
        return it.entry;
    }

    bool erase(const Key& key)
    {
        if (slots_.empty())
            return false;
        const size_t s = slotOf(key);
        if (slots_[s].entry == kEmpty)
            return false;
        eraseSlot(s);
        return true;
    }

    // Visits each entry in use (key, entry); those for which `drop` answers
    // true are erased. `soon(entry, far)` sees the entries in use some steps
    // ahead of their visit (far) and again half as many (near), for asking
    // early for what the visit will read.
    template <class Drop, class Soon> void eraseIf(Drop&& drop, Soon&& soon)
    {
        constexpr size_t kAhead = 16;
        for (size_t e = 0; e < made_; ++e) {
            if (e + kAhead < made_) {
                const Item& far = item(static_cast<uint32_t>(e + kAhead));
                if (far.used) {
                    prefetch(far.key);
                    soon(far.entry, true);
                }
            }
            if (e + kAhead / 2 < made_) {
                const Item& near = item(static_cast<uint32_t>(e + kAhead / 2));
                if (near.used)
                    soon(near.entry, false);
            }
            Item& it = item(static_cast<uint32_t>(e));
            if (it.used && drop(it.key, it.entry))
                eraseSlot(slotOf(it.key));
        }
    }
    template <class Drop> void eraseIf(Drop&& drop)
    {
        eraseIf(std::forward<Drop>(drop), [](const Entry&, bool) {});
    }
    template <class Visit> void forEach(Visit&& visit) const
    {
        for (size_t e = 0; e < made_; ++e) {
            const Item& it = item(static_cast<uint32_t>(e));
            if (it.used)
                visit(it.key, it.entry);
        }
    }

    size_t size() const { return used_; }
    void clear()
    {
        slots_.clear();
        chunks_.clear();
        made_ = 0;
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
    struct Slot {
        Key key{};
        uint32_t entry = kEmpty;
    };
    // Entries are made in chunks of this many, which never move.
    static constexpr size_t kChunk = 256;

    Item& item(uint32_t e) { return chunks_[e / kChunk][e % kChunk]; }
    const Item& item(uint32_t e) const { return chunks_[e / kChunk][e % kChunk]; }

    size_t home(const Key& key) const
    {
        return static_cast<size_t>((pooledKeyWord(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    // The key's slot, or the empty slot where it would go.
    size_t slotOf(const Key& key) const
    {
        const size_t mask = slots_.size() - 1;
        for (size_t s = home(key);; s = (s + 1) & mask) {
            const Slot& slot = slots_[s];
            if (slot.entry == kEmpty || slot.key == key)
                return s;
        }
    }
    void grow()
    {
        const size_t size = slots_.empty() ? 64 : slots_.size() * 2;
        slots_.assign(size, Slot{});
        shift_ = 64;
        for (size_t n = size; n > 1; n >>= 1)
            --shift_;
        for (size_t e = 0; e < made_; ++e) {
            const Item& it = item(static_cast<uint32_t>(e));
            if (it.used)
                slots_[slotOf(it.key)] = Slot{it.key, static_cast<uint32_t>(e)};
        }
    }
    // Backward-shift deletion: the later entries of the probe run move up
    // into the hole, so that each stays reachable from its home slot.
    void eraseSlot(size_t hole)
    {
        const uint32_t entry = slots_[hole].entry;
        const size_t mask = slots_.size() - 1;
        for (size_t next = (hole + 1) & mask;; next = (next + 1) & mask) {
            const Slot& slot = slots_[next];
            if (slot.entry == kEmpty)
                break;
            const size_t h = home(slot.key);
            const bool stays = hole <= next ? (hole < h && h <= next) : (hole < h || h <= next);
            if (stays)
                continue;
            slots_[hole] = slot;
            hole = next;
        }
        slots_[hole] = Slot{};
        Item& it = item(entry);
        it.entry.recycle();
        it.key = Key{};
        it.used = false;
        free_.push_back(entry);
        --used_;
    }

    std::vector<Slot> slots_; // the size is a power of two
    std::vector<std::unique_ptr<Item[]>> chunks_;
    size_t made_ = 0; // entries made in the chunks, in use or free
    std::vector<uint32_t> free_;
    size_t used_ = 0;
    int shift_ = 64;
};

} // namespace vxrender
} // namespace vxe

#pragma once
// The tiles a map content provider has loaded, by level and index in the
// level's grid: entries side by side in one array, found through an array
// per level of entry numbers by tile index (for a level of up to
// denseLimit tiles) or a hash map (for a larger one). Erased numbers are
// handed out again, the last erased first; the sweep visits the entries in
// number order. A tile's entry may move when another is added: keep no
// reference to it across findOrAdd.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vxe {
namespace vxrender {

// A list of entry numbers kept inside its owner; from N + 1 on they
// move to the heap, whose room is kept when the list is emptied.
template <size_t N> class CNumberList {
public:
    CNumberList() = default;
    CNumberList(CNumberList&& o) noexcept : size_(o.size_), room_(o.room_), heap_(std::move(o.heap_))
    {
        std::copy(o.inline_, o.inline_ + N, inline_);
        o.size_ = o.room_ = 0;
    }
    CNumberList& operator=(CNumberList&& o) noexcept
    {
        std::copy(o.inline_, o.inline_ + N, inline_);
        size_ = o.size_;
        room_ = o.room_;
        heap_ = std::move(o.heap_);
        o.size_ = o.room_ = 0;
        return *this;
    }
    CNumberList(const CNumberList&) = delete;
    CNumberList& operator=(const CNumberList&) = delete;

    void push_back(uint32_t v)
    {
        if (size_ < N) {
            inline_[size_++] = v;
            return;
        }
        if (size_ == N || size_ == room_) {
            const uint32_t room = size_ == N ? std::max<uint32_t>(room_, 2 * N) : 2 * room_;
            if (room != room_) {
                std::unique_ptr<uint32_t[]> more(new uint32_t[room]);
                std::copy(begin(), end(), more.get());
                heap_ = std::move(more);
                room_ = room;
            } else {
                std::copy(inline_, inline_ + N, heap_.get());
            }
        }
        heap_[size_++] = v;
    }
    const uint32_t* begin() const { return size_ <= N ? inline_ : heap_.get(); }
    const uint32_t* end() const { return begin() + size_; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    // Asks for the first and the last line of a list kept on the heap.
    void prefetch() const
    {
        if (size_ > N) {
            __builtin_prefetch(heap_.get());
            __builtin_prefetch(heap_.get() + size_ - 1);
        }
    }
    uint32_t operator[](size_t i) const { return begin()[i]; }
    void clear() { size_ = 0; }

private:
    uint32_t inline_[N] = {};
    uint32_t size_ = 0;
    uint32_t room_ = 0; // of the heap list
    std::unique_ptr<uint32_t[]> heap_;
};

template <class Entry> class CLoadedTiles {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // Levels of up to this many tiles are found through an array.
    static constexpr uint64_t kDenseLimit = uint64_t(1) << 20;

    // The number of tiles in each level's grid; tiles outside them are
    // never added.
    explicit CLoadedTiles(std::vector<uint64_t> levelSizes = {}, uint64_t denseLimit = kDenseLimit)
        : sizes_(std::move(levelSizes)), denseLimit_(denseLimit), levels_(sizes_.size())
    {
    }

    bool inside(int32_t level, int64_t index) const
    {
        return level >= 0 && static_cast<size_t>(level) < sizes_.size() && index >= 0 &&
               static_cast<uint64_t>(index) < sizes_[static_cast<size_t>(level)];
    }

    Entry* find(int32_t level, int64_t index)
    {
        const uint32_t e = numberOf(level, index);
        return e == kNone ? nullptr : &items_[e].entry;
    }

    // The tile's entry, made (fresh) when there is none; null for a tile
    // outside its level's grid. `number` (when given) takes its entry
    // number.
    Entry* findOrAdd(int32_t level, int64_t index, bool& fresh, uint32_t* number = nullptr)
    {
        fresh = false;
        if (!inside(level, index))
            return nullptr;
        Level& l = levels_[static_cast<size_t>(level)];
        const size_t at = static_cast<size_t>(index);
        uint32_t* slot;
        if (sizes_[static_cast<size_t>(level)] <= denseLimit_) {
            if (l.dense.empty())
                l.dense.assign(static_cast<size_t>(sizes_[static_cast<size_t>(level)]), kNone);
            slot = &l.dense[at];
        } else {
            slot = &l.sparse.emplace(index, kNone).first->second;
        }
        if (*slot != kNone) {
            if (number)
                *number = *slot;
            return &items_[*slot].entry;
        }
        fresh = true;
        uint32_t e;
        if (!free_.empty()) {
            e = free_.back();
            free_.pop_back();
        } else {
            e = static_cast<uint32_t>(items_.size());
            items_.emplace_back();
        }
        *slot = e;
        if (number)
            *number = e;
        Item& it = items_[e];
        it.level = level;
        it.index = index;
        it.used = true;
        ++used_;
        return &it.entry;
    }

    // Asks for the place where the tile's entry number is kept.
    void prefetch(int32_t level, int64_t index) const
    {
        if (!inside(level, index))
            return;
        const Level& l = levels_[static_cast<size_t>(level)];
        if (!l.dense.empty())
            __builtin_prefetch(&l.dense[static_cast<size_t>(index)]);
    }

    // Visits each entry in use (level, index, entry) in number order; those
    // for which `drop` answers true are erased (their entries emptied by
    // recycle()). `soon(entry, stage)` sees the entries in use ahead of their
    // visit: stage 0 kFar steps ahead, stage 1 kFar / 2 and stage 2 kFar / 4,
    // for asking early for what the visit will read, one link of a chain per
    // stage.
    static constexpr size_t kFar = 8;
    template <class Drop, class Soon> void eraseIf(Drop&& drop, Soon&& soon)
    {
        constexpr size_t kAhead[3] = {kFar, kFar / 2, kFar / 4};
        const size_t n = items_.size();
        for (size_t e = 0; e < n; ++e) {
            for (int stage = 0; stage < 3; ++stage) {
                if (e + kAhead[stage] >= n)
                    continue;
                const Item& ahead = items_[e + kAhead[stage]];
                if (ahead.used)
                    soon(ahead.entry, stage);
            }
            Item& it = items_[e];
            if (it.used && drop(it.level, it.index, it.entry))
                erase(static_cast<uint32_t>(e));
        }
    }
    // The entry numbers handed out so far are below numbers(); by number:
    // whether it is in use, its entry, and its erasure (as eraseIf erases).
    size_t numbers() const { return items_.size(); }
    bool used(uint32_t e) const { return items_[e].used; }
    Entry& entry(uint32_t e) { return items_[e].entry; }
    void eraseNumber(uint32_t e)
    {
        if (e < items_.size() && items_[e].used)
            erase(e);
    }
    // Asks for the entry of a number ahead of its use: every line it
    // touches.
    void prefetchNumber(uint32_t e) const
    {
        if (e >= items_.size())
            return;
        const char* const first = reinterpret_cast<const char*>(&items_[e]);
        for (size_t at = 0; at < sizeof(Item); at += 64)
            __builtin_prefetch(first + at);
        __builtin_prefetch(first + sizeof(Item) - 1);
    }

    template <class Visit> void forEach(Visit&& visit) const
    {
        for (const Item& it : items_)
            if (it.used)
                visit(it.level, it.index, it.entry);
    }

    size_t size() const { return used_; }
    void clear()
    {
        for (Level& l : levels_) {
            l.dense.clear();
            l.sparse.clear();
        }
        items_.clear();
        free_.clear();
        used_ = 0;
    }

private:
    struct Item {
        int32_t level = -1;
        bool used = false;
        int64_t index = 0;
        Entry entry;
    };
    struct Level {
        std::vector<uint32_t> dense;
        std::unordered_map<int64_t, uint32_t> sparse;
    };

    uint32_t numberOf(int32_t level, int64_t index) const
    {
        if (!inside(level, index))
            return kNone;
        const Level& l = levels_[static_cast<size_t>(level)];
        if (sizes_[static_cast<size_t>(level)] <= denseLimit_)
            return l.dense.empty() ? kNone : l.dense[static_cast<size_t>(index)];
        const auto it = l.sparse.find(index);
        return it == l.sparse.end() ? kNone : it->second;
    }

    void erase(uint32_t e)
    {
        Item& it = items_[e];
        Level& l = levels_[static_cast<size_t>(it.level)];
        if (sizes_[static_cast<size_t>(it.level)] <= denseLimit_)
            l.dense[static_cast<size_t>(it.index)] = kNone;
        else
            l.sparse.erase(it.index);
        it.entry.recycle();
        it.used = false;
        it.level = -1;
        it.index = 0;
        free_.push_back(e);
        --used_;
    }

    std::vector<uint64_t> sizes_;
    uint64_t denseLimit_;
    std::vector<Level> levels_;
    std::vector<Item> items_;
    std::vector<uint32_t> free_;
    size_t used_ = 0;
};

} // namespace vxrender
} // namespace vxe

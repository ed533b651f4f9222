/*
 * Keeps elements contiguous in one heap block: live ones in the first used_ slots, raw memory from
 * there up to allocated_. Appending and inserting ask newCount() for a larger capacity and let
 * resizeBuffer() move everything, so growth invalidates pointers, references and iterators. A flag
 * byte records whether the array releases its block and whether the contents still count as
 * sorted; push_back() and insert() clear the sorted flag, while erase() and truncate() leave it.
 */
#pragma once
// The engine's growable array. Elements are held by value; for pointers to
// engine objects the owner grabs and drops them itself.
#include <cstdint>
#include <new>
#include <utility>

#include "engine/foundation/allocator.h"

namespace vxe {

enum ArrayGrowth : int32_t { ARRAY_GROWTH_EXACT = 0, ARRAY_GROWTH_GENEROUS = 1 };

template <typename T, typename TAlloc = vxAllocator<T>>
class array {
public:
    array() = default;

    explicit array(uint32_t reserve) { resizeBuffer(reserve); }

    // Works because the member initialisers have already made this an empty array, so the clear()
    // inside the assignment finds nothing to free.
    array(const array& other) { *this = other; }

    // Takes over the block but not the allocator object, so any TAlloc must be able to release
    // what another instance allocated.
    array(array&& other) noexcept
        : buffer_(other.buffer_), allocated_(other.allocated_), used_(other.used_), strategy_(other.strategy_),
          flags_(other.flags_)
    {
        other.buffer_ = nullptr;
        other.allocated_ = other.used_ = 0;
        other.flags_ = FLAG_OWNS | FLAG_SORTED;
    }

    ~array()
    {
        if (flags_ & FLAG_OWNS)
            releaseAll();
    }

    array& operator=(const array& other)
    {
        if (this == &other)
            return *this;
        clear();
        strategy_ = other.strategy_;
        // Sized by other's element count, not its capacity: copying 3 elements out of a 13-slot
        // block allocates 3.
        if (other.used_) {
            buffer_ = allocator_.allocateElements(other.used_);
            allocated_ = other.used_;
            for (uint32_t i = 0; i < other.used_; ++i)
                new (buffer_ + i) T(other.buffer_[i]);
            used_ = other.used_;
        }
        flags_ = static_cast<uint8_t>(FLAG_OWNS | (other.flags_ & FLAG_SORTED));
        return *this;
    }

    array& operator=(array&& other) noexcept
    {
        if (this != &other) {
            clear();
            buffer_ = other.buffer_;
            allocated_ = other.allocated_;
            used_ = other.used_;
            strategy_ = other.strategy_;
            flags_ = other.flags_;
            other.buffer_ = nullptr;
            other.allocated_ = other.used_ = 0;
            other.flags_ = FLAG_OWNS | FLAG_SORTED;
        }
        return *this;
    }

    void push_back(const T& element)
    {
        if (used_ + 1 > allocated_) {
            // The element may live inside the array.
            T copy(element);
            resizeBuffer(newCount());
            new (buffer_ + used_) T(std::move(copy));
        } else {
            new (buffer_ + used_) T(element);
        }
        ++used_;
        flags_ &= static_cast<uint8_t>(~FLAG_SORTED);
    }

    // Inserts at index (0 ... size); later elements move up by one.
    void insert(const T& element, uint32_t index = 0)
    {
        if (index >= used_) {
            push_back(element);
            return;
        }
        // Taken first, since both the resize and the shifting below would disturb an element that
        // refers into this array.
        T copy(element);
        if (used_ + 1 > allocated_)
            resizeBuffer(newCount());
        // The slot past the end is raw memory and needs construction. The others hold live objects
        // and are assigned, from the back so that none is overwritten before it has moved up.
        new (buffer_ + used_) T(std::move(buffer_[used_ - 1]));
        for (uint32_t i = used_ - 1; i > index; --i)
            buffer_[i] = std::move(buffer_[i - 1]);
        buffer_[index] = std::move(copy);
        ++used_;
        flags_ &= static_cast<uint8_t>(~FLAG_SORTED);
    }

    // Allocates exactly n slots and keeps min(used, n) elements.
    void resizeBuffer(uint32_t n)
    {
        T* old = buffer_;
        T* fresh = n ? allocator_.allocateElements(n) : nullptr;
        const uint32_t keep = used_ < n ? used_ : n;
        for (uint32_t i = 0; i < keep; ++i)
            new (fresh + i) T(std::move(old[i]));
        // Moved-from elements still need their destructors, as do those beyond keep when
        // shrinking.
        for (uint32_t i = 0; i < used_; ++i)
            old[i].~T();
        if (old && (flags_ & FLAG_OWNS))
            allocator_.release(old);
        buffer_ = fresh;
        allocated_ = n;
        used_ = keep;
        flags_ |= FLAG_OWNS;
    }

    // Gives up the block too, so capacity drops to 0; the growth strategy survives.
    void clear()
    {
        if (flags_ & FLAG_OWNS)
            releaseAll();
        buffer_ = nullptr;
        allocated_ = 0;
        used_ = 0;
        flags_ |= FLAG_OWNS | FLAG_SORTED;
    }

    // Removes the element at index; later ones move down by one.
    void erase(uint32_t index, uint32_t count = 1)
    {
        if (index >= used_ || count == 0)
            return;
        // Compared with the remainder so that a huge count cannot wrap index + count.
        if (count > used_ - index)
            count = used_ - index;
        // With 5 elements, erase(1, 2) moves slot 3 to 1 and slot 4 to 2, then destroys slots 3
        // and 4.
        for (uint32_t i = index; i + count < used_; ++i)
            buffer_[i] = std::move(buffer_[i + count]);
        for (uint32_t i = used_ - count; i < used_; ++i)
            buffer_[i].~T();
        used_ -= count;
    }

    // Lowers the element count (never raises it).
    void truncate(uint32_t n)
    {
        while (used_ > n)
            buffer_[--used_].~T();
    }

    uint32_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    uint32_t allocated_size() const { return allocated_; }
    T* pointer() { return buffer_; }
    const T* const_pointer() const { return buffer_; }
    T& operator[](uint32_t i) { return buffer_[i]; }
    const T& operator[](uint32_t i) const { return buffer_[i]; }
    // Needs a non-empty array: at size 0 the index wraps to the highest uint32_t.
    T& getLast() { return buffer_[used_ - 1]; }
    const T& getLast() const { return buffer_[used_ - 1]; }

    int32_t getGrowthStrategy() const { return strategy_; }
    void setGrowthStrategy(int32_t s) { strategy_ = s; }
    bool isSorted() const { return (flags_ & FLAG_SORTED) != 0; }
    // Only records the caller's word: nothing is ordered or checked here, and writes through
    // operator[] or pointer() don't clear the flag.
    void setSorted(bool sorted)
    {
        if (sorted)
            flags_ |= FLAG_SORTED;
        else
            flags_ &= static_cast<uint8_t>(~FLAG_SORTED);
    }
    bool ownsBuffer() const { return (flags_ & FLAG_OWNS) != 0; }

    // Index of the first element equal to e, -1 when none.
    int32_t linear_search(const T& e) const
    {
        for (uint32_t i = 0; i < used_; ++i)
            if (buffer_[i] == e)
                return static_cast<int32_t>(i);
        return -1;
    }

    T* begin() { return buffer_; }
    T* end() { return buffer_ + used_; }
    const T* begin() const { return buffer_; }
    const T* end() const { return buffer_ + used_; }

private:
    enum : uint8_t { FLAG_OWNS = 1, FLAG_SORTED = 2 };

    // Capacity to request when one more element doesn't fit. Generous growth gives 6 slots from
    // empty, 13 once those 6 are full (6 + 1 + 6), and 751 when 600 are full (600 + 1 + 150).
    // Exact growth adds a single slot, so filling a full array reallocates on each append.
    uint32_t newCount() const
    {
        if (strategy_ != ARRAY_GROWTH_GENEROUS)
            return used_ + 1;
        uint32_t extra;
        if (allocated_ < 5)
            extra = 5;
        else if (allocated_ < 500)
            extra = used_;
        else
            extra = used_ / 4;
        return used_ + 1 + extra;
    }

    // Leaves the fields stale; a caller whose array lives on must reset them, as clear() does.
    void releaseAll()
    {
        for (uint32_t i = 0; i < used_; ++i)
            buffer_[i].~T();
        if (buffer_)
            allocator_.release(buffer_);
    }

    T* buffer_ = nullptr;
    TAlloc allocator_;
    uint32_t allocated_ = 0;
    uint32_t used_ = 0;
    int32_t strategy_ = ARRAY_GROWTH_GENEROUS;
    uint8_t flags_ = FLAG_OWNS | FLAG_SORTED;
};

} // namespace vxe

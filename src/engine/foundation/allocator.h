#pragma once
// The allocator every engine container embeds: byte counts in, the global
// allocation operator behind. The element type only names the allocator.
#include <cstddef>
#include <new>

namespace vxe {

template <typename T>
class vxAllocator {
public:
    void* allocate(size_t bytes) { return ::operator new(bytes); }
    void release(void* p) { ::operator delete(p); }

    T* allocateElements(size_t count) { return static_cast<T*>(allocate(count * sizeof(T))); }
};

} // namespace vxe

#pragma once
// Base of every shared engine object: a plain (non-atomic) reference count.
// Engine interfaces inherit it virtually so one object has one count.
#include <cstdint>

namespace vxe {

class IReferenceCounted {
public:
    IReferenceCounted() = default;
    IReferenceCounted(const IReferenceCounted&) : debugName_(nullptr), referenceCounter_(1) {}
    IReferenceCounted& operator=(const IReferenceCounted&) { return *this; }
    virtual ~IReferenceCounted();

    void grab() const { ++referenceCounter_; }

    // Drops one reference; destroys the object when that was the last one.
    // Returns true when the object was destroyed.
    bool drop() const
    {
        if (--referenceCounter_ == 0) {
            delete this;
            return true;
        }
        return false;
    }

    int32_t getReferenceCount() const { return referenceCounter_; }
    const char* getDebugName() const { return debugName_; }

protected:
    void setDebugName(const char* name) { debugName_ = name; }

private:
    const char* debugName_ = nullptr;
    mutable int32_t referenceCounter_ = 1;
};

} // namespace vxe

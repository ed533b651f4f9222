/*
 * Keeps one record behind a mutex: both setters go through SetData, which replaces the record as a
 * whole, and the getters copy out under the same lock. Another thread may write between two getter
 * calls, so values that must belong together have to come from a single GetData.
 */
#include "cartography/reference_point.h"

namespace Cartography {

ReferencePointImpl::ReferencePointImpl() : System::NVComponentBase("ReferencePointImpl") {}

void ReferencePointImpl::Initialize()
{
    RegisterComponent();
    RegisterInterface<IReferencePoint>(this);
}

void ReferencePointImpl::SetPoint(const System::IActiveObjectPtr& object, int radius, int kind)
{
    Data data;
    data.object = object;
    data.value = radius;
    data.kind = kind;
    SetData(data);
}

// Replaces the whole record, so a radius and kind from an earlier SetPoint drop to 0.
void ReferencePointImpl::Set(const System::IActiveObjectPtr& object)
{
    SetPoint(object, 0, 0);
}

System::IActiveObjectPtr ReferencePointImpl::GetObject() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.object;
}

int ReferencePointImpl::GetRadius() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.value;
}

int ReferencePointImpl::GetKind() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.kind;
}

IReferencePoint::Data ReferencePointImpl::GetData() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
}

void ReferencePointImpl::SetData(const Data& data)
{
    // The old object is let go outside the lock: its destructor may ask for
    // the reference point again.
    Data old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = data_;
        data_ = data;
    }
}

} // namespace Cartography

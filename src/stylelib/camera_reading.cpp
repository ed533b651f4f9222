/*
 * Keeps a locked copy of a camera's scale and units, so that threads building materials need not
 * touch the moving camera. refresh() replaces the copy as a whole, and the reading methods take
 * the same mutex.
 */
#include "stylelib/camera_reading.h"

namespace vxe {

CameraReading::CameraReading(const vxrender::MapCamera* camera) : camera_(camera)
{
    refresh();
}

void CameraReading::refresh()
{
    if (!camera_)
        return;
    // The camera is read before the lock is taken; readers wait only for the assignment and see
    // values of one single reading.
    Values v;
    v.scale = camera_->scale;
    if (camera_->screenUnit) {
        v.screenUnit = *camera_->screenUnit;
        v.hasScreenUnit = true;
    }
    if (camera_->mapUnit) {
        v.mapUnit = *camera_->mapUnit;
        v.hasMapUnit = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    values_ = v;
}

float CameraReading::scale() const
{
    if (!camera_)
        return 1.0f;
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.scale.toFloat();
}

float CameraReading::Convert(const vxmath::Unit& unit, bool present, float length)
{
    if (!present)
        return length;
    // The length passes through the fixed type, so the result has that type's precision.
    return unit.convert(fixed::fromFloat(length)).toFloat();
}

float CameraReading::toScreen(float length) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Convert(values_.screenUnit, values_.hasScreenUnit, length);
}

float CameraReading::toMap(float length) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Convert(values_.mapUnit, values_.hasMapUnit, length);
}

} // namespace vxe

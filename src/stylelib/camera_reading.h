#pragma once
// What the style library reads of a view's camera: its scale and the factors
// of its screen and map units. The camera is moved on the GUI thread while
// the map's loading thread builds materials, so the library never reads the
// live camera from a material lookup: it reads this copy, which the GUI
// thread takes when the library is made and again at every camera change
// (the provider's setScale), before it tells the symbols of the new scale.
#include <mutex>

#include "engine/numbers/map_camera.h"
#include "engine/numbers/units.h"

namespace vxe {

class CameraReading {
public:
    // Reads the camera at once; without a camera the scale is 1 and lengths
    // pass unchanged.
    explicit CameraReading(const vxrender::MapCamera* camera);
    CameraReading(const CameraReading&) = delete;
    CameraReading& operator=(const CameraReading&) = delete;

    // Copies the camera's present scale and units (the thread that moves the
    // camera calls it).
    void refresh();

    // The camera's scale as a float, as of the last reading.
    float scale() const;
    // A length through the screen unit's, or the map unit's, second
    // conversion, read back as a float; unchanged without that unit.
    float toScreen(float length) const;
    float toMap(float length) const;

private:
    struct Values {
        fixed scale;
        vxmath::Unit screenUnit;
        vxmath::Unit mapUnit;
        bool hasScreenUnit = false;
        bool hasMapUnit = false;
    };
    static float Convert(const vxmath::Unit& unit, bool present, float length);

    const vxrender::MapCamera* camera_;
    mutable std::mutex mutex_;
    Values values_;
};

} // namespace vxe

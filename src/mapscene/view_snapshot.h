#pragma once
// The isometric snapshot of a map view. While the camera is in isometric
// mode the view can be frozen (while a finger drags the map, for example):
// the map is switched off and each frame shows the picture taken at the
// moment of freezing, moved and scaled with the camera, over a tiled grid.
#include <QImage>
#include <QRectF>

#include <cstdint>

#include "engine/numbers/fixed_geometry.h"

namespace vxe {
class IDrawContext;
namespace vxr {
class IVideoDriver;
}
namespace vxrender {
class MapCamera;
class CSpaceManager;
} // namespace vxrender

class MapViewSnapshot {
public:
    // A driver other than the software renderer takes the picture by
    // drawing one frame of the draw context into a render target.
    MapViewSnapshot(vxrender::MapCamera* camera, vxr::IVideoDriver* driver, vxrender::CSpaceManager* spaceManager,
                    IDrawContext* drawContext = nullptr);

    // The grid's tile: 64 by 64 pixels of light grey with dotted lines along
    // its rows and columns 0 and 32 (an embedded PNG).
    static QImage GridImage();

    // Only in isometric mode and when not frozen: takes the frame as the
    // picture, switches the map and its updates off, keeps the visible rect.
    void freeze();
    // Only in isometric mode and when frozen: the map and its updates again.
    void unfreeze();
    bool isFrozen() const { return frozen_; }
    bool isIsometric() const { return isometric_; }
    // Mirrors the camera's mode; a frozen view thaws (the map comes back).
    void setIsometric(bool isometric);
    // Inside the frame: the grid and the moved picture, when frozen.
    void draw();

    // The tile scale and the first tile's corner for a frozen rect that
    // projects to a width `ratio` times the screen's (used by draw).
    static void GridLayout(float ratio, float p0x, float p0y, float gridW, float gridH, float& scale, float& startX,
                           float& startY, float& tileW, float& tileH);

    // The part of a picture under the screen when the whole picture is
    // drawn over the rect left..right, top..bottom (screen pixels, far
    // beyond the screen when zoomed in): in picture pixels, fractions of a
    // pixel when zoomed in far; empty when the picture is off the screen.
    static QRectF PictureSource(const QSize& picture, int64_t left, int64_t top, int64_t right, int64_t bottom,
                                const QSize& screen);

    const QImage& picture() const { return snapshot_; }
    const QImage& grid() const { return grid_; }
    const rect<fixed>& frozenRect() const { return frozenRect_; }
    // The last composed frame (for tests).
    const QImage& lastComposed() const { return composed_; }

private:
    // The picture of a driver that draws into render targets: one frame
    // drawn into "temp_rt" (screen-sized), copied out; null without one.
    QImage drawnPicture();

    bool isometric_ = false;
    bool frozen_ = false;
    vxrender::MapCamera* camera_;
    vxr::IVideoDriver* driver_;
    vxrender::CSpaceManager* spaceManager_;
    IDrawContext* drawContext_;
    QImage grid_;
    QImage snapshot_;
    QImage composed_;
    rect<fixed> frozenRect_;
};

} // namespace vxe

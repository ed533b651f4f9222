/*
 * Lets an isometric view show a still picture in place of the live map while the camera moves.
 * Freezing takes the picture, hides the map, stops the space manager and keeps the ground
 * rectangle that was in view. Drawing projects that rectangle with the current camera, paints the
 * picture into it over a tiled grid and hands the result to the driver as a texture. Unfreezing
 * drops the picture and brings the map back. The isometric and frozen flags gate these steps, and
 * the camera, driver, space manager and draw context are held as plain pointers that must stay
 * valid.
 */
#include "mapscene/view_snapshot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "engine/driver/image.h"
#include "engine/driver/qt_image_loader.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/numbers/camera_view.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_render.h"
#include "mapscene/scene_context.h"
#include "maprender/map.h"
#include "maprender/space_manager.h"

namespace vxe {

namespace view_snapshot {
namespace {

// "isometric_view_grid.png": 64 x 64, 8-bit RGB; grey 222 with dotted lines
// of grey 194 (every second pixel) along rows and columns 0 and 32.
const unsigned char kGridPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x40,
    0x00, 0x00, 0x00, 0x40, 0x08, 0x02, 0x00, 0x00, 0x00, 0x25, 0x0b, 0xe6, 0x89, 0x00, 0x00, 0x00, 0x66, 0x49, 0x44, 0x41,
    0x54, 0x78, 0xda, 0xed, 0xd9, 0xa1, 0x0d, 0x00, 0x30, 0x08, 0x04, 0x40, 0xf6, 0x1f, 0x8b, 0x41, 0x7e, 0x96, 0x8a, 0xce,
    0x80, 0x20, 0xdc, 0x0b, 0x24, 0x09, 0xb9, 0x80, 0xa1, 0xba, 0x3b, 0xc9, 0xde, 0x5a, 0x59, 0x9e, 0xfa, 0x73, 0xcc, 0x65,
    0xba, 0x3f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00,
    0x01, 0x02, 0x04, 0x08, 0x10, 0xd8, 0x2b, 0xe0, 0x3f, 0x60, 0x07, 0x5c, 0x21, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
    0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x38, 0x24, 0xf0, 0x00, 0x80,
    0x69, 0x79, 0xb8, 0x0e, 0x0b, 0x53, 0xe2, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

} // namespace
} // namespace view_snapshot

// Camera view mode 1 counts as isometric. Without a camera or its view the flag is false, and
// freeze and draw then return before they touch the camera.
MapViewSnapshot::MapViewSnapshot(vxrender::MapCamera* camera, vxr::IVideoDriver* driver, vxrender::CSpaceManager* spaceManager,
                                 IDrawContext* drawContext)
    : isometric_(camera && camera->view && camera->view->mode == 1), camera_(camera), driver_(driver),
      spaceManager_(spaceManager), drawContext_(drawContext), grid_(GridImage())
{
}

// If the PNG cannot be decoded the result is a null image, and draw then leaves the grid out.
QImage MapViewSnapshot::GridImage()
{
    QImage grid;
    grid.loadFromData(view_snapshot::kGridPng, static_cast<int>(sizeof view_snapshot::kGridPng), "PNG");
    return grid.convertToFormat(QImage::Format_RGB32);
}

// A second call while frozen keeps the first picture. The view freezes even if no picture could be
// taken; draw then shows nothing.
void MapViewSnapshot::freeze()
{
    if (!isometric_ || frozen_)
        return;
    snapshot_ = QImage();
    if (auto* soft = dynamic_cast<vxrender::CSoftRender*>(driver_)) {
        if (vxr::CImage* frame = soft->frameImage()) {
            const auto& size = frame->dimension();
            // This image only wraps the locked frame, so the deep copy has to be made before the
            // pixels are unlocked.
            const QImage wrapped(static_cast<const uchar*>(frame->lockPixels()), static_cast<int>(size.Width),
                                 static_cast<int>(size.Height), static_cast<int>(frame->rowBytes()), QImage::Format_RGB32);
            snapshot_ = wrapped.copy();
            frame->unlockPixels();
        }
    } else {
        snapshot_ = drawnPicture();
    }
    // The map is hidden only after the picture is taken, since drawnPicture draws the scene once
    // more and needs it visible.
    if (spaceManager_) {
        spaceManager_->map()->setVisible(false);
        spaceManager_->setActive(false);
    }
    // The ground rectangle that the picture stands for; draw stretches the picture over its
    // projection.
    frozenRect_ = camera_->view->groundArea.bounds;
    frozen_ = true;
}

// For drivers other than the software renderer: draws one whole frame into a temporary texture of
// the screen's size and reads it back. Each failure leads to a null image.
QImage MapViewSnapshot::drawnPicture()
{
    if (!driver_)
        return QImage();
    const vxl::dimension2du size = driver_->screenSize();
    vxr::ITexture* target = driver_->addRenderTargetTexture(size, stringw(u"temp_rt"), vxr::PF_UNKNOWN);
    if (!target)
        return QImage();
    QImage picture;
    if (driver_->setTargetTexture(target, true, true, SColor32(0))) {
        if (drawContext_) {
            drawContext_->beginFrame();
            drawContext_->drawFrame();
            drawContext_->endFrame();
        }
        // Drawing goes back to the normal target before the texture is read.
        driver_->setTargetTexture(nullptr, false, false, SColor32(0));
        vxr::IImage* drawn = driver_->imageFromTexture(target, vxl::position2di(0, 0), target->texelSize());
        // A8R8G8B8 has the pixel layout of the Qt format used below. The image read from the
        // texture is released whether or not the conversion worked.
        vxr::IImage* image = drawn ? driver_->convertedImage(vxr::PF_A8R8G8B8, drawn) : nullptr;
        if (drawn)
            drawn->drop();
        if (image) {
            const auto& d = image->dimension();
            const QImage wrapped(static_cast<const uchar*>(image->lockPixels()), static_cast<int>(d.Width),
                                 static_cast<int>(d.Height), static_cast<int>(image->rowBytes()), QImage::Format_ARGB32);
            // Changing the format makes a new image with its own pixels, so the picture outlives
            // the unlock and the drop that follow.
            picture = wrapped.convertToFormat(QImage::Format_RGB32);
            image->unlockPixels();
            image->drop();
        }
    }
    driver_->dropTexture(target);
    return picture;
}

void MapViewSnapshot::unfreeze()
{
    if (!isometric_ || !frozen_)
        return;
    if (spaceManager_) {
        spaceManager_->map()->setVisible(true);
        spaceManager_->setActive(true);
    }
    snapshot_ = QImage();
    frozen_ = false;
}

void MapViewSnapshot::setIsometric(bool isometric)
{
    // Leaving the frozen state brings the map and its updates back: a view
    // switched out of isometric mode while frozen would stay blank.
    if (frozen_)
        unfreeze();
    // The flag may change only after unfreeze, which returns at once for a view that is not
    // isometric.
    isometric_ = isometric;
    frozen_ = false;
}

// Picks a tile size that stays moderate at each zoom and starts the grid off screen, in line with
// the projected corner p0. The ratio must be above 0.
void MapViewSnapshot::GridLayout(float ratio, float p0x, float p0y, float gridW, float gridH, float& scale, float& startX,
                                 float& startY, float& tileW, float& tileH)
{
    // Whole powers of 4 are taken out of the ratio: 0.1 gives n = 1 and scale 0.4, 8 gives n = -1
    // and scale 2. The scale so stays between a quarter and 4.
    const int n = static_cast<int>(std::log(1.0f / ratio) / std::log(4.0f));
    scale = ratio * std::pow(4.0f, static_cast<float>(n));
    tileW = gridW * scale;
    tileH = gridH * scale;
    // With p0x = 100 and tiles of 64 the start is 100 - 64 - 128 = -92, and the tiles at -28, 36
    // and 100 follow, so one begins at p0x. The start lies one to three tiles left of the screen
    // for either sign of p0x.
    startX = p0x - std::trunc(p0x / tileW) * tileW - 2.0f * tileW;
    startY = p0y - std::trunc(p0y / tileH) * tileH - 2.0f * tileH;
}

// Finds the part of the picture, in its own pixels, that falls on the screen. An 800 x 600 picture
// projected to -400..1200 by -300..900 on a screen of the same size has the factor 0.5, so the
// part starts at 200, 150 and measures 400 x 300. A rectangle that is empty or off screen gives an
// empty result.
QRectF MapViewSnapshot::PictureSource(const QSize& picture, int64_t left, int64_t top, int64_t right, int64_t bottom,
                                      const QSize& screen)
{
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(right, screen.width()), y1 = std::min<int64_t>(bottom, screen.height());
    if (right <= left || bottom <= top || x1 <= x0 || y1 <= y0 || picture.isEmpty())
        return QRectF();
    // The offsets and extents (below 2^32) are exact in doubles.
    const double sx = static_cast<double>(picture.width()) / static_cast<double>(right - left);
    const double sy = static_cast<double>(picture.height()) / static_cast<double>(bottom - top);
    return QRectF(static_cast<double>(x0 - left) * sx, static_cast<double>(y0 - top) * sy, static_cast<double>(x1 - x0) * sx,
                  static_cast<double>(y1 - y0) * sy);
}

void MapViewSnapshot::draw()
{
    if (!isometric_ || !frozen_ || snapshot_.isNull() || !driver_)
        return;
    const int width = static_cast<int>((camera_->viewport.maxX - camera_->viewport.minX).toInt());
    const int height = static_cast<int>((camera_->viewport.maxY - camera_->viewport.minY).toInt());
    if (width <= 0 || height <= 0)
        return;
    int32_t ax = 0, ay = 0, bx = 0, by = 0;
    camera_->transformPoint(ax, ay, vector3d<fixed>(frozenRect_.minX, frozenRect_.minY, fixed()));
    camera_->transformPoint(bx, by, vector3d<fixed>(frozenRect_.maxX, frozenRect_.maxY, fixed()));
    // Zoomed in far, the frozen rect projects to many times the screen:
    // its extent and the offsets into it are taken in 64 bits.
    const int64_t left = std::min(ax, bx), right = std::max(ax, bx), top = std::min(ay, by), bottom = std::max(ay, by);
    // The projected width in screen widths, with its sign: 1600 pixels on a screen of 800 give 2.
    // A zero or negative ratio leaves the grid out, as GridLayout takes its logarithm.
    const float ratio = static_cast<float>(static_cast<int64_t>(bx) - ax) / static_cast<float>(width);

    composed_ = QImage(width, height, QImage::Format_RGB32);
    composed_.fill(Qt::white);
    QPainter painter(&composed_);
    if (!grid_.isNull() && ratio > 0.0f) {
        float scale = 1, x0 = 0, y0 = 0, tileW = 0, tileH = 0;
        GridLayout(ratio, static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(grid_.width()),
                   static_cast<float>(grid_.height()), scale, x0, y0, tileW, tileH);
        // The tile is rounded to whole pixels while the steps stay fractional, so rounding does
        // not add up across the screen: scale 0.4 gives a tile of 26 pixels and steps of 25.6.
        const QImage tile = grid_.scaled(static_cast<int>(grid_.width() * scale + 0.5f),
                                         static_cast<int>(grid_.height() * scale + 0.5f));
        if (tileW >= 1.0f && tileH >= 1.0f && !tile.isNull())
            for (float x = x0; x < width; x += tileW)
                for (float y = y0; y < height; y += tileH)
                    painter.drawImage(QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))), tile);
    }
    // The picture, moved and scaled with the camera, clipped to the screen.
    const QRectF source = PictureSource(snapshot_.size(), left, top, right, bottom, QSize(width, height));
    // Once the picture has been moved off the screen only the grid remains.
    if (!source.isEmpty()) {
        const QRect clipped(static_cast<int>(std::max<int64_t>(left, 0)), static_cast<int>(std::max<int64_t>(top, 0)),
                            static_cast<int>(std::min<int64_t>(right, width) - std::max<int64_t>(left, 0)),
                            static_cast<int>(std::min<int64_t>(bottom, height) - std::max<int64_t>(top, 0)));
        // The part of the picture under the screen may be a fraction of a
        // pixel: it is drawn magnified from where it lies in the picture.
        painter.drawImage(QRectF(clipped), snapshot_, source);
    }
    // Painting has to end before the composed image is read.
    painter.end();

    vxr::IImage* image = vxr::ToEngineImage(composed_);
    if (!image)
        return;
    const stringw name(u"tmp_tex");
    // The driver's flag also applies to textures made elsewhere, so its former value is put back
    // after this one.
    const bool flag = driver_->creationFlag(64);
    driver_->setCreationFlag(64, true);
    vxr::ITexture* texture = driver_->addImageTexture(name, image);
    driver_->setCreationFlag(64, flag);
    image->drop();
    if (!texture)
        return;
    driver_->drawImage(texture, vector2d<int>(0, 0));
    // The texture lives for this one draw, so the next call can use the same name again.
    driver_->dropTexture(texture);
}

} // namespace vxe

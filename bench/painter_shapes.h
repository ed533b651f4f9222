#pragma once
// The raster painter's side of a map frame: a tile's areas (triangle fans,
// as closed polygons) and lines (polylines) in scene units, drawn through
// one transform onto a 32-bit image: areas without antialiasing, one-pixel
// lines with it, as the software renderer draws them.
//
// An area that is an axis-aligned rectangle is filled as a rectangle. The
// toolkit's raster engine spots such polygons itself, but then fills them
// by one of two paths chosen by the transform: under a uniform scale it
// rasterises each one as a thick line, at about half again the cost of a
// plain rectangle fill, which is what it does under any other scale. Filling
// them as rectangles gives the painter its cheaper path whatever the view.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <vector>

namespace bench_painter_shapes {

struct shape {
    QPolygonF points;
    bool fan;
    QColor colour;
    bool rect = false; // an area that is an axis-aligned rectangle
};

// Whether the polygon is an axis-aligned rectangle: four corners, or five
// with the first again at the end.
inline bool axisAlignedRect(const QPolygonF& p)
{
    if (p.size() == 5 && p[4] != p[0])
        return false;
    if (p.size() != 4 && p.size() != 5)
        return false;
    const bool across = p[0].x() == p[1].x() && p[1].y() == p[2].y() && p[2].x() == p[3].x() && p[3].y() == p[0].y();
    const bool along = p[0].y() == p[1].y() && p[1].x() == p[2].x() && p[2].y() == p[3].y() && p[3].x() == p[0].x();
    return across || along;
}

inline void markRects(std::vector<shape>& shapes)
{
    for (shape& s : shapes)
        s.rect = s.fan && axisAlignedRect(s.points);
}

inline void paint(QImage& image, const QTransform& toScreen, const std::vector<shape>& shapes)
{
    image.fill(0xFFFFFFFFu);
    QPainter p(&image);
    p.setTransform(toScreen);
    // The hint changes only between an area and a line.
    bool smooth = false;
    p.setRenderHint(QPainter::Antialiasing, smooth);
    for (const shape& s : shapes) {
        if (smooth != !s.fan) {
            smooth = !s.fan;
            p.setRenderHint(QPainter::Antialiasing, smooth);
        }
        if (s.rect) {
            p.fillRect(QRectF(s.points[0], s.points[2]).normalized(), s.colour);
        } else if (s.fan) {
            p.setPen(Qt::NoPen);
            p.setBrush(s.colour);
            p.drawPolygon(s.points);
        } else {
            p.setPen(QPen(s.colour, 0)); // one pixel wide, like the software lines
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(s.points);
        }
    }
}

} // namespace bench_painter_shapes

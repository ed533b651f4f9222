/*
 * Lays out a text along a polyline by walking it once, character by character. LayoutIndexed() and
 * LayoutStream() only turn indexed vertices into points in the shared scratch list and then call
 * Layout(), which measures each character and asks Walk for the next chord. Walk carries the
 * current point, the segment reached and the last step from one character to the next, so
 * characters must be processed in order. The results go into two parallel lists that NextGlyph()
 * reads back through cursors, which Rewind() resets.
 */
#include "engine/driver/text_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/numbers/softfloat.h"
#include "engine/softrender/render_streams.h"

namespace NVPolyText {

namespace {

// Steps of a walk taken after its analytic start before it gives up; a
// walk that starts where the chord can first be long enough hits within a
// few steps unless the coordinates are too large for whole steps.
constexpr int walkGuard = 64;

bool finitePoint(const LPathPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

// Takes the angle in the first quadrant from absolute values and then places it by the signs. (1,
// 1) gives 45, then -45, then 315; (-1, -1) gives 135. With dx zero the quotient is infinite and
// the arctangent is 90 degrees.
double directionAngle(double dx, double dy)
{
    if (dx == 0.0 && dy == 0.0)
        return 0.0;
    const double a = std::atan(std::fabs(dy) / std::fabs(dx)) * 57.29577951308232;
    double r;
    if (dy >= 0.0)
        r = dx >= 0.0 ? -a : a - 180.0;
    else
        r = dx < 0.0 ? 180.0 - a : a;
    if (r < 0.0)
        r += 360.0;
    // Truncation comes after the wrap, so -0.5 becomes 359.5 and then 359; truncating first would
    // give 0.
    r = std::trunc(r);
    return std::isfinite(r) ? r : 0.0;
}

// The state of one layout's walk along the points.
struct LTextPath::Walk {
    // The points are held by reference and must outlive the walk; the list must not be empty,
    // because front() is read here.
    explicit Walk(const std::vector<LPathPoint>& p) : points(p), cur(p.front()) {}

    // Walks from c along the line through p in whole steps of its major
    // axis (y when alongY) and finds the first point v, relative to the
    // current point, with |v|^2 >= l2. A bounded walk gives up when its step
    // counter reaches l. Steps that cannot reach that far are skipped at
    // once: c lies within the chord length of the current point, so the
    // squared distance along the line is a convex quadratic that is below l2
    // from step 0 up to its larger root.
    bool walk(const LPathPoint& c, const LPathPoint& p, bool alongY, double l, double l2, bool bounded, double& vx,
              double& vy) const
    {
        // The caller picks an axis along which c and p differ, since the slope k divides by that
        // difference. From (0, 0) to (10, 5) along x, s is 1, k is 0.5 and each step moves by (1,
        // 0.5).
        const double ex = p.x - c.x, ey = p.y - c.y;
        double s, k, ux, uy;
        if (alongY) {
            s = p.y > c.y ? 1.0 : -1.0;
            k = ex / ey;
            ux = s * k;
            uy = s;
        } else {
            s = p.x > c.x ? 1.0 : -1.0;
            k = ey / ex;
            ux = s;
            uy = s * k;
        }
        // With w the offset of c from the current point and u one step, |w + j*u|^2 = l2 is a
        // quadratic in j; disc is a quarter of its discriminant and root its larger solution.
        const double wx = c.x - cur.x, wy = c.y - cur.y;
        const double uu = ux * ux + uy * uy, wu = wx * ux + wy * uy, ww = wx * wx + wy * wy;
        const double disc = wu * wu - uu * (ww - l2);
        double j = 1.0;
        if (disc > 0.0 && uu > 0.0) {
            const double root = (-wu + std::sqrt(disc)) / uu;
            // Starting two steps below the rounded root leaves room for rounding errors and keeps
            // j at 1 or more. For a chord of 10 on a horizontal line from c, the root is 10, so
            // steps 8, 9 and 10 are tried and 10 hits.
            if (root > 3.0)
                j = std::floor(root) - 2.0;
        }
        // t is the number of steps before the one being tested, so a bounded walk with l = 10 may
        // test step 10 but not step 11.
        double t = j - 1.0;
        double major = (alongY ? c.y : c.x) + s * j;
        for (int guard = 0; guard < walkGuard; ++guard) {
            if (bounded && !(t < l))
                return false;
            double x, y;
            if (alongY) {
                // The minor coordinate is computed afresh from the major one at each step, so
                // rounding errors do not add up along the walk.
                y = major;
                x = (y - c.y) * k + c.x;
            } else {
                x = major;
                y = (x - c.x) * k + c.y;
            }
            vx = x - cur.x;
            vy = y - cur.y;
            // Only whole steps are tested, so a chord can be longer than asked: 10.5 on a
            // horizontal line from c ends at 11.
            if (vx * vx + vy * vy >= l2)
                return true;
            t += 1.0;
            major += s;
        }
        return false;
    }

    // Finds the chord of the next character.
    void search(float advance)
    {
        const double l = advance;
        const double l2 = static_cast<double>(advance * advance);
        const size_t n = points.size();
        // c is where the stretch under test begins: first the current point, later a vertex
        // already passed. index names the vertex that ends the stretch.
        LPathPoint c = cur;
        size_t index = segment;
        bool provisional = false;
        while (index < n) {
            const LPathPoint& p = points[index];
            const double dx = p.x - cur.x, dy = p.y - cur.y;
            const double ex = p.x - c.x, ey = p.y - c.y;
            const bool zeroLength = ex == 0.0 && ey == 0.0;
            // The end vertex is at least a chord length away, so the chord may end on this
            // stretch.
            if (dx * dx + dy * dy >= l2) {
                double vx, vy;
                if (!zeroLength && walk(c, p, !(std::fabs(ex) > std::fabs(ey)), l, l2, true, vx, vy)) {
                    // The segment is kept, not advanced, because the next character may start and
                    // end on the same one.
                    segment = index;
                    stepX = vx;
                    stepY = vy;
                    offsetX = offsetY = 0.0;
                    lastAdvance = advance;
                    angle = directionAngle(vx, vy);
                    return;
                }
                ++index;
                continue;
            }
            if (!zeroLength) {
                double vx = 0.0, vy = 0.0;
                bool walked = false;
                // The vertex is too near, so the line through it is extended to get a chord in
                // case the path ends here. A chord found on a later segment replaces this one.
                if (std::fabs(ex) > std::fabs(ey) && std::fabs(dx) > 1e-10)
                    walked = walk(c, p, false, l, l2, false, vx, vy);
                else if (std::fabs(dy) > 1e-10 && ey != 0.0)
                    walked = walk(c, p, true, l, l2, false, vx, vy);
                if (walked) {
                    stepX = vx;
                    stepY = vy;
                    previousAngle = directionAngle(vx, vy);
                    provisional = true;
                }
            }
            c = p;
            ++index;
        }
        // Out of path: straight on along the last chord, with this advance.
        segment = n;
        angle = previousAngle;
        double ax = offsetX + stepX, ay = offsetY + stepY;
        // A provisional point beyond the last vertex was found for this very
        // advance and is not scaled again.
        if (std::fabs(lastAdvance) < 1e-10 || provisional)
            lastAdvance = advance;
        const double ratio = static_cast<double>(advance) / static_cast<double>(lastAdvance);
        ax *= ratio;
        ay *= ratio;
        lastAdvance = advance;
        stepX = ax;
        stepY = ay;
    }

    const std::vector<LPathPoint>& points;
    LPathPoint cur;
    // Index of the vertex that ends the current segment, hence 1 at the start. A path of one point
    // is used up at once, and its step stays zero.
    size_t segment = 1;
    float lastAdvance = 0.0f;
    double stepX = 0.0, stepY = 0.0;
    double offsetX = 0.0, offsetY = 0.0;
    double angle = 0.0, previousAngle = 0.0;
};

LTextPath* LTextPath::Create() { return new (std::nothrow) LTextPath(); }

void LTextPath::Rewind()
{
    placementCursor_ = 0;
    countCursor_ = 0;
    startIndex_ = 0;
}

bool LTextPath::NextGlyph(float& x, float& y, float& angle, uint32_t& start, int32_t& count)
{
    // At the end the output arguments are left untouched.
    if (placementCursor_ >= placements_.size() || countCursor_ >= counts_.size())
        return false;
    const Placement& p = placements_[placementCursor_];
    x = p.x;
    y = p.y;
    angle = p.angle;
    start = startIndex_;
    count = counts_[countCursor_];
    startIndex_ += static_cast<uint32_t>(count);
    ++placementCursor_;
    ++countCursor_;
    return true;
}

bool LTextPath::Layout(const char16_t* text, std::vector<LPathPoint>& points, LDrawStyle& style, bool reverseCheck,
                       uint8_t /*flag*/)
{
    Rewind();
    placements_.clear();
    counts_.clear();
    if (points.empty() || !std::all_of(points.begin(), points.end(), finitePoint))
        return false;
    size_t length = 0;
    if (text)
        while (text[length])
            ++length;

    if (reverseCheck) {
        const LPathPoint& first = points.front();
        const LPathPoint& last = points.back();
        // Only the two end points decide, not the bends between them. A path from (10, 0) to (0,
        // 0) is turned; with equal x it is turned when the first y is the smaller.
        if (first.x > last.x || (first.x == last.x && first.y < last.y))
            std::reverse(points.begin(), points.end());
    }

    // Built after the reversal, because the walk copies its starting point from the front of the
    // list.
    Walk w(points);
    for (size_t i = 0; i < length; ++i) {
        float width = 0.0f, height = 0.0f;
        style.Measure(text + i, 1, width, height);
        if (!std::isfinite(width))
            width = 0.0f;
        // One unit of spacing is added, so a width of 7 asks for a chord of 8. A width that is not
        // finite counts as 0 and still moves on by 1.
        const float advance = width + 1.0f;
        w.search(advance);
        w.previousAngle = w.angle;
        // The placement is stored before the current point moves, so it holds the start of the
        // chord.
        placements_.push_back({static_cast<float>(w.cur.x + w.offsetX), static_cast<float>(w.cur.y + w.offsetY), advance, height,
                               static_cast<float>(w.angle)});
        counts_.push_back(1);
        w.cur.x += w.offsetX + w.stepX;
        w.cur.y += w.offsetY + w.stepY;
    }
    return true;
}

bool LTextPath::LayoutIndexed(const char16_t* text, const LVertexArray& vertices, const LIndexList& indices, bool reverseOrder,
                              LDrawStyle& style, bool reverseCheck, uint8_t flag, double scale)
{
    if (indices.count == 0 || !indices.indices || !vertices.data)
        return false;
    scratch_.clear();
    scratch_.reserve(indices.count);
    for (uint32_t k = 0; k < indices.count; ++k) {
        const uint32_t index = indices.indices[reverseOrder ? indices.count - 1 - k : k];
        if (index >= vertices.count)
            return false;
        int32_t xy[2];
        // Copied byte by byte because the stride need not keep the integers aligned.
        std::memcpy(xy, static_cast<const uint8_t*>(vertices.data) + static_cast<size_t>(index) * vertices.stride, sizeof xy);
        scratch_.push_back({xy[0] * scale, xy[1] * scale});
    }
    return Layout(text, scratch_, style, reverseCheck, flag);
}

bool LTextPath::LayoutStream(const std::u16string& text, const vxe::vxrender::SVertexStream& vertices, const LIndexList& indices,
                             bool reverseOrder, LDrawStyle& style, bool reverseCheck, uint8_t flag, float scale)
{
    if (indices.count == 0 || !indices.indices || !vertices.data || vertices.count <= 0)
        return false;
    // Scaling is done in fixed point, unlike the double arithmetic of LayoutIndexed(). A raw
    // 131072 is 2.0 in 16.16, and with a scale of 1.5 the point lies at 3.0.
    const vxe::fixed factor = vxe::fixed::fromFixed16(vxmath::softfloat::floatToFixed16(scale));
    scratch_.clear();
    scratch_.reserve(indices.count);
    for (uint32_t k = 0; k < indices.count; ++k) {
        const uint32_t index = indices.indices[reverseOrder ? indices.count - 1 - k : k];
        if (index >= static_cast<uint32_t>(vertices.count))
            return false;
        int32_t xy[2];
        std::memcpy(xy, vertices.data + static_cast<size_t>(index) * vertices.stride, sizeof xy);
        const LPathPoint p{static_cast<double>((vxe::fixed::fromFixed16(xy[0]) * factor).toFloat()),
                           static_cast<double>((vxe::fixed::fromFixed16(xy[1]) * factor).toFloat())};
        // Compared after scaling and only with the last point kept: distinct vertices that scale
        // to one point collapse, while a path that returns to an earlier point keeps it.
        if (!scratch_.empty() && scratch_.back().x == p.x && scratch_.back().y == p.y)
            continue;
        scratch_.push_back(p);
    }
    return Layout(text.c_str(), scratch_, style, reverseCheck, flag);
}

} // namespace NVPolyText

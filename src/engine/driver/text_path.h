#pragma once
// Text along polylines: the characters of a label are placed one by one
// along a polyline (a street name following its street). For each character
// the walk finds a chord of the polyline as long as the character's advance,
// puts the character at the chord's start and turns it by the chord's
// direction. Characters that do not fit continue on the straight extension
// of the last chord. The path knows no fonts: it measures characters through
// a draw style. All geometry is double precision.
#include <cstdint>
#include <string>
#include <vector>

namespace vxe {
namespace vxrender {
class SVertexStream;
}
} // namespace vxe

namespace NVPolyText {

// Measures text in a font and size.
class LDrawStyle {
public:
    virtual ~LDrawStyle() = default;
    // Width and height of the first `count` characters of `text`.
    virtual void Measure(const char16_t* text, uint32_t count, float& width, float& height) = 0;
};

struct LPathPoint {
    double x = 0.0, y = 0.0;
};

// Vertices that begin with two signed 32-bit integers x and y, `stride`
// bytes apart; `count` vertices can be addressed.
struct LVertexArray {
    const void* data = nullptr;
    uint32_t stride = 0;
    uint32_t count = 0;
};

struct LIndexList {
    const uint32_t* indices = nullptr;
    uint32_t count = 0;
};

class LTextPath {
public:
    struct Placement {
        float x, y;    // the character's origin
        float advance; // the chord length used
        float height;  // as measured
        float angle;   // degrees, a whole number from 0 to 359
    };

    // An empty path; null when memory runs out.
    static LTextPath* Create();
    virtual ~LTextPath() = default;

    // Places every character of the zero-terminated text along the points
    // (at least one). With reverseCheck the points are first reversed in
    // place when the path runs from right to left (or straight up the
    // screen), so the text always reads left to right. False, with nothing
    // placed, for an empty point list or a point that is not finite.
    bool Layout(const char16_t* text, std::vector<LPathPoint>& points, LDrawStyle& style, bool reverseCheck, uint8_t flag);

    // The points are (x * scale, y * scale) of the indexed vertices, in list
    // order or reversed. False, with the previous placements kept, for an
    // empty index list or an index beyond the vertices.
    bool LayoutIndexed(const char16_t* text, const LVertexArray& vertices, const LIndexList& indices, bool reverseOrder,
                       LDrawStyle& style, bool reverseCheck, uint8_t flag, double scale);

    // The same over a vertex stream of 16.16 positions, multiplied by the
    // scale in engine numbers; consecutive equal points collapse into one.
    bool LayoutStream(const std::u16string& text, const vxe::vxrender::SVertexStream& vertices, const LIndexList& indices,
                      bool reverseOrder, LDrawStyle& style, bool reverseCheck, uint8_t flag, float scale);

    void Rewind();
    // The next placement and the characters it stands for (from `start`,
    // `count` of them); false at the end.
    bool NextGlyph(float& x, float& y, float& angle, uint32_t& start, int32_t& count);

    const std::vector<Placement>& placements() const { return placements_; }

protected:
    LTextPath() = default;

private:
    struct Walk;

    std::vector<Placement> placements_;
    size_t placementCursor_ = 0;
    std::vector<int32_t> counts_;
    size_t countCursor_ = 0;
    uint32_t startIndex_ = 0;
    std::vector<LPathPoint> scratch_;
};

// Direction angle of (dx, dy): the angle of (dx, -dy) from the positive x
// axis in whole degrees from 0 to 359 (counter-clockwise on a screen whose y
// grows downwards); 0 for a zero vector.
double directionAngle(double dx, double dy);

} // namespace NVPolyText

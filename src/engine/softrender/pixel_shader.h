#pragma once
// The pixel shaders: flat fills, blends and anti-aliased lines into a 32-bit
// frame (CSoftPixelShader), and textured fills with bilinear filtering in
// affine or perspective-correct mode (CSoftTexPixelShader). Everything is
// 16.16 integer arithmetic; every division goes through the reciprocal.
// Every write is limited to the scissor rectangle inside the frame.
#include <cstdint>

#include "engine/driver/pixel_formulas.h"
#include "engine/softrender/line_walk.h"
#include "engine/softrender/vertex_stage.h"

namespace vxe {
namespace vxrender {

// Pixel-level helpers, exact per channel.
// Each of R, G and B becomes D + (((S - D) * a) >> 8) (rounded towards minus
// infinity); alpha becomes 0xFF.
inline uint32_t lerpBlend(uint32_t d, uint32_t s, uint32_t a) { return pixelspan::formula::lerp(d, s, a); }
// Each of the four channels (T * C) >> 8.
inline uint32_t modulate(uint32_t t, uint32_t c) { return pixelspan::formula::modulate(t, c); }

class CSoftPixelShader {
public:
    explicit CSoftPixelShader(bool depth);
    virtual ~CSoftPixelShader();
    CSoftPixelShader(const CSoftPixelShader&) = delete;
    CSoftPixelShader& operator=(const CSoftPixelShader&) = delete;

    virtual void setTexture(const uint32_t* /*texels*/, uint32_t /*width*/, uint32_t /*height*/) {}
    virtual void setTexCoords(const void* /*stream*/, uint32_t /*stride*/) {}
    virtual void setTexCoordsOnce(const void* /*stream*/, uint32_t /*stride*/) {}
    virtual void setPerspective(uint32_t /*flag*/) {}
    virtual void drawPoint(const SScreenVertex* v, uint32_t i);
    virtual void drawLine(const SScreenVertex* v, uint32_t a, uint32_t b);
    virtual void drawTriangle(const SScreenVertex* v, uint32_t a, uint32_t b, uint32_t c);
    void drawFirstTriangle(const SScreenVertex* v) { drawTriangle(v, 0, 1, 2); }
    virtual void drawPolygon(const SScreenVertex* v, uint32_t first, uint32_t count);
    virtual void drawIndexedPolygon(const SScreenVertex* v, const uint32_t* indices, uint32_t count);

    // Binds the frame; the scissor becomes the whole frame.
    void setTarget(uint32_t* frame, uint32_t width, uint32_t height);
    // Limits drawing to the rectangle (x0, y0)-(x1, y1), clipped to the frame.
    void setScissor(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void clear(uint32_t colour, bool clearFrame, bool clearDepth);
    void setColor(uint32_t colour);

    uint32_t color() const { return colour_; }
    uint32_t fillColor() const { return fill_; }
    bool hasDepthBuffer() const { return depthStore_ != nullptr; }
    // The depth buffer, null without one. A clear only marks it: the words
    // are written when the buffer is first asked for after the clear, so a
    // frame that tests no depth writes none.
    uint32_t* depthBuffer()
    {
        if (depthPending_)
            clearDepthNow();
        return depthStore_;
    }
    uint8_t depthTest = 0;

protected:
    void storeOrBlend(uint32_t* p) const
    {
        if (alpha_ == 255)
            *p = fill_;
        else
            *p = blendFill(*p);
    }
    uint32_t blendFill(uint32_t d) const { return pixelspan::formula::blendFill(d, fill_, inverseAlpha_); }
    bool inScissor(int32_t col, int32_t row) const { return col >= cx0_ && col < cx1_ && row >= cy0_ && row < cy1_; }
    void fillFlat(const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b);
    // Depth is in use for a primitive when the shader has a depth buffer and
    // the vertex stage asked for the test.
    bool depthInUse() const { return depthStore_ != nullptr && depthTest != 0; }
    // The depth-tested forms (depth_fills.cpp): a fragment passes when its
    // depth is at most the stored one (unsigned) and then stores its depth.
    void pointDepth(const SScreenVertex& v);
    // Walks a line from its first step's depth on, `colourAt` giving each
    // step's colour (the textured shader's texel); each pixel of a step's
    // pair is tested on its own.
    template <class ColourAt>
    void lineDepth(LineWalk walk, int32_t depth, int32_t depthStep, ColourAt&& colourAt);
    void lineFlatDepth(const SScreenVertex* v, uint32_t a, uint32_t b);
    void fillFlatDepth(const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b);
    // The line's current pixel pair: the near pixel and the one before it
    // across the minor axis, with the walk's fraction of the colour's alpha
    // split between them.
    struct LinePair {
        int32_t nearCol, nearRow, farCol, farRow;
        uint32_t nearWeight, farWeight;
    };
    static LinePair linePair(const LineWalk& w, uint32_t colour)
    {
        LinePair p;
        const uint32_t A = colour >> 24;
        const uint32_t weight = (A * static_cast<uint32_t>(w.f)) >> 16;
        p.nearWeight = w.grows ? weight : A - weight;
        p.farWeight = A - p.nearWeight;
        if (w.xMajor) {
            p.nearCol = p.farCol = w.major;
            p.nearRow = w.minor;
            p.farRow = w.minor - 1;
        } else {
            p.nearRow = p.farRow = w.major;
            p.nearCol = w.minor;
            p.farCol = w.minor - 1;
        }
        return p;
    }
    // One step along the line.
    static void advanceLine(LineWalk& w)
    {
        // Without a branch: the carry comes as often as the slope says,
        // which no branch predictor follows.
        w.f += w.s;
        const int32_t carry = w.f >= 0x10000 ? 1 : 0;
        w.f -= carry << 16;
        w.minor += w.minorStep & -carry;
        w.major += w.majorStep;
    }
    // Blends `colour` into the line's current pixel pair and moves the walk
    // one step along the line.
    void plotLineStep(LineWalk& w, uint32_t colour);
    // Whether every pixel pair of the walk lies inside the scissor.
    bool lineInsideScissor(const LineWalk& w) const;
    // Sorts three indices by y (stable for equal y).
    static void sortByY(const SScreenVertex* v, uint32_t& a, uint32_t& b, uint32_t& c);

    uint32_t* frame_ = nullptr;
    uint32_t width_ = 0, height_ = 0, pixelCount_ = 0;
    uint8_t depthFlag_ = 0;
    uint32_t fill_ = 0xFF000000u, inverseAlpha_ = 0, alpha_ = 255, colour_ = 0xFF000000u;
    int32_t cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;

private:
    void clearDepthNow();
    // The colour set before the current one, with its words (black at first,
    // whose words are the initial ones).
    uint32_t spareColour_ = 0xFF000000u, spareFill_ = 0xFF000000u, spareInverseAlpha_ = 0, spareAlpha_ = 255;
    uint32_t* depthStore_ = nullptr;
    bool depthPending_ = false;
};

class CSoftTexPixelShader : public CSoftPixelShader {
public:
    explicit CSoftTexPixelShader(bool depth);

    void setTexture(const uint32_t* texels, uint32_t width, uint32_t height) override;
    void setTexCoords(const void* stream, uint32_t stride) override;
    void setTexCoordsOnce(const void* stream, uint32_t stride) override;
    void setPerspective(uint32_t flag) override { perspective_ = flag; }
    void drawPoint(const SScreenVertex* v, uint32_t i) override;
    void drawLine(const SScreenVertex* v, uint32_t a, uint32_t b) override;
    void drawTriangle(const SScreenVertex* v, uint32_t a, uint32_t b, uint32_t c) override;
    void drawPolygon(const SScreenVertex* v, uint32_t first, uint32_t count) override;
    void drawIndexedPolygon(const SScreenVertex* v, const uint32_t* indices, uint32_t count) override;

    // The bilinear sample at texel-space (u, v); 0xFFFFFFFF without texels.
    uint32_t sampleBilinear(int32_t u, int32_t v) const;
    uint32_t sampleNearest(int32_t u, int32_t v) const;
    // Texel-space coordinates of a stream pair.
    int32_t texelU(int32_t u) const;
    int32_t texelV(int32_t v) const;

private:
    struct Tri;
    void readCoords(uint32_t index, const SScreenVertex& sv, int32_t& tu, int32_t& tv) const;
    void triangle(const SScreenVertex* v, uint32_t a, uint32_t b, uint32_t c);
    void fillTex(const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b, const int32_t uv[6]);
    void fillTexDepth(const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b, const int32_t uv[6]);
    void lineTexDepth(const SScreenVertex* v, uint32_t a, uint32_t b);
    void endDraw()
    {
        once_ = nullptr;
        onceStride_ = 0;
    }

    const uint8_t* coords_ = nullptr;
    const uint32_t* texels_ = nullptr;
    const uint8_t* once_ = nullptr;
    uint32_t perspective_ = 0;
    uint32_t texWidth_ = 0, texHeight_ = 0;
    uint32_t coordStride_ = 0, onceStride_ = 0;
    int32_t biasU_ = 64, biasV_ = 64;
    int32_t scaleU_ = 0, scaleV_ = 0;
    int32_t vertexUV_[6] = {};
};

} // namespace vxrender
} // namespace vxe

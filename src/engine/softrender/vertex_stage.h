#pragma once
// The fixed-point vertex stage: the process-wide 16.16 transform, the loops
// that transform vertices, divide by w and map them to the screen, and the
// common base of the two vertex shaders with its per-vertex arrays.
#include <cstdint>

namespace vxe {
namespace vxrender {

class CSoftPixelShader;

// The vertex shaders' work record: source x, y, z, w and transformed
// x, y, z, w (16.16; transformed depth in 8.24 where the loops say so).
struct SSoftVertex {
    int32_t sx, sy, sz, sw;
    int32_t x, y, z, w;
};

// What the pixel shaders receive: x and y in 16.16 pixels from the top-left
// corner, depth z/w + 1.0 in 8.24, q = 1/w in 16.16 (1.0 from the Lite shader).
struct SScreenVertex {
    int32_t x, y, z, q;
};

// The process-wide 16.16 transform, loaded on every transform change.
struct SFixedTransform {
    int32_t reciprocalM15 = 0;
    uint8_t affine2D = 0;
    int32_t w2[3] = {}, x2[3] = {}, y2[3] = {}, z2[3] = {};
    int32_t w3[4] = {}, x3[4] = {}, y3[4] = {}, z3[4] = {};
};
SFixedTransform& fixedTransform();

// Viewport factors sx, ox, sy, oy of a pixel rectangle.
struct SViewportFactors {
    int32_t sx = 0, ox = 0, sy = 0, oy = 0;
};
SViewportFactors viewportFactors(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// ---- the loops (n >= 1)
void copyPositions2(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* out);
void copyPositions3(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* out);
void transform2DNoDivide(SSoftVertex* v, uint32_t n);
void transform2DConstW(SSoftVertex* v, uint32_t n);
void transform2DPerspective(SSoftVertex* v, uint32_t n);
void transform3DNoDivide(SSoftVertex* v, uint32_t n);
void transform3DPerspective(SSoftVertex* v, uint32_t n);
void transform2DHomogeneous(SSoftVertex* v, uint32_t n);
void transform3DHomogeneous(SSoftVertex* v, uint32_t n);
void viewportClip2(const SSoftVertex* v, uint32_t n, const SViewportFactors& f, SScreenVertex* out, uint8_t* inside);
void viewportClip3(const SSoftVertex* v, uint32_t n, const SViewportFactors& f, SScreenVertex* out, uint8_t* inside);
void viewportClipHomogeneous(const SSoftVertex* v, uint32_t n, const SViewportFactors& f, SScreenVertex* out, uint8_t* inside);
// copyPositions2/3, the homogeneous transform and viewportClipHomogeneous
// in one pass (on vectors where the processor has them; the same words
// either way). reciprocalMemo holds a w and its reciprocal between calls
// (start it at {0x10000, 0x10000}).
void transformClipHomogeneous(const uint8_t* data, uint32_t stride, uint32_t n, bool twoD, SSoftVertex* v,
                              const SViewportFactors& f, SScreenVertex* out, uint8_t* inside, int32_t reciprocalMemo[2]);
// copyPositions2, transform2DConstW and viewportClip2 in one vector pass
// (the same words); false, and nothing done, where the processor lacks the
// vectors.
bool copyTransform2DConstWClip(const uint8_t* data, uint32_t stride, uint32_t n, SSoftVertex* v, const SViewportFactors& f,
                               SScreenVertex* out, uint8_t* inside);
// In place over records of four words (x, y, z, w).
void viewportTransform2(SScreenVertex* r, uint32_t n, const SViewportFactors& f);
void viewportTransform3(SScreenVertex* r, uint32_t n, const SViewportFactors& f);
void viewportTransform4(SScreenVertex* r, uint32_t n, const SViewportFactors& f);
void perspectiveDivide(SScreenVertex* r, uint32_t n);
void fillWords(uint32_t value, uint32_t* out, uint32_t count);

// Loads sixteen 16.16 matrix elements (column-major) into the transform.
void loadFixedTransform(const int32_t m[16]);

class CSoftVertexShader {
public:
    // Vertex counts above this are refused by setVertices (nothing drawn).
    static constexpr uint32_t maxVertices = 1u << 22;

    CSoftVertexShader();
    virtual ~CSoftVertexShader();
    CSoftVertexShader(const CSoftVertexShader&) = delete;
    CSoftVertexShader& operator=(const CSoftVertexShader&) = delete;

    // Whole-pixel screen position of vertex i.
    virtual void projectVertex(uint32_t i, int32_t out[2]) = 0;
    virtual void transformVertices(uint32_t count, uint32_t stride) = 0;
    // Copies and transforms in one step where the shader can (true), else
    // setVertices copies and calls transformVertices.
    virtual bool copyTransformed(const uint8_t*, uint32_t, uint32_t) { return false; }

    void resetVertices();
    void setTexCoordBinding(const void* pointer, uint32_t stride);
    // Copies and transforms count vertices. Counts that cannot be held leave
    // the previous capacity and no transformed vertices.
    void setVertices(const void* data, uint32_t stride, uint32_t count, bool twoD);
    void setViewport(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void setPixelShader(CSoftPixelShader* shader) { pixelShader_ = shader; }
    CSoftPixelShader* pixelShader() const { return pixelShader_; }
    void setVertexMode(uint32_t mode) { vertexMode_ = mode; }
    uint32_t vertexMode() const { return vertexMode_; }
    uint32_t capacity() const { return capacity_; }
    // Vertices transformed by the last setVertices (0 when none).
    uint32_t vertexCount() const { return vertexCount_; }
    const SViewportFactors& viewport() const { return factors_; }
    const SSoftVertex* workVertices() const { return work_; }
    const SScreenVertex* screenVertices() const { return screen_; }
    const uint8_t* insideFlags() const { return inside_; }
    bool isInput2D() const { return input2D_ != 0; }

protected:
    SViewportFactors factors_;
    CSoftPixelShader* pixelShader_ = nullptr;
    SSoftVertex* work_ = nullptr;
    uint8_t* inside_ = nullptr;
    SScreenVertex* screen_ = nullptr;
    const uint8_t* texCoords_ = nullptr;
    uint32_t texStride_ = 0;
    uint32_t vertexMode_ = 0;
    uint32_t capacity_ = 0;
    uint32_t cullMode_ = 1;
    uint32_t input2D_ = 0;
    uint32_t vertexCount_ = 0;
};

} // namespace vxrender
} // namespace vxe

// libFuzzer target: arbitrary bytes read as a glyph file (both glyph
// readers), as a bitmap font descriptor (measured and drawn as labels), and
// as a polyline with character widths laid out as text along the path.
// Crashes, sanitizer reports, hangs and large allocations are findings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/driver/bitmap_font.h"
#include "engine/driver/glyph_file.h"
#include "engine/driver/text_path.h"
#include "engine/foundation/files.h"
#include "maprender/text_fonts.h"

namespace {

class ByteStyle : public NVPolyText::LDrawStyle {
public:
    ByteStyle(const float* widths, size_t count) : widths_(widths), count_(count) {}
    void Measure(const char16_t* text, uint32_t, float& width, float& height) override
    {
        width = count_ ? widths_[static_cast<size_t>(text[0]) % count_] : 5.0f;
        height = 10.0f;
    }

private:
    const float* widths_;
    size_t count_;
};

void layoutPath(const std::uint8_t* data, std::size_t size)
{
    // Up to 8 character widths, then (x, y) pairs of floats.
    const size_t widthCount = size > 0 ? data[0] % 9 : 0;
    std::vector<float> widths(widthCount);
    size_t at = 1;
    for (float& w : widths) {
        if (at + 4 > size)
            return;
        std::memcpy(&w, data + at, 4);
        at += 4;
    }
    std::vector<NVPolyText::LPathPoint> points;
    while (at + 8 <= size && points.size() < 256) {
        float xy[2];
        std::memcpy(xy, data + at, 8);
        points.push_back({xy[0], xy[1]});
        at += 8;
    }
    std::unique_ptr<NVPolyText::LTextPath> path(NVPolyText::LTextPath::Create());
    ByteStyle style(widths.data(), widths.size());
    path->Layout(u"Lenin Avenue 12", points, style, (size & 1) != 0, 1);
    path->Rewind();
    float x, y, angle;
    uint32_t start;
    int32_t count;
    while (path->NextGlyph(x, y, angle, start, count)) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    vxe::vxl::IReadFile* file =
        vxe::vxl::openMemoryFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), vxe::stringw(u"fuzz"), false);

    std::array<std::uint8_t, vxe::vxr::glyphHeaderSize> header;
    std::map<std::uint16_t, vxe::vxr::S3DGlyph> glyphs;
    vxe::vxr::read3DGlyphs(file, header, glyphs);
    vxe::vxrender::CVectorFont vectorFont(file);
    vxe::vector2d<float> size2;
    vectorFont.measureText(size2, u"Ab Жд\n1");
    for (const auto& entry : vectorFont.glyphs()) {
        std::shared_ptr<vxe::vxrender::ILetter> letter;
        vectorFont.makeLetter(letter, entry.first);
    }

    file->seek(0);
    vxe::vxr::SBitmapFontMetrics metrics;
    vxe::vxr::readFontDescriptor(file, false, metrics);
    std::int64_t w, h;
    vxe::vxr::measureBitmapText<std::int64_t>(metrics, u"ab -\r\nЖ\r", 100, w, h);
    file->seek(0);
    vxe::vxrender::CTextureFont textureFont(file, nullptr);
    textureFont.measureText(size2, u"ab -\r\nЖ\r");

    file->drop();
    layoutPath(data, size);
    return 0;
}

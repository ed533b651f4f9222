// Writes the seed corpus of the font fuzzer: glyph files with 8-bit and
// 16-bit codes, a bitmap font descriptor and a few polylines.
#include "seed_file.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/bitmap_font_writer.h"
#include "fixtures/glyph_file_writer.h"

namespace {

// Writes glyph files, a font descriptor and polylines as seeds, and exits with 1 if a write
// failed. The helper packs a polyline as one byte with the number of widths, then the widths, then
// the coordinates, as raw four-byte floats in the byte order of the machine. The count byte holds
// at most 255 widths.
std::string polyline(const std::vector<float>& widths, const std::vector<float>& xy)
{
    std::string out(1, static_cast<char>(widths.size()));
    for (float f : widths)
        out.append(reinterpret_cast<const char*>(&f), 4);
    for (float f : xy)
        out.append(reinterpret_cast<const char*>(&f), 4);
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    namespace g = fixtures::glyphs;
    bool ok = fuzzseeds::WriteSeed(folder, "latin.glf", g::write(g::latinCyrillicFont(false)));
    // Ж is U+0416, which does not fit in eight bits, so this font needs the wide codes.
    g::GlyphFile small;
    small.wideCodes = true;
    small.glyphs = {g::boxGlyph(u'Ж', 0, 0, 0.8f, 1), g::boxGlyph(u'a', 0, 0, 0.5f, 0.6f)};
    ok = fuzzseeds::WriteSeed(folder, "small.glu", g::write(small)) && ok;
    const fixtures::bitmapfont::Font font = fixtures::bitmapfont::gridFont(u"ab -Ж", 8, 12, "font.png");
    ok = fuzzseeds::WriteSeed(folder, "font.xml", fixtures::bitmapfont::descriptor(font)) && ok;
    // Three widths and four points: 1 + 3 * 4 + 8 * 4 = 45 bytes.
    ok = fuzzseeds::WriteSeed(folder, "bend.path", polyline({9, 4, 19}, {0, 0, 25, 0, 25, 40, 60, 41})) && ok;
    // One width and five points, again 45 bytes, so only the count byte tells where the
    // coordinates start.
    ok = fuzzseeds::WriteSeed(folder, "street.path", polyline({6.5f}, {3.25f, 7.5f, 40.5f, 61, 120, 58, 160, -20, 161, -20})) && ok;
    return ok ? 0 : 1;
}

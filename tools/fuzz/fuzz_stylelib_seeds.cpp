// Writes the seed corpus of the style-library fuzzer: a library with every
// section and the symbol kinds it makes, and a header-only library.
#include "fixtures/style_library_writer.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {
bool write(const std::string& folder, const std::string& name, const std::string& text)
{
    const auto bytes = fixtures::EncodeStyleFile(text);
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = write(folder, "full.style",
                    fixtures::StyleLibraryText(
                        "<name>Demo</name><purpose type=\"view\"/><overview style=\"road\"/>",
                        "<references><include style=\"other\"/></references>"
                        "<media><raster name=\"pin\" hotspot=\"0.5 1\" file=\"pin.png\"/><font name=\"f\" file=\"f.glf\"/></media>"
                        "<symbols><area name=\"a\" color=\"#c0c0c0\" border_ref=\"b\" selection_reference=\"sel\"/>"
                        "<line name=\"b\" color=\"#80404040\" width=\"2\"/><line name=\"sel\" color=\"4278190335\"/>"
                        "<symbol_set name=\"road\"><line color=\"#000001\"/><symbol_ref name=\"b\" bound_scale=\"5000\"/>"
                        "<area color=\"#000003\" bound_scale=\"20000\"/></symbol_set></symbols>"));
    ok = write(folder, "header.style", fixtures::StyleLibraryText("<name>H</name>", "")) && ok;
    return ok ? 0 : 1;
}

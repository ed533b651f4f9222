// Street names laid out along polylines character by character, measured by
// the map renderer's bitmap font, next to QFontMetrics in the same run, two
// ways: summing each character's advance (QFontMetricsF::horizontalAdvance
// of a QChar, the fair peer: a table look-up per character as our bitmap
// font does) and measuring each string (Qt shapes the text first, work our
// font does not do). After the table, characters per second and the speed
// ratios engine / Qt are printed.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/driver/text_path.h"
#include "engine/foundation/files.h"
#include "fixtures/bitmap_font_writer.h"
#include "maprender/text_fonts.h"
#include "ratio_reporter.h"

using namespace vxe;

namespace {

// The glyph set of the generated bitmap font. It has to cover every character streetNames() can
// produce, including the space and the hyphen in "Героев-Панфиловцев"; a new name using some other
// character needs that character added here too.
const std::u16string letters = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
                               u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-";

// Joins each kind with each name, grouped by kind: 5 x 10 = 50 strings, with "улица Ленина" at
// index 0 and "проспект Ленина" at index 10. The count equals that of streets(), so layoutRun
// gives each name a path of its own.
std::vector<std::u16string> streetNames()
{
    const char16_t* kinds[] = {u"улица ", u"проспект ", u"переулок ", u"набережная ", u"площадь "};
    const char16_t* names[] = {u"Ленина", u"Красноармейская", u"Малая Садовая", u"Большая Морская", u"Героев-Панфиловцев",
                               u"Мира", u"Октябрьская", u"Пушкинская", u"Сибирская", u"Энтузиастов"};
    std::vector<std::u16string> out;
    for (const char16_t* k : kinds)
        for (const char16_t* n : names)
            out.push_back(std::u16string(k) + n);
    return out;
}

// Gentle zig-zag streets about 400 pixels long.
std::vector<std::vector<NVPolyText::LPathPoint>> streets()
{
    std::vector<std::vector<NVPolyText::LPathPoint>> out;
    for (int s = 0; s < 50; ++s) {
        std::vector<NVPolyText::LPathPoint> p;
        // Twelve points 35 apart span 385 in x. The street number s shifts the start and the phase
        // of the sine, and s % 7 adds a slope of 0 to 1.8 per point, so the 50 paths differ. For s
        // = 0 the first point is (0, 100).
        for (int i = 0; i < 12; ++i)
            p.push_back({i * 35.0 + s, 100.0 + 15.0 * std::sin(0.7 * i + s) + 0.3 * i * (s % 7)});
        out.push_back(p);
    }
    return out;
}

// Builds the engine font wholly in memory: a grid font is described as text, the text is opened as
// a file, and the texture font is read from that file.
struct Fonts {
    Fonts()
    {
        const fixtures::bitmapfont::Font font = fixtures::bitmapfont::gridFont(letters, 9, 14, "font.png");
        descriptor = fixtures::bitmapfont::descriptor(font);
        vxl::IReadFile* file =
            vxl::openMemoryFile(&descriptor[0], static_cast<int32_t>(descriptor.size()), stringw(u"font.xml"), false);
        textureFont = std::make_unique<vxrender::CTextureFont>(file, nullptr);
        // Gives up the reference obtained from openMemoryFile; the pointer must not be used here
        // after this.
        file->drop();
    }
    // A member and not a local, because the memory file is opened over this string's own buffer.
    // Declared before textureFont, it is also destroyed after it, so keep this order.
    std::string descriptor;
    std::unique_ptr<vxrender::CTextureFont> textureFont;
};

// Built on the first call and then shared by the engine benchmarks. They call it before their
// timed loops, so building the font is not measured.
Fonts& fonts()
{
    static Fonts f;
    return f;
}

// Lets the path layout measure with an engine font. Only a reference is held, so the font must
// outlive the style.
class FontStyle : public NVPolyText::LDrawStyle {
public:
    explicit FontStyle(const vxrender::IFont& font) : font_(font) {}
    void Measure(const char16_t* text, uint32_t count, float& width, float& height) override
    {
        vector2d<float> size;
        // The pointer and count are copied into a string for each call, so this copy is part of
        // the engine's layout time.
        font_.measureText(size, std::u16string(text, count));
        width = size.x;
        height = size.y;
    }

private:
    const vxrender::IFont& font_;
};

class QtStyle : public NVPolyText::LDrawStyle {
public:
    explicit QtStyle(const QFontMetricsF& metrics) : metrics_(metrics) {}
    void Measure(const char16_t* text, uint32_t count, float& width, float& height) override
    {
        // Converts the characters to a QString on each call, so the layout figure includes the
        // conversion as well as the shaping; BM_qt_measure converts before its loop instead.
        width = static_cast<float>(metrics_.horizontalAdvance(QString::fromUtf16(text, static_cast<int>(count))));
        height = static_cast<float>(metrics_.height());
    }

private:
    const QFontMetricsF& metrics_;
};

// Qt's per-character advance: no shaping, the advance of each character
// summed, as a bitmap font measures.
class QtCharStyle : public NVPolyText::LDrawStyle {
public:
    explicit QtCharStyle(const QFontMetricsF& metrics) : metrics_(metrics) {}
    void Measure(const char16_t* text, uint32_t count, float& width, float& height) override
    {
        qreal w = 0;
        // Works on single UTF-16 units, so nothing that depends on neighbouring characters, such
        // as kerning, enters the sum.
        for (uint32_t i = 0; i < count; ++i)
            w += metrics_.horizontalAdvance(QChar(text[i]));
        width = static_cast<float>(w);
        height = static_cast<float>(metrics_.height());
    }

private:
    const QFontMetricsF& metrics_;
};

// Counts UTF-16 units over the whole list; "улица Ленина" adds 12.
int64_t characters(const std::vector<std::u16string>& names)
{
    int64_t n = 0;
    for (const auto& s : names)
        n += static_cast<int64_t>(s.size());
    return n;
}

// Shared by the three layout benchmarks, so they differ only in the style that measures. The
// names, the paths and the LTextPath object are made before the timed loop, and the object is
// reused for every name.
void layoutRun(benchmark::State& state, NVPolyText::LDrawStyle& style)
{
    const auto names = streetNames();
    auto paths = streets();
    std::unique_ptr<NVPolyText::LTextPath> path(NVPolyText::LTextPath::Create());
    for (auto _ : state) {
        for (size_t i = 0; i < names.size(); ++i) {
            // The modulo changes nothing while both lists hold 50 entries; it keeps the index in
            // range if there are ever more names than paths.
            path->Layout(names[i].c_str(), paths[i % paths.size()], style, true, 1);
            benchmark::DoNotOptimize(path->placements().data());
        }
    }
    // One iteration lays out the whole list, so the items are characters and the rate is
    // characters per second.
    state.SetItemsProcessed(state.iterations() * characters(names));
}

void BM_engine_layout(benchmark::State& state)
{
    FontStyle style(*fonts().textureFont);
    layoutRun(state, style);
}

void BM_qt_layout(benchmark::State& state)
{
    // The same family and point size are used in every Qt benchmark, so their figures differ by
    // the way of measuring and not by the font.
    QFont font(QStringLiteral("Sans"), 10);
    QFontMetricsF metrics(font);
    QtStyle style(metrics);
    layoutRun(state, style);
}

void BM_qtchar_layout(benchmark::State& state)
{
    QFont font(QStringLiteral("Sans"), 10);
    QFontMetricsF metrics(font);
    QtCharStyle style(metrics);
    layoutRun(state, style);
}

void BM_engine_measure(benchmark::State& state)
{
    const auto names = streetNames();
    const vxrender::CTextureFont& font = *fonts().textureFont;
    vector2d<float> size;
    for (auto _ : state)
        for (const auto& name : names) {
            font.measureText(size, name);
            benchmark::DoNotOptimize(size);
        }
    state.SetItemsProcessed(state.iterations() * characters(names));
}

void BM_qt_measure(benchmark::State& state)
{
    const auto names = streetNames();
    // Converted ahead of the timed loop, so that only the measuring is timed.
    std::vector<QString> qnames;
    for (const auto& n : names)
        qnames.push_back(QString::fromStdU16String(n));
    QFont font(QStringLiteral("Sans"), 10);
    QFontMetricsF metrics(font);
    for (auto _ : state)
        for (const auto& name : qnames)
            benchmark::DoNotOptimize(metrics.horizontalAdvance(name));
    state.SetItemsProcessed(state.iterations() * characters(names));
}

void BM_qtchar_measure(benchmark::State& state)
{
    const auto names = streetNames();
    std::vector<QString> qnames;
    for (const auto& n : names)
        qnames.push_back(QString::fromStdU16String(n));
    QFont font(QStringLiteral("Sans"), 10);
    QFontMetricsF metrics(font);
    for (auto _ : state)
        for (const auto& name : qnames) {
            // The same sum as in QtCharStyle, here without any path layout around it.
            qreal w = 0;
            for (const QChar c : name)
                w += metrics.horizontalAdvance(c);
            benchmark::DoNotOptimize(w);
        }
    state.SetItemsProcessed(state.iterations() * characters(names));
}

// main() finds the results by these function names, built from a prefix and "layout" or "measure";
// a renamed benchmark must be renamed there as well.
BENCHMARK(BM_engine_layout);
BENCHMARK(BM_qtchar_layout);
BENCHMARK(BM_qt_layout);
BENCHMARK(BM_engine_measure);
BENCHMARK(BM_qtchar_measure);
BENCHMARK(BM_qt_measure);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QGuiApplication is constructed, since that is when the platform plugin
    // is chosen. "offscreen" lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's font classes need this object, so it has to exist before any benchmark runs. It also
    // removes the options Qt recognises from argv before the benchmark library parses the rest.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter;
    // Running with this reporter is what gives it the figures queried below, so the table can only
    // be printed afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nStreet names, Mchar per CPU second, speed ratio engine / Qt (above 1: ours is faster):\n");
    for (const char* op : {"layout", "measure"}) {
        const std::string engine = std::string("BM_engine_") + op;
        for (const auto& peer : {std::make_pair("BM_qtchar_", "per-character advance (fair peer)"),
                                 std::make_pair("BM_qt_", "whole string, shaped (does more)")}) {
            // For "layout" and the first peer this gives "BM_qtchar_layout", set against
            // "BM_engine_layout".
            const std::string qt = peer.first + std::string(op);
            // A pair without a positive ratio gets no row. The figures are divided by 1e6, so
            // 50,000,000 characters per second prints as 50.00.
            if (const double ratio = reporter.ratio(engine, qt); ratio > 0)
                std::printf("  %-8s engine %9.2f  Qt %-34s %9.2f  speed ratio %.3f\n", op,
                            reporter.figure(engine) / 1e6, peer.second, reporter.figure(qt) / 1e6, ratio);
        }
    }
    benchmark::Shutdown();
    return 0;
}

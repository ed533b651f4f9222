// Core services: reading a "conf" file against the toolkit's INI format on
// the same content (the fair pair: our reader registered as a QSettings
// format and the INI format, both read through the same QSettings front
// end; our reader alone is shown beside them), and geographic <-> UTM
// conversion against PROJ with the same series (PROJ's "+approx"), radians
// in.
// The pair is also read in turn, read by read, its medians compared.
// Prints the ratios after the runs.
#include "core/CoordinateTransformationMath.h"
#include "core/SettingsFormat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <time.h>
#include "ratio_reporter.h"

namespace {

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A theme-like file: sections of widget groups with texts, numbers, lists
// and typed values that both formats understand.
QByteArray Content()
{
    QByteArray text;
    for (int s = 0; s < 60; ++s) {
        text += "[css" + QByteArray::number(s) + "]\n";
        for (int k = 0; k < 40; ++k) {
            const QByteArray key = "Widget" + QByteArray::number(k);
            text += key + "\\spacing=" + QByteArray::number(k * 3) + "\n";
            text += key + "\\family=Sans Serif Bold\n";
            text += key + "\\size=@Size(" + QByteArray::number(k) + " " + QByteArray::number(s) + ")\n";
            text += key + "\\pictures=left.png, middle.png, right.png\n";
        }
    }
    return text;
}

QString WriteFile(const QString& name)
{
    const QString path = Folder().filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(Content());
    return path;
}

// One read of the file through QSettings to every key and its value; a new
// modification time makes the toolkit parse it again instead of answering
// from its file cache.
void ReadAllKeys(const QString& path, QSettings::Format format, qint64& stamp)
{
    {
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime);
    }
    QSettings settings(path, format);
    QSettings::SettingsMap keys;
    for (const QString& key : settings.allKeys())
        keys.insert(key, settings.value(key));
    benchmark::DoNotOptimize(keys.size());
}

// Reads the file through QSettings to every key and its value, as a reader
// of the whole file needs them, round after round.
void ReadThrough(benchmark::State& state, const QString& path, QSettings::Format format)
{
    qint64 stamp = 1500000000;
    for (auto _ : state)
        ReadAllKeys(path, format, stamp);
    state.SetBytesProcessed(state.iterations() * Content().size());
}

// The theme's way: the file read straight to every key and its value.
void BM_ConfFormat(benchmark::State& state)
{
    static const QString path = WriteFile("theme.conf");
    for (auto _ : state) {
        QSettings::SettingsMap keys;
        SettingsFormat::LoadFile(path, keys);
        benchmark::DoNotOptimize(keys.size());
    }
    state.SetBytesProcessed(state.iterations() * Content().size());
}
BENCHMARK(BM_ConfFormat)->Unit(benchmark::kMillisecond);

// The same format registered with QSettings and read through it.
void BM_ConfThroughQSettings(benchmark::State& state)
{
    static const QString path = WriteFile("theme2.conf");
    ReadThrough(state, path, SettingsFormat::Register());
}
BENCHMARK(BM_ConfThroughQSettings)->Unit(benchmark::kMillisecond);

void BM_IniFormat(benchmark::State& state)
{
    static const QString path = WriteFile("theme.ini");
    ReadThrough(state, path, QSettings::IniFormat);
}
BENCHMARK(BM_IniFormat)->Unit(benchmark::kMillisecond);

// The two reads of the same content in turn, read by read (the order of the
// pair swapped each time), so that a change of the machine's load falls on
// both alike: the medians of the CPU time of each one's reads.
struct InTurn
{
    double confMs = 0, iniMs = 0;
    std::size_t reads = 0;
};
InTurn g_inTurn;

// One read as ReadThrough does it; its CPU time in milliseconds.
double TimedRead(const QString& path, QSettings::Format format, qint64& stamp)
{
    const double start = kelo_bench::threadCpuMs();
    ReadAllKeys(path, format, stamp);
    return kelo_bench::threadCpuMs() - start;
}

void BM_ConfAndIniInTurn(benchmark::State& state)
{
    static const QString conf = WriteFile("turn.conf");
    static const QString ini = WriteFile("turn.ini");
    const QSettings::Format format = SettingsFormat::Register();
    std::vector<double> confMs, iniMs;
    qint64 stamp = 1600000000;
    for (auto _ : state) {
        for (int i = 0; i < int(state.range(0)); ++i) {
            if (i % 2 == 0) {
                confMs.push_back(TimedRead(conf, format, stamp));
                iniMs.push_back(TimedRead(ini, QSettings::IniFormat, stamp));
            } else {
                iniMs.push_back(TimedRead(ini, QSettings::IniFormat, stamp));
                confMs.push_back(TimedRead(conf, format, stamp));
            }
        }
    }
    g_inTurn = InTurn{kelo_bench::medianOf(confMs), kelo_bench::medianOf(iniMs), confMs.size()};
    state.counters["conf_median_ms"] = g_inTurn.confMs;
    state.counters["ini_median_ms"] = g_inTurn.iniMs;
}
BENCHMARK(BM_ConfAndIniInTurn)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

// A damaged file of 100,000 section headers without their "]": the format
// error is found in one pass over the file.
void BM_ConfUnclosedHeaders(benchmark::State& state)
{
    QByteArray text;
    for (int i = 0; i < 100000; ++i)
        text += "[x\n";
    for (auto _ : state) {
        QMap<QString, QByteArray> sections;
        benchmark::DoNotOptimize(SettingsFormat::SplitSections(text, sections));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ConfUnclosedHeaders)->Unit(benchmark::kMillisecond);

const char* kZone37 = "PROJCS[\"WGS_1984_UTM_Zone_37N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
                      "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]]]]";

std::vector<std::pair<double, double>> Points()
{
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 4096; ++i)
        points.emplace_back(36.0 + (i % 64) * 6.0 / 64, 5.0 + (i / 64) * 75.0 / 64);
    return points;
}

void BM_OwnGeoToUtm(benchmark::State& state)
{
    const TarnCommon::CUtm utm(kZone37);
    const auto points = Points();
    for (auto _ : state) {
        for (const auto& p : points) {
            double e, n;
            utm.Forward(p.first, p.second, e, n);
            benchmark::DoNotOptimize(e);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_OwnGeoToUtm);

void BM_OwnUtmToGeo(benchmark::State& state)
{
    const TarnCommon::CUtm utm(kZone37);
    std::vector<std::pair<double, double>> metres;
    for (const auto& p : Points()) {
        double e, n;
        utm.Forward(p.first, p.second, e, n);
        metres.emplace_back(e, n);
    }
    for (auto _ : state) {
        for (const auto& m : metres) {
            double lon, lat;
            utm.Inverse(m.first, m.second, lon, lat);
            benchmark::DoNotOptimize(lon);
            benchmark::DoNotOptimize(lat);
        }
    }
    state.SetItemsProcessed(state.iterations() * metres.size());
}
BENCHMARK(BM_OwnUtmToGeo);

// PROJ with the same algorithm as ours (the Transverse Mercator series,
// "+approx") and radians in and out, so that no unit step of the pipeline is
// timed.
struct Proj
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* pj = proj_create(context, "+proj=utm +zone=37 +ellps=WGS84 +approx");
    ~Proj()
    {
        proj_destroy(pj);
        proj_context_destroy(context);
    }
};

std::vector<PJ_COORD> Radians()
{
    std::vector<PJ_COORD> radians;
    for (const auto& p : Points())
        radians.push_back(proj_coord(proj_torad(p.first), proj_torad(p.second), 0, 0));
    return radians;
}

void BM_ProjGeoToUtm(benchmark::State& state)
{
    Proj proj;
    if (!proj.pj) {
        state.SkipWithError("PROJ pipeline not available");
        return;
    }
    const auto points = Radians();
    for (auto _ : state) {
        for (const auto& p : points)
            benchmark::DoNotOptimize(proj_trans(proj.pj, PJ_FWD, p));
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_ProjGeoToUtm);

void BM_ProjUtmToGeo(benchmark::State& state)
{
    Proj proj;
    if (!proj.pj) {
        state.SkipWithError("PROJ pipeline not available");
        return;
    }
    std::vector<PJ_COORD> metres;
    for (const auto& p : Radians())
        metres.push_back(proj_trans(proj.pj, PJ_FWD, p));
    for (auto _ : state) {
        for (const auto& m : metres)
            benchmark::DoNotOptimize(proj_trans(proj.pj, PJ_INV, m));
    }
    state.SetItemsProcessed(state.iterations() * metres.size());
}
BENCHMARK(BM_ProjUtmToGeo);

// The largest distance in metres between our results and PROJ's over the
// benchmark's points, both ways (the inverse compared as a ground distance
// through the forward of the other side's result).
void PrintAgreement()
{
    Proj proj;
    if (!proj.pj) {
        std::printf("agreement with PROJ: not measured\n");
        return;
    }
    const TarnCommon::CUtm utm(kZone37);
    double forward = 0, inverse = 0;
    for (const auto& p : Points()) {
        double e, n;
        utm.Forward(p.first, p.second, e, n);
        const PJ_COORD theirs = proj_trans(proj.pj, PJ_FWD, proj_coord(proj_torad(p.first), proj_torad(p.second), 0, 0));
        forward = std::max(forward, std::hypot(e - theirs.xy.x, n - theirs.xy.y));
        double lon, lat;
        utm.Inverse(e, n, lon, lat);
        const PJ_COORD back = proj_trans(proj.pj, PJ_INV, proj_coord(e, n, 0, 0));
        const PJ_COORD ours = proj_trans(proj.pj, PJ_FWD, proj_coord(proj_torad(lon), proj_torad(lat), 0, 0));
        const PJ_COORD mine = proj_trans(proj.pj, PJ_FWD, back);
        inverse = std::max(inverse, std::hypot(ours.xy.x - mine.xy.x, ours.xy.y - mine.xy.y));
    }
    std::printf("largest difference from PROJ +approx: forward %.6f m, inverse %.6f m (goal: below 0.01 m)\n",
                forward, inverse);
}

} // namespace

// CPU times are kept, so b / a is how many times faster a is than b.
static void PrintRatio(const kelo_bench::RatioReporter& reporter, const char* label, const char* a, const char* b)
{
    const double ratio = reporter.ratio(b, a);
    if (ratio > 0)
        std::printf("%s: %.2f\n", label, ratio);
    else
        std::printf("%s: not measured\n", label);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter(""); // keeps CPU times
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSpeed ratios, ours / peer in CPU time per read (above 1: ours is faster)\n");
    PrintRatio(reporter,
               "conf through QSettings / INI through QSettings, speed (same front end, same file; goal: >= 1)",
               "BM_ConfThroughQSettings", "BM_IniFormat");
    if (g_inTurn.confMs > 0 && g_inTurn.iniMs > 0)
        std::printf("conf through QSettings / INI through QSettings, read in turn, medians of %zu reads each: "
                    "%.2f ms / %.2f ms CPU, speed %.2f (above 1: ours is faster; goal: >= 1)\n",
                    g_inTurn.reads, g_inTurn.confMs, g_inTurn.iniMs, g_inTurn.iniMs / g_inTurn.confMs);
    PrintRatio(reporter,
               "conf reader alone / INI through QSettings, speed (ours skips the QSettings front end; goal: >= 1.5)",
               "BM_ConfFormat", "BM_IniFormat");
    PrintRatio(reporter, "geographic->UTM points per second, ours / PROJ (goal: >= 1)", "BM_OwnGeoToUtm", "BM_ProjGeoToUtm");
    PrintRatio(reporter, "UTM->geographic points per second, ours / PROJ (goal: >= 1)", "BM_OwnUtmToGeo", "BM_ProjUtmToGeo");
    PrintAgreement();
    benchmark::Shutdown();
    return 0;
}

// The HTTP client, its queue and its permission gate, next to bare
// toolkit network requests against the same loopback server: 1,000 small
// GETs in flight together, one 100 MB GET into a sink, and the memory after
// each batch of small requests, the two sides' batches in turn: the heap in
// use (what the process still holds, flat when nothing is kept per request)
// and the resident size (which also counts free heap the allocator keeps and
// its arena fragmentation).
// Then the update steps next to their peers: a 200 MB package download next
// to a bare download to a file, LZMA decoding of 100 MB next to xz, and a
// delta that rebuilds 200 MB next to the same edits applied by bspatch's
// algorithm; each with its peak memory. The decoder and the delta run in a
// fresh process of this program, as their peers run in theirs, so that each
// peak is that of the process doing the work alone.
#include "ratio_reporter.h"

#include "System/ComponentBase.h"
#include "core/Settings.h"
#include "fixtures/delta_writer.h"
#include "network/DeltaPatch.h"
#include "network/HttpClient.h"
#include "network/LzmaDecoder.h"
#include "network/UpdateService.h"
#include "testkit/loopback_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSmallRequests = 1000;
constexpr int kMemoryBatches = 16;
constexpr qint64 kLargeBytes = 100LL * 1024 * 1024;

testkit::LoopbackHttpServer* g_server = nullptr;
QString g_folder;
// Where the 200 MB downloads come from: a web server in a process of its
// own when one can be started, so that its buffers are no memory of ours
// and its work takes no time from our event loop; else the loopback server.
QString g_fileServerUrl;
// Where the 200 MB downloads are written: a memory file system when there is
// one, so that the disk's write-back does not decide which side is faster.
QString g_downloadFolder;
constexpr qint64 kLzmaPlainBytes = 100LL * 1024 * 1024;
constexpr qint64 kFileBytes = 200LL * 1024 * 1024;

// Counts and drops what is written to it.
class Sink : public QIODevice {
public:
    Sink() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 n) override
    {
        written += n;
        return n;
    }
};

long ResidentKb()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes of heap in use over every allocator arena, the server thread's too.
long HeapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

// The memory after each batch of one side, and what its counted batches
// added.
struct MemorySeries {
    std::vector<long> heapKb, rssKb;
    long heapGrowth = 0;  // bytes
    long rssGrowthKb = 0;
};

// Runs what the last batch left queued (the client releases a finished
// request on a later turn) and what was deleted later, then the memory.
void SettleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Free chunks held in the allocator's fast lists count as in use until
    // they are merged; this merges them and hands free pages back.
    malloc_trim(0);
}

long StatusKb(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The peak memory of this process while it lives: the resident high-water
// mark (mapped file pages count in it) from a reset at the start, and the
// highest anonymous resident size sampled every 5 ms.
class PeakMemory {
public:
    PeakMemory()
    {
        QFile clear("/proc/self/clear_refs");
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        base_ = StatusKb("RssAnon:");
        sampler_ = std::thread([this] {
            while (!stop_) {
                const long anon = StatusKb("RssAnon:");
                if (anon > anon_)
                    anon_ = anon;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~PeakMemory() { Stop(); }
    void Stop()
    {
        if (sampler_.joinable()) {
            stop_ = true;
            sampler_.join();
        }
    }
    void Report(benchmark::State& state)
    {
        Stop();
        state.counters["peak_rss_kb"] = static_cast<double>(StatusKb("VmHWM:"));
        state.counters["peak_anon_kb"] = static_cast<double>(anon_.load());
        state.counters["anon_growth_kb"] = static_cast<double>(anon_.load() - base_);
    }

private:
    std::thread sampler_;
    std::atomic<bool> stop_{false};
    std::atomic<long> anon_{0};
    long base_ = 0;
};

// Runs a peer program with its standard output into a file; its exit code,
// its peak resident size (mapped file pages count in it) and, when asked,
// its highest anonymous resident size, sampled. The peak is read from the program's own
// /proc entry while it runs: the rusage of a forked child would count the
// pages it shared with this process before its exec.
int RunPeer(const QStringList& arguments, const QString& output, long* maxRssKb, long* maxAnonKb = nullptr)
{
    std::vector<QByteArray> storage;
    for (const QString& a : arguments)
        storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray out = QFile::encodeName(output);
    const pid_t child = fork();
    if (child == 0) {
        if (!out.isEmpty()) {
            FILE* f = std::freopen(out.constData(), "wb", stdout);
            if (!f)
                _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0)
        return -1;
    const QString statusPath = QStringLiteral("/proc/%1/status").arg(child);
    const QByteArray program = QFileInfo(arguments.value(0)).fileName().toLocal8Bit().left(15);
    long peak = 0;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0)
            return -1;
        QFile file(statusPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            // Only once the peer itself runs (after the exec).
            if (text.startsWith("Name:\t" + program)) {
                const int at = text.indexOf("VmHWM:");
                if (at >= 0)
                    peak = std::max(peak, text.mid(at + 6, 20).trimmed().split(' ').value(0).toLong());
                const int anon = text.indexOf("RssAnon:");
                if (anon >= 0 && maxAnonKb)
                    *maxAnonKb = std::max(*maxAnonKb, text.mid(anon + 8, 20).trimmed().split(' ').value(0).toLong());
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    *maxRssKb = peak;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

int ClientSmallBatch()
{
    auto client = System::NVComponentBase::Resolve<Network::IHttpClient>();
    int finished = 0, ok = 0;
    std::vector<Network::IHttpRequestPtr> requests;
    requests.reserve(kSmallRequests);
    for (int i = 0; i < kSmallRequests; ++i) {
        Network::HttpRequestTarget target;
        target.url = QUrl(g_server->BaseUrl() + "/small");
        Network::IHttpRequestPtr request = client->CreateRequest(target, Network::QIODevicePtr());
        QObject::connect(dynamic_cast<Network::HttpRequestPrivate*>(request.get()),
                         &Network::HttpRequestPrivate::requestFinished, [&](Network::HttpResultPtr result) {
                             ++finished;
                             ok += result->Error() == Network::NoError && result->Data()->size() == 512;
                         });
        client->Get(request);
        requests.push_back(request);
    }
    RunUntil([&] { return finished == kSmallRequests; });
    return ok;
}

int BareSmallBatch(QNetworkAccessManager& manager)
{
    int finished = 0, ok = 0;
    for (int i = 0; i < kSmallRequests; ++i) {
        QNetworkRequest request(QUrl(g_server->BaseUrl() + "/small"));
        request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
        QNetworkReply* reply = manager.get(request);
        QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
            ++finished;
            ok += reply->error() == QNetworkReply::NoError && reply->readAll().size() == 512;
            reply->deleteLater();
        });
    }
    RunUntil([&] { return finished == kSmallRequests; });
    return ok;
}

void BM_SmallGets_Client(benchmark::State& state)
{
    for (auto _ : state)
        if (ClientSmallBatch() != kSmallRequests)
            state.SkipWithError("a request failed");
    state.SetItemsProcessed(state.iterations() * kSmallRequests);
}
BENCHMARK(BM_SmallGets_Client)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SmallGets_Bare(benchmark::State& state)
{
    QNetworkAccessManager manager;
    for (auto _ : state)
        if (BareSmallBatch(manager) != kSmallRequests)
            state.SkipWithError("a request failed");
    state.SetItemsProcessed(state.iterations() * kSmallRequests);
}
BENCHMARK(BM_SmallGets_Bare)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LargeGet_Client(benchmark::State& state)
{
    auto client = System::NVComponentBase::Resolve<Network::IHttpClient>();
    for (auto _ : state) {
        auto sink = boost::make_shared<Sink>();
        Network::HttpRequestTarget target;
        target.url = QUrl(g_server->BaseUrl() + "/large");
        Network::IHttpRequestPtr request = client->CreateRequest(target, sink);
        bool done = false;
        QObject::connect(dynamic_cast<Network::HttpRequestPrivate*>(request.get()),
                         &Network::HttpRequestPrivate::requestFinished, [&](Network::HttpResultPtr) { done = true; });
        client->Get(request);
        RunUntil([&] { return done; });
        if (sink->written != kLargeBytes)
            state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
    state.counters["rss_kb"] = static_cast<double>(ResidentKb());
}
BENCHMARK(BM_LargeGet_Client)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LargeGet_Bare(benchmark::State& state)
{
    QNetworkAccessManager manager;
    for (auto _ : state) {
        Sink sink;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(g_server->BaseUrl() + "/large")));
        reply->setReadBufferSize(1024 * 1024);
        QObject::connect(reply, &QNetworkReply::readyRead, [&] { sink.write(reply->readAll()); });
        bool done = false;
        QObject::connect(reply, &QNetworkReply::finished, [&] {
            sink.write(reply->readAll());
            done = true;
        });
        RunUntil([&] { return done; });
        reply->deleteLater();
        if (sink.written != kLargeBytes)
            state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
    state.counters["rss_kb"] = static_cast<double>(ResidentKb());
}
BENCHMARK(BM_LargeGet_Bare)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// 200 MB into a file: the client with its output device, the bare manager
// writing each chunk it reads.
void BM_Download200ToFile_Client(benchmark::State& state)
{
    auto client = System::NVComponentBase::Resolve<Network::IHttpClient>();
    for (auto _ : state) {
        auto file = boost::make_shared<QFile>(g_downloadFolder + "/client.bin");
        file->open(QIODevice::WriteOnly | QIODevice::Truncate);
        Network::HttpRequestTarget target;
        target.url = QUrl(g_fileServerUrl + "/file200");
        Network::IHttpRequestPtr request = client->CreateRequest(target, file);
        bool done = false;
        QObject::connect(dynamic_cast<Network::HttpRequestPrivate*>(request.get()),
                         &Network::HttpRequestPrivate::requestFinished, [&](Network::HttpResultPtr) { done = true; });
        client->Get(request);
        RunUntil([&] { return done; });
        file->close();
        if (file->size() != kFileBytes)
            state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    state.counters["rss_kb"] = static_cast<double>(ResidentKb());
}
BENCHMARK(BM_Download200ToFile_Client)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Download200ToFile_Bare(benchmark::State& state)
{
    PeakMemory peak;
    QNetworkAccessManager manager;
    for (auto _ : state) {
        QFile file(g_downloadFolder + "/bare.bin");
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(g_fileServerUrl + "/file200")));
        // Bounded as the client bounds its replies, so both hold the same.
        reply->setReadBufferSize(1024 * 1024);
        QObject::connect(reply, &QNetworkReply::readyRead, [&] { file.write(reply->readAll()); });
        bool done = false;
        QObject::connect(reply, &QNetworkReply::finished, [&] {
            file.write(reply->readAll());
            done = true;
        });
        RunUntil([&] { return done; });
        reply->deleteLater();
        file.close();
        if (file.size() != kFileBytes)
            state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    peak.Report(state);
}
BENCHMARK(BM_Download200ToFile_Bare)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// This program started afresh to do one step alone (see RunSide in main).
QString g_self;

// A 100 MB ".lzma" file decoded by our decoder and by "xz --format=lzma -d",
// each in a process of its own.
void BM_LzmaDecode_Ours(benchmark::State& state)
{
    long maxRss = 0, maxAnon = 0;
    for (auto _ : state) {
        if (RunPeer({g_self, "--side", "lzma", g_folder + "/sample.lzma", g_folder + "/ours.out"}, QString(), &maxRss,
                    &maxAnon) != 0
            || QFile(g_folder + "/ours.out").size() != kLzmaPlainBytes)
            state.SkipWithError("decoding failed");
    }
    state.SetBytesProcessed(state.iterations() * kLzmaPlainBytes);
    state.counters["peak_rss_kb"] = static_cast<double>(maxRss);
    state.counters["peak_anon_kb"] = static_cast<double>(maxAnon);
}
BENCHMARK(BM_LzmaDecode_Ours)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LzmaDecode_Xz(benchmark::State& state)
{
    long maxRss = 0, maxAnon = 0;
    for (auto _ : state) {
        if (RunPeer({"xz", "--format=lzma", "-d", "-c", g_folder + "/sample.lzma"}, g_folder + "/xz.out", &maxRss,
                    &maxAnon) != 0
            || QFile(g_folder + "/xz.out").size() != kLzmaPlainBytes)
            state.SkipWithError("xz failed");
    }
    state.SetBytesProcessed(state.iterations() * kLzmaPlainBytes);
    state.counters["peer_peak_rss_kb"] = static_cast<double>(maxRss);
    state.counters["peer_peak_anon_kb"] = static_cast<double>(maxAnon);
}
BENCHMARK(BM_LzmaDecode_Xz)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A 200 MB package downloaded by the update service into its temporary
// file, as the city-loading screen has it done (checksum file first).
void BM_PackageDownload200_Ours(benchmark::State& state)
{
    auto service = System::NVComponentBase::Resolve<Network::UpdateService>();
    PeakMemory peak;
    for (auto _ : state) {
        state.PauseTiming();
        Core::PackageInfoPtr info(new Core::PackageInfo);
        info->availableVersion = Core::Version("Bench-1.0");
        info->title = "Bench";
        info->downloadFileName = "bench-1.0.plain";
        info->downloadFileSize = kFileBytes;
        info->downloadFileRank = 1;
        info->categories.insert("TarnMobileCity", "c");
        QFile::remove(Network::PackagePartialDownloadPath(*info));
        QFile::remove(Network::TempFolderPath("bench-1.0.plain.hash"));
        Network::PackageMap map;
        map.insert("Bench", info);
        state.ResumeTiming();
        bool done = false;
        int fError = -1;
        auto connection = QObject::connect(
            service.get(), &Network::UpdateService::SignalPackagesLoaded,
            [&](Network::IUpdateService::TaskId, Network::DownloadPackageResults results, QString, int error) {
                fError = error == 0 && results.value("Bench").error.isEmpty() ? 0 : 1;
                done = true;
            });
        service->DownloadPackages(map);
        RunUntil([&] { return done; });
        QObject::disconnect(connection);
        if (fError != 0 || Network::PackageDownloadedSize(*info) != kFileBytes)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    peak.Report(state);
}
BENCHMARK(BM_PackageDownload200_Ours)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The old file: 200 MB of pattern bytes. The new file: the old one with 64
// bytes replaced and 32 inserted in every MiB. Our delta and a bspatch patch
// describe the same edits.
constexpr qint64 kDeltaBytes = 200LL * 1024 * 1024;
constexpr int kEditEvery = 1 << 20;
qint64 g_deltaNewBytes = 0;

QByteArray Literal(int n, int seed)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((seed * 131 + i * 7) & 0xFF);
    return bytes;
}

QByteArray OffToBytes(qint64 value)
{
    QByteArray out(8, '\0');
    quint64 magnitude = static_cast<quint64>(value < 0 ? -value : value);
    for (int i = 0; i < 8; ++i, magnitude >>= 8)
        out[i] = static_cast<char>(magnitude & 0xFF);
    if (value < 0)
        out[7] = static_cast<char>(out[7] | 0x80);
    return out;
}

bool Bzip2(const QString& input, QByteArray* out)
{
    long ignored = 0;
    if (RunPeer({"bzip2", "-1", "-c", input}, input + ".bz2", &ignored) != 0)
        return false;
    QFile f(input + ".bz2");
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = f.readAll();
    return true;
}

bool MakeDeltaSample()
{
    QFile old(g_folder + "/delta.old");
    if (!old.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(kEditEvery, Qt::Uninitialized);
    uint32_t x = 7;
    for (qint64 written = 0; written < kDeltaBytes; written += block.size()) {
        for (int i = 0; i < block.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            block[i] = static_cast<char>(x >> 24);
        }
        old.write(block);
    }
    old.close();

    fixtures::DeltaWriter ours;
    QFile control(g_folder + "/bs.ctrl"), diff(g_folder + "/bs.diff"), extra(g_folder + "/bs.extra");
    if (!control.open(QIODevice::WriteOnly) || !diff.open(QIODevice::WriteOnly) || !extra.open(QIODevice::WriteOnly))
        return false;
    const QByteArray zeros(kEditEvery, '\0');
    g_deltaNewBytes = 0;
    int edit = 0;
    for (qint64 at = 0; at < kDeltaBytes; at += kEditEvery, ++edit) {
        const int keep = kEditEvery - 64;
        const QByteArray literal = Literal(96, edit);
        ours.CopyOld(static_cast<uint32_t>(at), static_cast<uint32_t>(keep));
        ours.Insert(literal);
        // bspatch: add `keep` zero differences to the old bytes, then the
        // literal from the extra block, then skip the 64 replaced old bytes.
        control.write(OffToBytes(keep) + OffToBytes(literal.size()) + OffToBytes(64));
        diff.write(zeros.constData(), keep);
        extra.write(literal);
        g_deltaNewBytes += keep + literal.size();
    }
    control.close();
    diff.close();
    extra.close();
    QFile delta(g_folder + "/delta.df3");
    if (!delta.open(QIODevice::WriteOnly) || delta.write(ours.Finish()) < 0)
        return false;
    delta.close();

    QByteArray c, d, e;
    if (!Bzip2(control.fileName(), &c) || !Bzip2(diff.fileName(), &d) || !Bzip2(extra.fileName(), &e))
        return false;
    QFile patch(g_folder + "/delta.bspatch");
    if (!patch.open(QIODevice::WriteOnly))
        return false;
    patch.write("BSDIFF40");
    patch.write(OffToBytes(c.size()) + OffToBytes(d.size()) + OffToBytes(g_deltaNewBytes));
    patch.write(c);
    patch.write(d);
    patch.write(e);
    return true;
}

void BM_DeltaApply200_Ours(benchmark::State& state)
{
    long maxRss = 0, maxAnon = 0;
    for (auto _ : state) {
        const QString out = g_folder + "/delta.new.ours";
        QFile::remove(out);
        if (RunPeer({g_self, "--side", "delta", g_folder + "/delta.old", g_folder + "/delta.df3", out}, QString(),
                    &maxRss, &maxAnon) != 0
            || QFile(out).size() != g_deltaNewBytes)
            state.SkipWithError("delta failed");
    }
    state.SetBytesProcessed(state.iterations() * g_deltaNewBytes);
    state.counters["peak_rss_kb"] = static_cast<double>(maxRss);
    state.counters["peak_anon_kb"] = static_cast<double>(maxAnon);
}
BENCHMARK(BM_DeltaApply200_Ours)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// bspatch's algorithm over the same edits with its three blocks stored plain:
// the fair peer, since a bspatch patch is always bzip2-compressed and the
// bspatch program's time is mostly bzip2's.
void BM_DeltaApply200_PlainBspatch(benchmark::State& state)
{
    long maxRss = 0, maxAnon = 0;
    for (auto _ : state) {
        const QString out = g_folder + "/delta.new.plain";
        QFile::remove(out);
        if (RunPeer({g_self, "--side", "bspatch-plain", g_folder + "/delta.old", g_folder + "/bs.ctrl",
                     g_folder + "/bs.diff", g_folder + "/bs.extra", out},
                    QString(), &maxRss, &maxAnon) != 0
            || QFile(out).size() != g_deltaNewBytes)
            state.SkipWithError("plain bspatch failed");
    }
    state.SetBytesProcessed(state.iterations() * g_deltaNewBytes);
    state.counters["peer_peak_rss_kb"] = static_cast<double>(maxRss);
    state.counters["peer_peak_anon_kb"] = static_cast<double>(maxAnon);
}
BENCHMARK(BM_DeltaApply200_PlainBspatch)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The bspatch program on the compressed patch, for reference.
void BM_DeltaApply200_Bspatch(benchmark::State& state)
{
    long maxRss = 0;
    for (auto _ : state) {
        const QString out = g_folder + "/delta.new.bspatch";
        QFile::remove(out);
        if (RunPeer({"bspatch", g_folder + "/delta.old", out, g_folder + "/delta.bspatch"}, QString(), &maxRss) != 0
            || QFile(out).size() != g_deltaNewBytes)
            state.SkipWithError("bspatch failed");
    }
    state.SetBytesProcessed(state.iterations() * g_deltaNewBytes);
    state.counters["peer_peak_rss_kb"] = static_cast<double>(maxRss);
}
BENCHMARK(BM_DeltaApply200_Bspatch)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The sample: text-like and random runs, compressed once by xz.
bool MakeLzmaSample()
{
    QFile plain(g_folder + "/sample");
    if (!plain.open(QIODevice::WriteOnly))
        return false;
    uint32_t x = 1;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < kLzmaPlainBytes; written += block.size()) {
        for (int i = 0; i < block.size(); ++i) {
            x = x * 1103515245u + 12345u;
            block[i] = (i / 4096) % 4 == 0 ? static_cast<char>(x >> 24) : "kelo city guide "[i % 16];
        }
        plain.write(block);
    }
    plain.close();
    QProcess xz;
    xz.setStandardOutputFile(g_folder + "/sample.lzma");
    xz.start("xz", {"--format=lzma", "-1", "-c", g_folder + "/sample"});
    return xz.waitForFinished(-1) && xz.exitCode() == 0;
}

// Writes the files the separate web server serves: the 200 MB file under
// both names the benchmarks ask for, the update server's ping answer and the
// package's checksum file, laid out as the update server has them.
bool WriteServedFiles(const QString& root)
{
    if (!QDir().mkpath(root + "/s0/download"))
        return false;
    QFile file(root + "/file200");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + i % 26);
    for (qint64 written = 0; written < kFileBytes; written += block.size())
        if (file.write(block) != block.size())
            return false;
    file.close();
    QFile ping(root + "/s0/ping");
    QFile md5(root + "/s0/download/bench-1.0.plain.md5");
    return QFile::link(root + "/file200", root + "/s0/download/bench-1.0.plain")
           && ping.open(QIODevice::WriteOnly) && ping.write("pong") == 4
           && md5.open(QIODevice::WriteOnly) && md5.write("0123456789abcdef0123456789abcdef") == 32;
}

// Starts Python's web server on a free loopback port over the folder and
// answers its base address, or an empty string when it cannot run.
QString StartFileServer(QProcess& process, const QString& root)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", root, "0"});
    if (!process.waitForStarted(5000))
        return QString();
    QByteArray out;
    while (process.waitForReadyRead(5000)) {
        out += process.readAll();
        const int at = out.indexOf(" port ");
        if (at >= 0) {
            const int port = out.mid(at + 6).split(' ').value(0).toInt();
            if (port > 0)
                return QStringLiteral("http://127.0.0.1:%1").arg(port);
        }
    }
    return QString();
}

// One step alone in this process, for the parent to time and measure:
//   --side lzma IN OUT
//   --side delta OLD DELTA OUT
//   --side bspatch-plain OLD CONTROL DIFF EXTRA OUT
// The plain bspatch maps the old file, as our delta does, reads the three
// blocks as streams and writes the new file through a 1 MiB buffer.
int RunSide(int argc, char** argv)
{
    const std::string step = argc > 2 ? argv[2] : "";
    const auto arg = [&](int i) { return QFile::decodeName(argc > i ? argv[i] : ""); };
    if (step == "lzma" && argc == 5) {
        LZMA::ProgressInfo info;
        bool stopped = false;
        return LZMA::DecodeFile(arg(3).toStdU16String(), arg(4).toStdU16String(), &info, &stopped) ? 0 : 1;
    }
    if (step == "delta" && argc == 6) {
        Network::UpdateServiceUtils::MappedReadFile oldFile(arg(3)), delta(arg(4));
        bool ok = oldFile.Open() && delta.Open();
        Network::UpdateServiceUtils::BufferedReadWriteFile output(arg(5));
        ok = ok && output.Open();
        try {
            ok = ok && DiffLib::RestoreNewFile(oldFile, delta, output, nullptr);
        } catch (const std::exception&) {
            ok = false;
        }
        return ok ? 0 : 1;
    }
    if (step == "bspatch-plain" && argc == 8) {
        QFile oldFile(arg(3)), control(arg(4)), diff(arg(5)), extra(arg(6)), out(arg(7));
        if (!oldFile.open(QIODevice::ReadOnly) || !control.open(QIODevice::ReadOnly) || !diff.open(QIODevice::ReadOnly)
            || !extra.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        const qint64 oldSize = oldFile.size();
        const uchar* old = oldFile.map(0, oldSize);
        if (!old)
            return 1;
        const auto offt = [](const char* b) {
            quint64 v = 0;
            for (int i = 7; i >= 0; --i)
                v = v << 8 | static_cast<uchar>(b[i]);
            const qint64 magnitude = static_cast<qint64>(v & 0x7FFFFFFFFFFFFFFFull);
            return (v >> 63) ? -magnitude : magnitude;
        };
        std::vector<char> buffer(1 << 20);
        qint64 oldPos = 0;
        char triple[24];
        while (control.read(triple, 24) == 24) {
            qint64 add = offt(triple), copy = offt(triple + 8);
            const qint64 seek = offt(triple + 16);
            while (add > 0) {
                const qint64 n = std::min<qint64>(add, static_cast<qint64>(buffer.size()));
                if (diff.read(buffer.data(), n) != n || oldPos < 0 || oldPos + n > oldSize)
                    return 1;
                for (qint64 i = 0; i < n; ++i)
                    buffer[size_t(i)] = static_cast<char>(buffer[size_t(i)] + old[oldPos + i]);
                if (out.write(buffer.data(), n) != n)
                    return 1;
                oldPos += n;
                add -= n;
            }
            while (copy > 0) {
                const qint64 n = std::min<qint64>(copy, static_cast<qint64>(buffer.size()));
                if (extra.read(buffer.data(), n) != n || out.write(buffer.data(), n) != n)
                    return 1;
                copy -= n;
            }
            oldPos += seek;
        }
        return out.flush() ? 0 : 1;
    }
    std::fprintf(stderr, "bench_network: unknown side step\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--side")
        return RunSide(argc, argv);
    // Settings go to a folder of this run, never to the user's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_self = QCoreApplication::applicationFilePath();

    testkit::LoopbackHttpServer server;
    g_server = &server;
    testkit::HttpRoute small;
    small.generatedSize = 512;
    server.SetRoute("/small", small);
    testkit::HttpRoute large;
    large.generatedSize = kLargeBytes;
    server.SetRoute("/large", large);
    testkit::HttpRoute file200;
    file200.generatedSize = kFileBytes;
    server.SetRoute("/file200", file200);
    testkit::HttpRoute pong;
    pong.body = "pong";
    server.SetRoute("/s0/ping", pong);
    testkit::HttpRoute md5;
    md5.body = "0123456789abcdef0123456789abcdef";
    server.SetRoute("/s0/download/bench-1.0.plain.md5", md5);
    server.SetRoute("/s0/download/bench-1.0.plain", file200);
    QTemporaryDir work;
    g_folder = work.path();
    QTemporaryDir memoryFolder(QStringLiteral("/dev/shm/kelo-bench-XXXXXX"));
    g_downloadFolder = memoryFolder.isValid() ? memoryFolder.path() : g_folder;
    std::printf("200 MB downloads written to %s\n", memoryFolder.isValid() ? "/dev/shm (memory)" : "the disk");
    QProcess fileServer;
    if (WriteServedFiles(g_folder + "/served"))
        g_fileServerUrl = StartFileServer(fileServer, g_folder + "/served");
    std::printf("200 MB downloads served by %s\n",
                g_fileServerUrl.isEmpty() ? "the loopback server in this process (python3 did not start)"
                                          : "python3 -m http.server in a process of its own");
    // Children started later must not print this again from a copied buffer.
    std::fflush(stdout);
    if (g_fileServerUrl.isEmpty())
        g_fileServerUrl = server.BaseUrl();
    if (!MakeLzmaSample())
        std::printf("no xz: the LZMA benchmarks fail\n");
    if (!MakeDeltaSample())
        std::printf("no bzip2: the bspatch benchmark fails\n");

    std::vector<System::ComponentHolderPtr> holders;
    Core::Settings* settings = new Core::Settings;
    holders.push_back(System::NVComponentBase::Register(settings));
    QDir().mkpath(g_downloadFolder + "/temp");
    settings->SetTempDir(g_downloadFolder + "/temp");
    Core::Settings::GetSettingEntry(QStringLiteral("Network"), Core::ISettings::EntryUser)
        ->SetString(QStringLiteral("UpdateServers"), g_fileServerUrl + "/s0");
    holders.push_back(System::NVComponentBase::Register(new Network::HttpClient));
    System::NVComponentBase::Resolve<Network::IHttpClient>();
    holders.push_back(System::NVComponentBase::Register(new Network::UpdateService));
    System::NVComponentBase::Resolve<Network::IUpdateService>();

    // Memory against the number of requests, the two sides in turn batch by
    // batch on the one heap (bare requests on a manager of their own), so
    // that neither finds the allocator in a state the other left behind
    // more often. Each side's growth is the sum of what its own batches
    // changed, from its second batch on (the first sets up connections and
    // caches).
    MemorySeries client, bare;
    {
        QNetworkAccessManager manager;
        const auto measure = [&server](MemorySeries& series, bool counts, const std::function<void()>& batch) {
            const long heapBefore = HeapInUseBytes(), rssBefore = ResidentKb();
            batch();
            // The server's record of the requests is no memory of the client's.
            server.ClearRequests();
            SettleEvents();
            const long heapAfter = HeapInUseBytes(), rssAfter = ResidentKb();
            series.heapKb.push_back(heapAfter / 1024);
            series.rssKb.push_back(rssAfter);
            if (counts) {
                series.heapGrowth += heapAfter - heapBefore;
                series.rssGrowthKb += rssAfter - rssBefore;
            }
        };
        for (int batch = 0; batch < kMemoryBatches; ++batch) {
            measure(client, batch > 0, [] { ClientSmallBatch(); });
            measure(bare, batch > 0, [&manager] { BareSmallBatch(manager); });
        }
    }

    // Wall-clock time per operation is kept (the server works on its own
    // thread); a speed ratio ours / peer is the peer's time over ours.
    kelo_bench::RatioReporter small_reporter(kelo_bench::RatioReporter::kRealTime);
    benchmark::RunSpecifiedBenchmarks(&small_reporter);
    const int counted = (kMemoryBatches - 1) * kSmallRequests;
    const auto printSeries = [counted](const char* title, const std::vector<long>& kb, double growthBytes) {
        std::printf("%s", title);
        for (long k : kb)
            std::printf(" %ld", k);
        std::printf("\n  growth over its batches 2 to %d: %.0f KiB for %d requests, %.1f bytes per request\n",
                    kMemoryBatches, growthBytes / 1024.0, counted, growthBytes / counted);
    };
    std::printf("\nMemory after each batch of %d requests (KiB), the client's and the bare requests' batches in\n"
                "turn. Heap in use is what the process holds (flat when nothing is kept per request); resident\n"
                "size also counts free heap the allocator keeps, so it drifts with fragmentation on both sides.\n",
                kSmallRequests);
    printSeries("Client, heap in use:", client.heapKb, double(client.heapGrowth));
    printSeries("Bare requests, heap in use:", bare.heapKb, double(bare.heapGrowth));
    printSeries("Client, resident:", client.rssKb, client.rssGrowthKb * 1024.0);
    printSeries("Bare requests, resident:", bare.rssKb, bare.rssGrowthKb * 1024.0);
    std::printf("Small GETs, client / bare requests per second: %.3f (above 1 the client is faster; goal >= 0.9)\n",
                small_reporter.ratio("BM_SmallGets_Bare/real_time", "BM_SmallGets_Client/real_time"));
    std::printf("100 MB GET, client / bare bytes per second: %.3f (above 1 the client is faster; goal >= 0.9)\n",
                small_reporter.ratio("BM_LargeGet_Bare/iterations:2/real_time", "BM_LargeGet_Client/iterations:2/real_time"));
    std::printf("200 MB download to a file, client / bare bytes per second: %.3f (above 1 the client is faster; goal >= 0.9)\n",
                small_reporter.ratio("BM_Download200ToFile_Bare/iterations:2/real_time", "BM_Download200ToFile_Client/iterations:2/real_time"));
    std::printf("200 MB package download, service / bare bytes per second: %.3f (above 1 ours is faster; goal >= 0.9)\n",
                small_reporter.ratio("BM_Download200ToFile_Bare/iterations:2/real_time", "BM_PackageDownload200_Ours/iterations:2/real_time"));
    std::printf("LZMA decoding of 100 MB, ours / xz bytes per second: %.3f (above 1 ours is faster; goal >= 0.8)\n",
                small_reporter.ratio("BM_LzmaDecode_Xz/iterations:2/real_time", "BM_LzmaDecode_Ours/iterations:2/real_time"));
    std::printf("Delta rebuilding 200 MB, ours / bspatch's algorithm on plain blocks, bytes per second: %.3f (above 1 ours\n"
                "  is faster; goal >= 1; both read the old file mapped and write through a buffer)\n",
                small_reporter.ratio("BM_DeltaApply200_PlainBspatch/iterations:2/real_time", "BM_DeltaApply200_Ours/iterations:2/real_time"));
    std::printf("  for reference, ours / the bspatch program (most of its time is bzip2 decompression): %.3f\n",
                small_reporter.ratio("BM_DeltaApply200_Bspatch/iterations:2/real_time", "BM_DeltaApply200_Ours/iterations:2/real_time"));
    std::printf("Peak memory goal: below 64 MB (65536 KiB) each. LZMA and delta: peak_anon_kb and peak_rss_kb (with the\n"
                "mapped files' pages) of the process doing the step alone (a fresh process of this program) next to\n"
                "the peer process's peer_peak_anon_kb and peer_peak_rss_kb. The\n"
                "package download runs inside this process with the update service: anon_growth_kb is what it\n"
                "added to the anonymous memory, peak_anon_kb the whole process's.\n");
    holders.clear();
    fileServer.kill();
    fileServer.waitForFinished(5000);
    benchmark::Shutdown();
    return 0;
}

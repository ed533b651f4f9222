// The HTTP client, its queue and its permission gate, next to bare
// toolkit network requests against the same loopback server: 1,000 small
// GETs in flight together, one 100 MB GET into a sink, and the resident
// memory after each batch of small requests (flat when nothing is kept).
#include "ratio_reporter.h"

#include "System/ComponentBase.h"
#include "core/Settings.h"
#include "network/HttpClient.h"
#include "network/LzmaDecoder.h"
#include "testkit/loopback_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kSmallRequests = 1000;
constexpr qint64 kLargeBytes = 100LL * 1024 * 1024;

testkit::LoopbackHttpServer* g_server = nullptr;
QString g_folder;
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
        auto file = boost::make_shared<QFile>(g_folder + "/client.bin");
        file->open(QIODevice::WriteOnly | QIODevice::Truncate);
        Network::HttpRequestTarget target;
        target.url = QUrl(g_server->BaseUrl() + "/file200");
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
    QNetworkAccessManager manager;
    for (auto _ : state) {
        QFile file(g_folder + "/bare.bin");
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(g_server->BaseUrl() + "/file200")));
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
    state.counters["rss_kb"] = static_cast<double>(ResidentKb());
}
BENCHMARK(BM_Download200ToFile_Bare)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A 100 MB ".lzma" file decoded by our decoder and by "xz --format=lzma -d".
void BM_LzmaDecode_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        LZMA::ProgressInfo info;
        bool stopped = false;
        if (!LZMA::DecodeFile((g_folder + "/sample.lzma").toStdU16String(), (g_folder + "/ours.out").toStdU16String(),
                              &info, &stopped)
            || QFile(g_folder + "/ours.out").size() != kLzmaPlainBytes)
            state.SkipWithError("decoding failed");
    }
    state.SetBytesProcessed(state.iterations() * kLzmaPlainBytes);
    state.counters["rss_kb"] = static_cast<double>(ResidentKb());
}
BENCHMARK(BM_LzmaDecode_Ours)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LzmaDecode_Xz(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess xz;
        xz.setStandardOutputFile(g_folder + "/xz.out");
        xz.start("xz", {"--format=lzma", "-d", "-c", g_folder + "/sample.lzma"});
        xz.waitForFinished(-1);
        if (xz.exitCode() != 0 || QFile(g_folder + "/xz.out").size() != kLzmaPlainBytes)
            state.SkipWithError("xz failed");
    }
    state.SetBytesProcessed(state.iterations() * kLzmaPlainBytes);
}
BENCHMARK(BM_LzmaDecode_Xz)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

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

} // namespace

int main(int argc, char** argv)
{
    // Settings go to a folder of this run, never to the user's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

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
    QTemporaryDir work;
    g_folder = work.path();
    if (!MakeLzmaSample())
        std::printf("no xz: the LZMA benchmarks fail\n");

    std::vector<System::ComponentHolderPtr> holders;
    holders.push_back(System::NVComponentBase::Register(new Core::Settings));
    holders.push_back(System::NVComponentBase::Register(new Network::HttpClient));
    System::NVComponentBase::Resolve<Network::IHttpClient>();

    // Memory against the number of requests: resident size after each batch.
    std::vector<long> rss;
    for (int batch = 0; batch < 6; ++batch) {
        ClientSmallBatch();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The server's record of the requests is no memory of the client's.
        server.ClearRequests();
        rss.push_back(ResidentKb());
    }
    // The same for bare requests, after the client's, on a manager of their own.
    std::vector<long> bareRss;
    {
        QNetworkAccessManager manager;
        for (int batch = 0; batch < 6; ++batch) {
            BareSmallBatch(manager);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            server.ClearRequests();
            bareRss.push_back(ResidentKb());
        }
    }

    // Wall-clock time per operation is kept (the server works on its own
    // thread); a speed ratio ours / peer is the peer's time over ours.
    kelo_bench::RatioReporter small_reporter(kelo_bench::RatioReporter::kRealTime);
    benchmark::RunSpecifiedBenchmarks(&small_reporter);
    std::printf("\nResident memory after each batch of %d client requests (KiB):", kSmallRequests);
    for (long kb : rss)
        std::printf(" %ld", kb);
    std::printf("\nGrowth from batch 2 to batch 6: %ld KiB for %d requests (flat when near 0)\n", rss.back() - rss[1],
                4 * kSmallRequests);
    std::printf("Bare requests, resident memory after each batch (KiB):");
    for (long kb : bareRss)
        std::printf(" %ld", kb);
    std::printf("\nBare growth from batch 2 to batch 6: %ld KiB for %d requests\n", bareRss.back() - bareRss[1],
                4 * kSmallRequests);
    std::printf("Small GETs, client / bare requests per second: %.3f (above 1 the client is faster; goal >= 0.9)\n",
                small_reporter.ratio("BM_SmallGets_Bare/real_time", "BM_SmallGets_Client/real_time"));
    std::printf("100 MB GET, client / bare bytes per second: %.3f (above 1 the client is faster; goal >= 0.9)\n",
                small_reporter.ratio("BM_LargeGet_Bare/iterations:2/real_time", "BM_LargeGet_Client/iterations:2/real_time"));
    std::printf("200 MB download to a file, client / bare bytes per second: %.3f (above 1 the client is faster; goal >= 0.9)\n",
                small_reporter.ratio("BM_Download200ToFile_Bare/iterations:2/real_time", "BM_Download200ToFile_Client/iterations:2/real_time"));
    std::printf("LZMA decoding of 100 MB, ours / xz bytes per second: %.3f (above 1 ours is faster; goal >= 0.8)\n",
                small_reporter.ratio("BM_LzmaDecode_Xz/iterations:2/real_time", "BM_LzmaDecode_Ours/iterations:2/real_time"));
    holders.clear();
    benchmark::Shutdown();
    return 0;
}

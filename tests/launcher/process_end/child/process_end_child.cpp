// A process that ends the way the program ends when something goes wrong,
// while its threads are at work:
//
//   process_end_child <ending> <workload> <city folder>
//
// ending: "display" (the toolkit's warning that its display connection
// broke, sent through the installed message handler, then exit(1), as the
// toolkit does), "fatal" (a fatal message), "exit" (a plain exit(1)) or
// "return" (the normal end: main() returns 0).
// workload: "search" (searches of the demo city on the toolkit's pool),
// "map" (the map engine's thread loading the demo city's map, held inside
// the load of a symbol picture) or "log" (six threads that log). The city
// folder holds the demo city as mkcity writes it ("demo.nvdic", "demo.vx"
// and the style library beside it).
//
// The child links the program's own exit() (src/launcher/exit_now.cpp), and
// logs into the home folder of its environment ($XDG_DATA_HOME/KeloMobile).
// Once its workers are provably inside their work it logs the record
// "ending: ..." with what the workers have logged so far, then ends.
//
// Its own exit handler, registered at start-up as a program's are, prints
// "exit handlers ran" and then lets the workers go on (a held worker is
// released, the others are waited for until they have done more work): when
// an end runs the exit handlers, this one runs after the statics made since
// start-up are destroyed, and the workers meet them destroyed at once. Only
// the normal end ("return") should run it.
#include "System/Logger.h"
#include "System/ThreadJob/JobImplQt.h"
#include "engine/driver/device.h"
#include "engine/driver/qt_image_loader.h"
#include "engine/foundation/files.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_search.h"
#include "maprender/map_context.h"
#include "maprender/space_manager.h"
#include "maprender/vxe_thread.h"
#include "mapscene/scene_context.h"
#include "searchindex/dictionary.h"
#include "stylelib/style_io.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kContext[] = "ProcessEnd";

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "process_end_child: %s\n", what);
    std::fflush(stderr);
    std::_Exit(3);
}

// Waits until done() holds, for at most `ms` milliseconds.
template <class Done>
bool WaitFor(Done done, int ms)
{
    for (int waited = 0; !done(); waited += 2) {
        if (waited >= ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A worker that can be held at one point until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;

    void Hold()
    {
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    bool IsHeld()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

class Workload {
public:
    virtual ~Workload() = default;
    // Starts the work and returns once the workers are inside it.
    virtual void Start() = 0;
    // What the workers have logged so far, for the "ending" record.
    virtual QString Done() const = 0;
    // Lets the workers go on and waits until they have done more work.
    virtual void GoOn() = 0;
};

// ---------------------------------------------------------------- searches

// Searches of the demo city, each a job on the toolkit's pool as the search
// module's, queued many more than the pool runs at once: when the process
// ends, some run and the rest wait in the queue.
class Searches : public Workload {
public:
    explicit Searches(const QString& city) : city_(city) {}

    void Start() override
    {
        QFile file(city_ + QStringLiteral("/demo.nvdic"));
        if (!file.open(QIODevice::ReadOnly))
            Fail("no demo.nvdic in the city folder");
        image_ = file.readAll();
        const auto unit = UniSearch::Dictionary::CreateDictionaryUnit(image_.constData(), size_t(image_.size()));
        if (!unit)
            Fail("the dictionary cannot be read");
        const auto search = fixtures::city::make_city_search(unit);
        worker_ = search.main->CreateWorker(boost::make_shared<UniSearch::Structural::SearchParams>(), search.tables);
        static const char16_t* const phrases[] = {
            u"ленина 15", u"фортуна ленина", u"магазин фортуна", u"улица 1", u"магазин улица 1",
            u"ул ленина", u"проспект мира 5", u"ленина-15", u"фортуна магазин ленина 1", u"садовая 3",
            u"кафе мира", u"аптека гагарина 7", u"школьный переулок", u"бульвар победы 2", u"ulitsa lenina",
        };
        count_ = 40 * QThread::idealThreadCount();
        for (int i = 0; i < count_; ++i) {
            // Never deleted: a job may still run when the process ends.
            auto* job = new System::JobImplQt(nullptr, nullptr);
            const std::u16string phrase = phrases[i % (sizeof phrases / sizeof phrases[0])];
            job->SetTask(boost::shared_ptr<System::ContainerStub>(), [this, i, phrase](int, const System::JobCancelFlag&) {
                const auto hits = worker_->Search(phrase, nullptr);
                NVLOG(System::LogInfo, "ProcessEnd::Search",
                      QStringLiteral("search %1: %2 hits").arg(i).arg(hits.size()));
                ++done_;
                return true;
            });
            job->Start();
        }
        // Inside the work: searches have run, and more are queued than run.
        if (!WaitFor([this] { return done_ >= 2; }, 60000))
            Fail("no search ended");
    }
    QString Done() const override { return QStringLiteral("searches %1").arg(done_.load()); }
    void GoOn() override
    {
        const int before = done_;
        WaitFor([this, before] { return done_ > before || done_ == count_; }, 2000);
    }

private:
    QString city_;
    QByteArray image_; // the dictionary the searches read
    boost::shared_ptr<UniSearch::Structural::ISearchWorker> worker_;
    int count_ = 0;
    std::atomic<int> done_{0};
};

// --------------------------------------------------------------------- map

// The style library's folder, whose pictures are read through files that
// report each read before it is made.
class PictureFile : public Map::Symbol::IO::IFile {
public:
    PictureFile(std::shared_ptr<Map::Symbol::IO::IFile> file, std::function<void(const std::string&)> reading)
        : file_(std::move(file)), reading_(std::move(reading))
    {
    }
    std::string GetName() const override { return file_->GetName(); }
    uint32_t GetSize() const override { return file_->GetSize(); }
    uint32_t Read(void* buffer, uint32_t count) override
    {
        reading_(file_->GetName());
        return file_->Read(buffer, count);
    }
    uint32_t Seek(int32_t offset, int origin) override { return file_->Seek(offset, origin); }
    uint32_t Tell() const override { return file_->Tell(); }

private:
    std::shared_ptr<Map::Symbol::IO::IFile> file_;
    std::function<void(const std::string&)> reading_;
};

class PictureFolder : public Map::Symbol::IO::IFolder {
public:
    PictureFolder(std::shared_ptr<Map::Symbol::IO::IFolder> folder, std::function<void(const std::string&)> reading)
        : folder_(std::move(folder)), reading_(std::move(reading))
    {
    }
    std::shared_ptr<Map::Symbol::IO::IFile> OpenFile(const std::string& name) override
    {
        auto file = folder_->OpenFile(name);
        if (!file || name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0)
            return file;
        return std::make_shared<PictureFile>(file, reading_);
    }
    std::vector<std::string> ListFiles(const std::string& extension) override { return folder_->ListFiles(extension); }

private:
    std::shared_ptr<Map::Symbol::IO::IFolder> folder_;
    std::function<void(const std::string&)> reading_;
};

class SoftDevice : public vxe::vxr::CDeviceStub {
public:
    SoftDevice(uint32_t width, uint32_t height) : CDeviceStub(vxe::vxr::SDeviceParameters())
    {
        const vxe::vxl::dimension2du size{width, height};
        driver_ = vxe::vxrender::makeSoftRender(&size, fileSystem_, nullptr, 96.0f);
        // Pictures are decoded by the toolkit's image reader, as in the
        // program's map view.
        auto* loader = new vxe::vxr::CQtImageLoader;
        driver_->addImageLoader(loader);
        loader->drop();
    }
};

struct Redraws : vxe::vxrender::ISpaceCallback {
    void notify(int32_t, int32_t) override {}
    void requestRedraw() override {}
};

// The demo city's map drawn in frames while the engine's thread loads it,
// until the engine's thread is held in the second picture of the style
// library it decodes.
class MapLoad : public Workload {
public:
    explicit MapLoad(const QString& city) : city_(city) {}

    void Start() override
    {
        // The view draws on a thread of its own: a frame waits for the
        // engine's thread, which will be held, and this thread is the one
        // that ends the process.
        std::thread([this] { Draw(); }).detach();
        if (!WaitFor([this] { return gate_.IsHeld(); }, 60000))
            Fail("the engine's thread read no second picture");
    }
    QString Done() const override { return QStringLiteral("pictures %1").arg(pictures_.load()); }
    void GoOn() override
    {
        // Until the engine's thread has decoded the held picture and comes
        // for the next one.
        const int before = enginePictures_;
        gate_.Release();
        WaitFor([this, before] { return enginePictures_ > before; }, 2000);
    }

private:
    void Draw()
    {
        viewThread_ = std::this_thread::get_id();
        auto reading = [this](const std::string& name) { Reading(name); };
        auto folder = std::make_shared<PictureFolder>(vxe::makeDiskFolder(city_.toStdU16String()), reading);
        vxe::vxl::IReadFile* file =
            vxe::vxl::createReadFile(vxe::stringw((city_ + QStringLiteral("/demo.vx")).toStdU16String().c_str()));
        if (!file)
            Fail("no demo.vx in the city folder");
        // Never deleted: the engine's thread may still work when the process ends.
        auto* context = new vxe::CNVMMapContext(file, new vxe::CVxeThread, folder);
        file->drop();
        if (!context->map())
            Fail("the map project cannot be read");
        auto* device = new SoftDevice(320, 240);
        auto* scene = new vxe::CNVMSceneContext(nullptr, &redraws_, context, device);
        device->drop();
        // The whole city in view: its stops, stations and sights among it.
        scene->resize(480, 480);
        const auto& bounds = context->map()->settings();
        scene->showRect(bounds[41], bounds[42], bounds[44], bounds[45]);
        for (;;) {
            {
                vxe::CThreadFlagLock content(context->thread(), 1);
                scene->beginFrame();
                scene->drawFrame();
                scene->endFrame();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A picture is about to be read: the engine's thread is held at its
    // second, right before it reads and decodes it (the toolkit's image
    // reader has decoded the first).
    void Reading(const std::string& name)
    {
        const bool engine = std::this_thread::get_id() != viewThread_.load();
        NVLOG(System::LogInfo, "ProcessEnd::Picture",
              QStringLiteral("picture %1 read on the %2 thread")
                  .arg(QString::fromStdString(name), engine ? QStringLiteral("engine's") : QStringLiteral("view's")));
        ++pictures_;
        if (engine && ++enginePictures_ == 2)
            gate_.Hold();
    }

    QString city_;
    std::atomic<std::thread::id> viewThread_{};
    Redraws redraws_;
    Gate gate_;
    std::atomic<int> enginePictures_{0};
    std::atomic<int> pictures_{0};
};

// --------------------------------------------------------------------- log

// Six threads that log, one record a millisecond each.
class Loggers : public Workload {
public:
    static constexpr int kThreads = 6;

    void Start() override
    {
        for (int t = 0; t < kThreads; ++t) {
            // Never joined: they log until the process is gone.
            std::thread([this, t] {
                for (int n = 1;; ++n) {
                    NVLOG(System::LogInfo, "ProcessEnd::Thread", QStringLiteral("thread %1 record %2").arg(t).arg(n));
                    records_[t] = n;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }).detach();
        }
        if (!WaitFor([this] { return Least() >= 5; }, 60000))
            Fail("the threads do not log");
    }
    QString Done() const override
    {
        QStringList counts;
        for (int t = 0; t < kThreads; ++t)
            counts << QString::number(records_[t].load());
        return QStringLiteral("records %1").arg(counts.join(QLatin1Char(' ')));
    }
    void GoOn() override
    {
        const int before = Least();
        WaitFor([this, before] { return Least() >= before + 3; }, 2000);
    }

private:
    int Least() const
    {
        int least = records_[0];
        for (int t = 1; t < kThreads; ++t)
            least = std::min(least, records_[t].load());
        return least;
    }

    std::atomic<int> records_[kThreads] = {};
};

Workload* g_workload = nullptr;

void LetTheWorkersGoOn()
{
    std::fputs("exit handlers ran\n", stderr);
    std::fflush(stderr);
    if (g_workload)
        g_workload->GoOn();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        Fail("usage: process_end_child display|fatal|exit|return search|map|log <city folder>");
    const std::string ending = argv[1], workload = argv[2];
    const QString city = QString::fromLocal8Bit(argv[3]);
    if (ending != "display" && ending != "fatal" && ending != "exit" && ending != "return")
        Fail("unknown ending");

    // Never deleted: the workers may still use it when the process ends.
    static int appArgc = 1;
    static char* appArgv[] = {argv[0], nullptr};
    new QCoreApplication(appArgc, appArgv);
    qInstallMessageHandler(System::LogMessageHandler);
    // The logger, made before the program's own exit handler is registered;
    // what its records use is made by the first record, after it.
    System::Logger::Instance();
    std::atexit(LetTheWorkersGoOn);
    NVLOG(System::LogInfo, kContext, QStringLiteral("started: %1 while %2").arg(argv[1], argv[2]));

    if (workload == "search")
        g_workload = new Searches(city);
    else if (workload == "map")
        g_workload = new MapLoad(city);
    else if (workload == "log")
        g_workload = new Loggers;
    else
        Fail("unknown workload");
    g_workload->Start();

    NVLOG(System::LogInfo, kContext, QStringLiteral("ending: %1 after %2").arg(argv[1], g_workload->Done()));
    if (ending == "display") {
        // The toolkit's X11 plugin, when its connection breaks.
        qWarning("The X11 connection broke (error %d). Did the X11 server die?", 1);
        exit(1);
    }
    if (ending == "fatal")
        qFatal("Fatal message while the workers run");
    if (ending == "return")
        return 0;
    exit(1);
}

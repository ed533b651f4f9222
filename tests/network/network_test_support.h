#pragma once
// The surroundings of the network tests: a settings component over a
// temporary registry, a hand-moved clock, a connection manager that records,
// the HTTP client and a loopback server.
#include "System/ComponentBase.h"
#include "System/DeviceInterfaces.h"
#include "System/ThreadJob/JobImplQt.h"
#include "core/Settings.h"
#include "network/HttpClient.h"
#include "network/PackageInstaller.h"
#include "network/UpdateService.h"
#include "testkit/connection_manager_fake.h"
#include "testkit/core_environment.h"
#include "testkit/loopback_http_server.h"
#include "testkit/manual_clock.h"
#include "testkit/screen_manager_stub.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace network_test {

using testkit::ManualClock;
using testkit::ManualTimer;

// Records the dialogs it is asked to show.
class DialogScreens : public testkit::ScreenManagerStub {
public:
    void ShowModalDialog(const System::IModalDialogPtr& dialog) override { dialogs.push_back(dialog); }
    std::vector<System::IModalDialogPtr> dialogs;
};

// A device manager whose activation a test switches.
class FakeDevice : public System::NVComponentBase, public Mobility::IDeviceManager {
    Q_OBJECT

public:
    FakeDevice() : System::NVComponentBase("DeviceManager") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Mobility::IDeviceManager>(this);
    }
    void Activate() override {}
    void SetActive(bool active) override
    {
        active_ = active;
        emit SignalActivate(active);
    }
    void UpdateBacklightRequirement() override {}
    bool IsActive() override { return active_; }

signals:
    void SignalActivate(bool active);

private:
    bool active_ = true;
};

// Waits (running the event loop) until done() or about thirty seconds pass.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The names of the files in a folder, in order, one blank between two.
inline std::string FileNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
}

// Holds an installation job at one step of the installer until the test
// lets it go on. While it exists it is the installer's step hook: a job that
// reaches the step given to HoldAt (none when null) stops there; the test
// waits for that with Reached and lets the job go on with LetGo.
class StepHold {
public:
    StepHold() { Network::InstallerTesting::SetStepHook(&Hook); }
    ~StepHold()
    {
        Network::InstallerTesting::SetStepHook(nullptr);
        Step().store(nullptr);
    }
    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;

    void HoldAt(const char* step) { Step().store(step); }
    bool Reached() { return ReachedSignal().tryAcquire(1, 30000); }
    void LetGo() { GoSignal().release(); }

private:
    static std::atomic<const char*>& Step()
    {
        static std::atomic<const char*> step{nullptr};
        return step;
    }
    static QSemaphore& ReachedSignal()
    {
        static QSemaphore reached;
        return reached;
    }
    static QSemaphore& GoSignal()
    {
        static QSemaphore go;
        return go;
    }
    static bool Hook(const char* step)
    {
        const char* holdAt = Step().load();
        if (holdAt && std::strcmp(step, holdAt) == 0) {
            ReachedSignal().release();
            GoSignal().acquire();
        }
        return true;
    }
};

// What the program does with background jobs when it exits: it asks every
// job to stop (then runs letGo, for a test that holds a job), and waits for
// them while it answers the calls they make to its thread; its components
// go only then.
inline void StopJobsAsTheProgramExits(const std::function<void()>& letGo = nullptr)
{
    System::CancelAllJobs();
    if (letGo)
        letGo();
    while (!QThreadPool::globalInstance()->waitForDone(20))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Everything a request reported, in order.
struct RequestLog {
    std::vector<Network::HttpResultPtr> finished;
    std::vector<Network::HttpResultPtr> progress;
    int started = 0;
    int succeeded = 0;
    std::vector<Network::NetworkError> errors;
    bool Ended() const { return !finished.empty(); }
};

class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(environment_.IsValid());
        ASSERT_TRUE(server.IsListening());
        Network::HttpClientPrivate::ResetSizeLimit();
    }
    void TearDown() override
    {
        holders_.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        Network::HttpClientPrivate::ResetSizeLimit();
    }

    template <class C>
    C* Add(C* component)
    {
        holders_.push_back(System::NVComponentBase::Register(component));
        return component;
    }
    Core::Settings* AddSettings() { return Add(new Core::Settings); }
    Core::ISettingEntryPtr NetworkGroup()
    {
        return Core::Settings::GetSettingEntry(QStringLiteral("Network"), Core::ISettings::EntryUser);
    }
    // The client, activated.
    Network::HttpClient* AddClient()
    {
        Network::HttpClient* client = Add(new Network::HttpClient);
        System::NVComponentBase::Resolve<Network::IHttpClient>();
        return client;
    }
    void Release(System::NVComponentBase* component)
    {
        for (auto it = holders_.begin(); it != holders_.end(); ++it)
            if ((*it)->GetId() == component->GetId()) {
                holders_.erase(it);
                return;
            }
    }
    // The update service, activated. The one given is released first, and
    // what it left to be deleted goes before the new one comes.
    Network::UpdateService* AddUpdateService(Network::UpdateService* previous = nullptr)
    {
        if (previous) {
            Release(previous);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Network::UpdateService* service = Add(new Network::UpdateService);
        System::NVComponentBase::Resolve<Network::IUpdateService>();
        return service;
    }

    Network::IHttpRequestPtr MakeRequest(const QString& path, RequestLog* log,
                                         const Network::QIODevicePtr& output = Network::QIODevicePtr(),
                                         const QString& reason = QString())
    {
        auto client = System::NVComponentBase::Resolve<Network::IHttpClient>();
        Network::HttpRequestTarget target;
        target.url = QUrl(server.BaseUrl() + path);
        target.reason = reason;
        Network::IHttpRequestPtr request = client->CreateRequest(target, output);
        Watch(request, log);
        return request;
    }
    static void Watch(const Network::IHttpRequestPtr& request, RequestLog* log)
    {
        auto* object = dynamic_cast<Network::HttpRequestPrivate*>(request.get());
        QObject::connect(object, &Network::HttpRequestPrivate::requestFinished,
                         [log](Network::HttpResultPtr r) { log->finished.push_back(r); });
        QObject::connect(object, &Network::HttpRequestPrivate::SignalDataReadProgress,
                         [log](Network::HttpResultPtr r) { log->progress.push_back(r); });
        QObject::connect(object, &Network::HttpRequestPrivate::requestStarted,
                         [log](Network::HttpRequestPtr) { ++log->started; });
        QObject::connect(object, &Network::HttpRequestPrivate::SignalFinished,
                         [log](Network::HttpRequestPrivate*) { ++log->succeeded; });
        QObject::connect(object, &Network::HttpRequestPrivate::SignalError,
                         [log](Network::NetworkError e, Network::HttpRequestPrivate*) { log->errors.push_back(e); });
    }

    testkit::CoreEnvironment environment_;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Network::ScopedClock scopedClock{clock};
    std::shared_ptr<testkit::RecordingConnectionManager> connections =
        std::make_shared<testkit::RecordingConnectionManager>();
    platform::ScopedConnectionManager scopedConnections{connections};
    testkit::LoopbackHttpServer server;
    std::vector<System::ComponentHolderPtr> holders_;
};

} // namespace network_test

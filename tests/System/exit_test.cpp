// A process whose modules still hold their components ends abnormally: its
// toolkit's display connection breaks, a fatal message, a plain exit().
// The first two end the process at once once they are logged, without the
// exit handlers (the logger closes its file first); exit() in this test
// program, which does not link the program's own exit(), still runs them
// (the logger's file is closed among them). Either way nothing the modules
// still hold is torn down against statics already destroyed or under
// threads still running. Each case runs in a child process of its own,
// whose module object and registry statics are built in the order a
// program builds them: the module first, the registry's maps at the first
// registration.
#include "LoggerTestSupport.h"
#include "RegistryTestComponents.h"

#include "System/Logger.h"
#include "System/Module.h"

#include <QCoreApplication>
#include <QDir>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <thread>

using namespace RegistryTest;

namespace exit_test {

class IWorker {
public:
    virtual ~IWorker() = default;
    virtual int Rounds() const = 0;
};

// A component with a thread of its own, started when the component is
// activated and stopped when it is deactivated. While it runs it looks
// components up in the registry, reads its own state and logs, as a
// program's loading threads do.
class WorkerComponent : public TestComponent, public IWorker {
public:
    WorkerComponent()
        : TestComponent("worker", [](TestComponent* c) {
            c->RegisterComponent();
            System::NVComponentBase::RegisterInterface<IWorker>(c);
        })
    {
    }
    void Activate() override
    {
        TestComponent::Activate();
        thread_ = std::thread([this] {
            while (!stop_) {
                const auto found = System::NVComponentBase::ResolveAll<ITestA>(std::string());
                rounds_ += int(found.size());
                NVLOG(System::LogWarning, "ExitTest::Worker", QStringLiteral("round %1").arg(rounds_.load()));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void Deactivate() override
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        TestComponent::Deactivate();
    }
    int Rounds() const override { return rounds_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    std::thread thread_;
};

class ExitModule : public System::Module {
public:
    ExitModule() : System::Module("ExitTest") {}
    void Init() override
    {
        RegisterAndKeep(new TestComponent("plain", ServesA()));
        RegisterAndKeep(new TestComponent("active", ServesANamed({"active"})));
        RegisterAndKeep(new WorkerComponent);
    }
};

// Built by the child's first call, before anything is registered: as the
// program's module objects, it is destroyed after the statics that the
// registrations build.
ExitModule& TheModule()
{
    static ExitModule module;
    return module;
}

enum class Ending { Exit, FatalMessage, DisplayLost };

struct Case {
    const char* name;
    Ending ending;
    bool releasedFirst; // the control: the modules' components released first
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ProcessExit : public LoggerTestSupport::ChildHomeFixture<::testing::TestWithParam<Case>> {
protected:
    // The child: a module that holds registered components, two of them
    // activated (one runs its thread), then the ending of the case.
    [[noreturn]] static void RunChild(const Case& c)
    {
        EnterChildHome();
        std::atexit([] { std::fputs("exit handlers ran\n", stderr); });
        static int argc = 1;
        static char name[] = "exit_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // never deleted: exit() does not unwind
        qInstallMessageHandler(System::LogMessageHandler);

        ExitModule& module = TheModule();
        module.Init();
        {
            const auto active = System::NVComponentBase::Resolve<ITestA>("active");
            const auto worker = System::NVComponentBase::Resolve<IWorker>();
            for (int i = 0; worker && worker->Rounds() == 0 && i < 10000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!active || !worker || worker->Rounds() == 0) {
                std::fputs("the components did not come up\n", stderr);
                std::_Exit(3);
            }
        }
        // The release takes the worker down (its thread stopped) and deletes
        // the components, as the start function's shutdown does.
        if (c.releasedFirst)
            module.ReleaseComponents();
        if (c.ending == Ending::FatalMessage)
            qFatal("The X11 connection broke (error 1). Did the X11 server die?");
        if (c.ending == Ending::DisplayLost) {
            // The toolkit's X11 plugin, when its connection breaks: the
            // warning, then exit(1).
            qWarning("The X11 connection broke: %s (code %d)", "I/O error", 1);
            std::exit(1);
        }
        NVLOG(System::LogFatal, "ExitTest", QStringLiteral("ending through exit(1)"));
        std::exit(1);
    }
};

TEST_P(ProcessExit, EndsWithItsOwnStatusAndClosesTheLog)
{
    const Case c = GetParam();
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    using ::testing::Not;
    // The message handler's ends run no exit handler; exit() does here.
    const std::string handlers = "exit handlers ran";
    EXPECT_EXIT(RunChild(c), ::testing::ExitedWithCode(1),
                AllOf(c.ending == Ending::Exit ? ::testing::Matcher<const std::string&>(HasSubstr(handlers))
                                               : ::testing::Matcher<const std::string&>(Not(HasSubstr(handlers))),
                      Not(HasSubstr("Sanitizer")), Not(HasSubstr("runtime error")), Not(HasSubstr("double free")),
                      Not(HasSubstr("corrupted"))));
    const QByteArray log = testkit::ReadFile(ChildLog());
    EXPECT_THAT(log.toStdString(),
                HasSubstr(c.ending == Ending::FatalMessage
                              ? " <FATAL> {Qt} The X11 connection broke (error 1). Did the X11 server die?\n"
                          : c.ending == Ending::DisplayLost
                              ? " <ERROR> {Qt} The X11 connection broke: I/O error (code 1)\n"
                              : " <FATAL> {ExitTest} ending through exit(1)\n"));
    EXPECT_THAT(log.toStdString(), HasSubstr("{ExitTest::Worker} round "));
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessExit,
                         ::testing::Values(Case{"ExitWhileModulesHoldComponents", Ending::Exit, false},
                                           Case{"FatalMessageWhileModulesHoldComponents", Ending::FatalMessage, false},
                                           Case{"ExitAfterTheRelease", Ending::Exit, true},
                                           Case{"FatalMessageAfterTheRelease", Ending::FatalMessage, true},
                                           Case{"DisplayLostWhileModulesHoldComponents", Ending::DisplayLost, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace exit_test

// The decisions of the connection manager binding over a scripted library.
#include "platform/connection_manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Answers from its public fields, which a test sets before the call, and records what it was
// asked. A test can thus check both the binding's answer and which library calls led to it.
class ScriptedLibrary : public platform::IConnectionLibrary {
public:
    bool Load() override
    {
        // Counted before the answer, so failed loads count as well.
        ++loads;
        return present;
    }
    uint32_t MapUrl(const QString&, quint64* destination) override
    {
        *destination = 7;
        return mapResult;
    }
    uint32_t EstablishSync(quint64, bool probe, int timeoutMs, quint64* connection, uint32_t* status) override
    {
        // Keeps the probe flag of each call, so the list shows the number of calls and their
        // order.
        establishes.push_back(probe);
        lastTimeout = timeoutMs;
        *connection = 42;
        *status = probe ? probeStatus : connectStatus;
        return 0;
    }
    uint32_t ConnectionStatus(quint64 connection, uint32_t* status) override
    {
        ++statusCalls;
        // 42 is the handle EstablishSync gave out, so the binding must ask about the connection it
        // kept.
        EXPECT_EQ(connection, 42u);
        *status = keptStatus;
        return 0;
    }

    bool present = true;
    int loads = 0;
    uint32_t mapResult = 0;
    uint32_t probeStatus = 0;
    uint32_t connectStatus = platform::ConnectionBinding::Connected;
    uint32_t keptStatus = platform::ConnectionBinding::Connected;
    std::vector<bool> establishes;
    int statusCalls = 0;
    int lastTimeout = 0;
};

} // namespace

TEST(ConnectionBinding, WithoutTheLibraryAnswersAtOnceAndTriesToLoadAgain)
{
    auto library = std::make_shared<ScriptedLibrary>();
    library->present = false;
    platform::ConnectionBinding binding(library);
    EXPECT_FALSE(binding.EnsureConnection("http://a/"));
    EXPECT_EQ(binding.Establish(false, "http://a/"), -1);
    EXPECT_EQ(binding.QueryStatus("http://a/"), -1);
    // Three calls give three loads: a failed load is not remembered, and the library is asked
    // again each time.
    EXPECT_EQ(library->loads, 3);
    EXPECT_TRUE(library->establishes.empty());
}

TEST(ConnectionBinding, ConnectsOnceAndReusesAConnectedConnection)
{
    auto library = std::make_shared<ScriptedLibrary>();
    platform::ConnectionBinding binding(library);
    EXPECT_TRUE(binding.EnsureConnection("http://a/"));
    // The probe comes first and the real connection second. The default probe status 0 does not
    // count as a failure.
    EXPECT_EQ(library->establishes, (std::vector<bool>{true, false}));
    EXPECT_EQ(library->lastTimeout, 30000);
    EXPECT_TRUE(binding.EnsureConnection("http://a/"));
    EXPECT_EQ(library->establishes.size(), 2u) << "no new connection requested";
    // The second call asks once for the status of the kept connection; Connected makes a new probe
    // needless.
    EXPECT_EQ(library->statusCalls, 1);
}

TEST(ConnectionBinding, AFailureStatusFromTheProbeGivesFalseWithoutConnecting)
{
    auto library = std::make_shared<ScriptedLibrary>();
    library->probeStatus = platform::ConnectionBinding::NoResources;
    platform::ConnectionBinding binding(library);
    EXPECT_FALSE(binding.EnsureConnection("http://a/"));
    // The single entry is the probe; a second entry, false, would be a real attempt.
    EXPECT_EQ(library->establishes, std::vector<bool>{true});
}

TEST(ConnectionBinding, AnUnmappableUrlFails)
{
    auto library = std::make_shared<ScriptedLibrary>();
    library->mapResult = platform::IConnectionLibrary::kFail;
    platform::ConnectionBinding binding(library);
    EXPECT_FALSE(binding.EnsureConnection("http://a/"));
    // Mapping comes before the probe, so a failed mapping leaves the list empty.
    EXPECT_TRUE(library->establishes.empty());
}

TEST(ConnectionManager, TheSystemsFormAnswersNotAvailable)
{
    EXPECT_FALSE(platform::ConnectionManager()->EnsureConnection("http://127.0.0.1/"));
}

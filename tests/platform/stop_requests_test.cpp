// The platform's requests to close (SIGTERM, SIGINT, SIGHUP) caught into a
// pipe. Catching them lasts for the rest of a process, so each case runs in
// a child process of its own, which a hang ends after 20 s.
#include "platform/stop_requests.h"

#include <gmock/gmock.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace stop_requests_test {

// Runs body in a child process: what it answers ("" when all went as
// expected), or how the child ended when it did not answer.
std::string InChild(const std::function<std::string()>& body)
{
    int ends[2];
    if (pipe(ends) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child < 0)
        return "no child";
    if (child == 0) {
        close(ends[0]);
        alarm(20);
        const std::string said = body();
        const ssize_t written = write(ends[1], said.data(), said.size());
        _exit(written == ssize_t(said.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string said;
    char buffer[256];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, size_t(n));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return said + "the child was ended by signal " + std::to_string(WTERMSIG(status));
    return said;
}

bool Readable(int fd)
{
    pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

// Signals sent to the process once the requests are caught: the process
// goes on, the pipe becomes readable, and taking the requests answers the
// first signal and empties the pipe. A signal that the process was started
// with ignored (nohup, a background job of a script) stays ignored.
TEST(StopRequests, CaughtSignalsAreTakenFromThePipeAndIgnoredOnesStayIgnored)
{
    struct Case {
        const char* what;
        int ignoredAtStart; // 0: none
        std::vector<int> sent;
        int taken;
    };
    const Case cases[] = {
        {"SIGTERM", 0, {SIGTERM}, SIGTERM},
        {"SIGINT", 0, {SIGINT}, SIGINT},
        {"SIGHUP", 0, {SIGHUP}, SIGHUP},
        {"SIGINT then SIGTERM", 0, {SIGINT, SIGTERM}, SIGINT},
        {"SIGHUP ignored at start", SIGHUP, {SIGHUP}, 0},
        {"SIGINT ignored at start, then SIGTERM", SIGINT, {SIGINT, SIGTERM}, SIGTERM},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InChild([&c]() -> std::string {
                      if (c.ignoredAtStart)
                          signal(c.ignoredAtStart, SIG_IGN);
                      const int pipe = platform::CatchStopRequests();
                      if (pipe < 0)
                          return "nothing caught";
                      if (platform::CatchStopRequests() != pipe)
                          return "a second catch made another pipe";
                      for (int sent : c.sent)
                          kill(getpid(), sent);
                      if (Readable(pipe) != (c.taken != 0))
                          return c.taken ? "the pipe is empty" : "the pipe holds a request";
                      const int taken = platform::TakeStopRequests();
                      if (taken != c.taken)
                          return "took " + std::to_string(taken);
                      if (Readable(pipe) || platform::TakeStopRequests() != 0)
                          return "requests are left after taking them";
                      return std::string();
                  }),
                  "")
            << c.what;
    }
}

// More requests than the pipe holds: the handler never waits for room, and
// leaves errno as the interrupted code had it; the pipe still answers the
// first request, once.
TEST(StopRequests, AFullPipeNeitherBlocksTheHandlerNorChangesErrno)
{
    EXPECT_EQ(InChild([]() -> std::string {
                  if (platform::CatchStopRequests() < 0)
                      return "nothing caught";
                  // A pipe holds 64 KiB unless told otherwise.
                  for (int i = 0; i < 70000; ++i) {
                      errno = EDOM;
                      kill(getpid(), SIGTERM);
                      if (errno != EDOM)
                          return "errno became " + std::to_string(errno) + " at request " + std::to_string(i + 1);
                  }
                  const int taken = platform::TakeStopRequests();
                  if (taken != SIGTERM)
                      return "took " + std::to_string(taken);
                  return platform::TakeStopRequests() == 0 ? std::string() : "requests are left after taking them";
              }),
              "");
}

} // namespace stop_requests_test

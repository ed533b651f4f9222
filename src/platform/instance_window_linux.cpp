/*
 * Lets one process ask another of the same user to raise a window, over a Unix stream socket named
 * after the window class. The asking side connects, sends one line "RAISE title" and waits for "1"
 * or "0". The owning side calls Listen, then ServePending when the descriptor has connections
 * waiting. Both sides compare the peer's user id with their own before any text is exchanged, and
 * a connection carries one request.
 */
#include "platform/instance_window.h"

#include "platform/runtime_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

// Once a line has reached this many bytes without a line feed, ReadLine fails, so a peer cannot
// make it grow without end.
constexpr std::size_t kMaxRequest = 512;

// The monotonic clock keeps deadlines unaffected by changes of the wall clock.
long long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Reads until a line feed, the peer's end or the deadline; false on failure.
bool ReadLine(int fd, std::string& line, long long deadline)
{
    line.clear();
    char buffer[128];
    while (line.size() < kMaxRequest) {
        // The remaining time is worked out anew on each pass, so a peer that sends single bytes
        // cannot stretch the total wait.
        const long long left = deadline - NowMs();
        if (left <= 0)
            return false;
        struct pollfd p = {fd, POLLIN, 0};
        const int rc = poll(&p, 1, int(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        // Bytes after the line feed in the same read are dropped; the protocol has one line in
        // each direction.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n')
                return true;
            line.push_back(buffer[i]);
        }
    }
    return false;
}

bool SendAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE,
        // which by default ends the process. A short write is continued from done.
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path has 108 bytes on Linux and must also hold the ending zero, so a path of 107 bytes
    // fits and one of 108 is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Connects to the socket of path; -1 when nobody listens there.
int ConnectTo(const std::string& path)
{
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SameUserPeer(int fd)
{
    struct ucred cred;
    socklen_t size = sizeof cred;
    // The kernel records these credentials for the connection; nothing the peer sends changes
    // them.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == geteuid();
}

} // namespace

std::string InstanceSocketPath(const char* className)
{
    const std::string folder = RuntimeFolder()->UserRuntimeFolder();
    if (folder.empty() || !className || !*className)
        return std::string();
    return folder + "/kelo-" + className + ".socket";
}

bool RaiseInstanceWindow(const char* className, const std::string& title, int timeoutMs)
{
    const int fd = ConnectTo(InstanceSocketPath(className));
    if (fd < 0)
        return false;
    bool raised = false;
    std::string answer;
    // A line feed in the title would end the request early. The length limit keeps the whole line
    // under what ReadLine accepts: the longest title, 503 bytes, makes 510 with "RAISE " and the
    // line feed.
    if (SameUserPeer(fd) && title.find('\n') == std::string::npos && title.size() < kMaxRequest - 8
        && SendAll(fd, "RAISE " + title + "\n") && ReadLine(fd, answer, NowMs() + timeoutMs))
        raised = answer == "1";
    close(fd);
    return raised;
}

InstanceWindowServer::~InstanceWindowServer()
{
    Close();
}

bool InstanceWindowServer::Listen(const char* className)
{
    Close();
    const std::string path = InstanceSocketPath(className);
    sockaddr_un address;
    if (!FillAddress(path, address))
        return false;
    // A live owner keeps its socket; one left by a process that is gone is replaced.
    const int probe = ConnectTo(path);
    if (probe >= 0) {
        close(probe);
        return false;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        // Anything other than a socket at this path is left in place. A stale socket has to go, as
        // bind fails on an existing name.
        if (!S_ISSOCK(st.st_mode))
            return false;
        unlink(path.c_str());
    }
    // Non-blocking, so that ServePending's accept returns when no connection is left instead of
    // waiting for one.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // bind creates the socket file under this mask, without rights for group or others. The mask
    // belongs to the whole process, so it is put back at once.
    const mode_t old = umask(077);
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old);
    if (bound != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void InstanceWindowServer::Close()
{
    if (fd_ < 0)
        return;
    close(fd_);
    fd_ = -1;
    // Only the socket this server made is removed.
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(path_.c_str());
    path_.clear();
}

void InstanceWindowServer::ServePending(const std::function<bool(const std::string&)>& raise)
{
    if (fd_ < 0)
        return;
    for (;;) {
        // The accepted socket does not inherit the listener's non-blocking mode; the poll in
        // ReadLine is what limits the wait.
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return; // nothing more waiting
        }
        std::string line;
        // A peer gets a short time to say what it wants; the owner's thread never hangs on it.
        if (SameUserPeer(client) && ReadLine(client, line, NowMs() + 500) && line.compare(0, 6, "RAISE ") == 0) {
            // What follows the six characters of "RAISE " is the title, possibly empty. A
            // malformed request or another user's gets no answer, only the close, which the asking
            // side takes as failure.
            const bool done = raise ? raise(line.substr(6)) : false;
            SendAll(client, done ? "1\n" : "0\n");
        }
        close(client);
    }
}

} // namespace platform

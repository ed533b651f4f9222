#pragma once
// Finding the running copy's window: each process that owns top-level
// windows of a window class listens on a per-user local socket named after
// the class; another process asks it, through the socket, to bring its
// window with a given title (or any) to the foreground.
//
// The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// private folder under /tmp checked to belong to the user) and only peers of
// the same user are answered.
//
// Free of Qt: the launcher uses it on its splash thread.
#include <functional>
#include <string>

namespace platform {

// The socket path of a window class for the current user; empty when no
// private folder can be had.
std::string InstanceSocketPath(const char* className);

// Asks the owner of className's windows to raise its window titled `title`
// (empty: any title). True when a running owner answered that it did.
bool RaiseInstanceWindow(const char* className, const std::string& title, int timeoutMs = 1000);

class InstanceWindowServer {
public:
    InstanceWindowServer() = default;
    ~InstanceWindowServer();
    InstanceWindowServer(const InstanceWindowServer&) = delete;
    InstanceWindowServer& operator=(const InstanceWindowServer&) = delete;

    // Starts listening for className. False when another live process
    // already listens for it, or the socket cannot be made.
    bool Listen(const char* className);
    // Stops listening and removes the socket.
    void Close();

    // The listening descriptor, for a poll loop or a socket notifier; -1 when closed.
    int Fd() const { return fd_; }

    // Answers the requests waiting on the socket without blocking for new
    // ones: raise(title) brings the window forward and answers whether one matched.
    void ServePending(const std::function<bool(const std::string& title)>& raise);

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace platform

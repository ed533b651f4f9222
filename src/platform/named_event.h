#pragma once
// A named manual-reset event shared by the processes of one user: a small
// POSIX shared-memory object holding a flag, a process-shared mutex and a
// condition variable. Once set it stays set and wakes every waiter, in this
// process or another, until it is reset.
//
// The object is private to the user (mode 0600, owner checked on every open)
// and scoped to the user's runtime folder (platform/runtime_folder.h).
// The process that created it removes it when it closes its handle; an event
// left behind by a creator that died is replaced by the next Create.
//
// Free of Qt: the launcher uses it before any toolkit exists.
#include <string>

namespace platform {

class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event, not set; when a live process already created it,
    // opens that one instead (its state is kept). False on failure.
    bool Create(const char* name);
    // Opens an existing event; false when there is none.
    bool Open(const char* name);
    // Closes this handle; the creator's close also removes the name.
    void Close();

    bool IsOpen() const { return shared_ != nullptr; }
    // True when this handle made the event (rather than opening another's).
    bool IsCreator() const { return creator_; }

    bool Set();
    bool Reset();
    bool IsSet() const;
    // Waits until the event is set: timeoutMs < 0 waits without limit.
    // True when it is set.
    bool Wait(int timeoutMs);

    // The shared-memory object name of an event name for the current user.
    static std::string ObjectName(const char* name);
    // Removes the name whoever made it (tests).
    static void Remove(const char* name);

    struct Shared;

private:
    bool Map(int fd, bool initialise);

    Shared* shared_ = nullptr;
    bool creator_ = false;
    std::string objectName_;
};

} // namespace platform

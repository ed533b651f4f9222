/*
 * Keeps a process-wide table of message numbers and one message filter, both behind the same
 * mutex. A caller registers a name, installs a filter that compares against the number, and
 * Deliver then runs that filter on the delivering thread.
 */
#include "platform/window_messages.h"

#include <QCoreApplication>
#include <QHash>

#include <mutex>

namespace platform {
namespace {

ServiceSlot<IWindowMessages>& Slot()
{
    static ServiceSlot<IWindowMessages>* const slot = new ServiceSlot<IWindowMessages>(&MakeSystemWindowMessages);
    return *slot;
}

class ProcessMessages : public IWindowMessages {
public:
    uint32_t RegisterWindowMessage(const QString& name) override
    {
        if (name.isEmpty())
            return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = numbers_.find(name);
        if (it == numbers_.end()) {
            // Numbers run from 0xC000 to 0xFFFF, 16384 names in all. After that new names get 0,
            // while known ones are still found above.
            if (next_ > 0xFFFF)
                return 0;
            it = numbers_.insert(name, next_++);
        }
        return it.value();
    }

    NativeMessageFilter SetMessageFilter(NativeMessageFilter filter) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap leaves the earlier filter in the parameter, empty if there was none.
        std::swap(filter, filter_);
        return filter;
    }

    bool Deliver(NativeMessage& message) override
    {
        NativeMessageFilter filter;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Copied so that the filter runs unlocked: it may register a name or replace itself
            // without deadlocking on this non-recursive mutex, and a replacement made meanwhile
            // cannot destroy it mid-call.
            filter = filter_;
        }
        return filter ? filter(message) : false;
    }

    // The toolkit names its top-level windows' class after the application.
    QString TopLevelWindowClassName() override { return QCoreApplication::applicationName(); }

private:
    std::mutex mutex_;
    QHash<QString, uint32_t> numbers_;
    uint32_t next_ = 0xC000;
    NativeMessageFilter filter_;
};

} // namespace

std::shared_ptr<IWindowMessages> WindowMessages()
{
    return Slot().Get();
}

std::shared_ptr<IWindowMessages> InstallWindowMessages(std::shared_ptr<IWindowMessages> messages)
{
    return Slot().Install(std::move(messages));
}

std::shared_ptr<IWindowMessages> MakeSystemWindowMessages()
{
    return std::make_shared<ProcessMessages>();
}

} // namespace platform

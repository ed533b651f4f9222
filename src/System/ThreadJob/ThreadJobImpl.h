#pragma once
// Binds a payload to background jobs. The holder keeps the container of the
// job it started last; a later start cancels the previous job and moves on to
// a fresh container, so a payload is never shared by two jobs.
#include "System/ThreadJob/JobImplQt.h"

#include <boost/bind/bind.hpp>
#include <memory>

namespace System {

template <typename Job, typename Payload>
class ThreadJobImpl {
public:
    struct Container : ContainerStub {
        Container(QObject* receiver, const char* slot) : job(new Job(receiver, slot)) {}
        Payload payload{};
        std::unique_ptr<Job, typename Job::Deleter> job;
    };

    typedef boost::function<bool(int, const JobCancelFlag&, Payload&)> Work;

    ThreadJobImpl() = default;
    ThreadJobImpl(const ThreadJobImpl&) = delete;
    ThreadJobImpl& operator=(const ThreadJobImpl&) = delete;
    ~ThreadJobImpl() { CancelCurrent(); }

    int Start(const Work& work, QObject* receiver, const char* slot)
    {
        CancelCurrent();
        boost::shared_ptr<Container> next(new Container(receiver, slot));
        current = next;
        Payload* payload = &next->payload;
        Work w = work;
        typename Job::Task task = [w, payload](int number, const JobCancelFlag& flag) {
            return w(number, flag, *payload);
        };
        next->job->SetTask(boost::shared_ptr<ContainerStub>(next), task);
        number = next->job->GetId();
        next->job->Start();
        return number;
    }

    // The payload of the current job once it has reported number; null for a
    // superseded job's number or before the result is there.
    Payload* Result(int finishedNumber)
    {
        if (!current || finishedNumber != number || !current->job->HasResult())
            return nullptr;
        return &current->payload;
    }

    void CancelCurrent()
    {
        if (current)
            current->job->Cancel();
    }

    // The container of the job started last (empty before the first start)
    // and its number.
    boost::shared_ptr<Container> current;
    int number = 0;
};

} // namespace System

#pragma once
// A connection manager that records the URLs it is asked to bring up and
// answers a fixed value; install it with platform::ScopedConnectionManager.
#include "platform/connection_manager.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace testkit {

class RecordingConnectionManager : public platform::IConnectionManager {
public:
    explicit RecordingConnectionManager(bool answer = false) : answer_(answer) {}
    bool EnsureConnection(const QString& url) override
    {
        QMutexLocker lock(&mutex_);
        urls_.append(url);
        return answer_;
    }
    QStringList Urls() const
    {
        QMutexLocker lock(&mutex_);
        return urls_;
    }

private:
    mutable QMutex mutex_;
    QStringList urls_;
    bool answer_;
};

} // namespace testkit

#pragma once
// The current city of a benchmark program: a city file opened read-only as
// the data-file component, with one query cache per thread (as the
// program's own data file keeps them, readers sharing its lock), reopened
// afresh by Open (which drops every cache, for cold rounds).
#include "System/ComponentBase.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/tarn_data_file.h"

#include <QObject>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace kelo_bench {

class BenchCity : public System::NVComponentBase, public Core::IDataFile {
    Q_OBJECT
public:
    BenchCity() : System::NVComponentBase("datafile") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFile>(this);
    }
    void Activate() override {}
    int OpenDataFile(QString) override { return 0; }
    void CloseDataFile() override {}
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return file_;
    }
    bool ValidateDataFile(QString, bool, bool, const std::atomic<bool>&) override { return true; }
    Core::QueryCachePtr GetQueryCache() override
    {
        {
            std::shared_lock<std::shared_mutex> lock(mutex_);
            auto it = caches_.find(std::this_thread::get_id());
            if (it != caches_.end())
                return it->second;
        }
        std::unique_lock<std::shared_mutex> lock(mutex_);
        if (!file_)
            return Core::QueryCachePtr();
        Core::QueryCachePtr& cache = caches_[std::this_thread::get_id()];
        if (!cache)
            cache.reset(new Core::QueryCache(file_));
        return cache;
    }
    QString GetCityName() override { return QString(); }
    QString GetFilePath() override
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return path_;
    }

    // Makes the file at `path` the current city.
    void Open(const QString& path)
    {
        boost::shared_ptr<TarnData::tarn_data_file> opened(
            new TarnData::tarn_data_file(path.toStdU16String(), TarnData::crc_check::skip));
        std::map<std::thread::id, Core::QueryCachePtr> dropped;
        std::unique_lock<std::shared_mutex> lock(mutex_);
        dropped.swap(caches_);
        file_.swap(opened);
        path_ = path;
        lock.unlock();
    }

signals:
    void SignalDataFileAboutToClose();
    void SignalDataFileChanged();

private:
    std::shared_mutex mutex_;
    boost::shared_ptr<TarnData::tarn_data_file> file_;
    std::map<std::thread::id, Core::QueryCachePtr> caches_;
    QString path_;
};

} // namespace kelo_bench

// The city data-file component ("datafile"): the current city, validation of
// data files, the list of available data files and the per-thread query caches.
#pragma once

#include "System/ComponentBase.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"

#include <QMap>
#include <QThread>
#include <QTimer>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <vector>

namespace Core {

class DataFile : public System::NVComponentBase, public IDataFile, public IDataFileList
{
    Q_OBJECT

public:
    DataFile();
    ~DataFile() override;

    void Initialize() override;
    void Activate() override {}

    // IDataFile
    int OpenDataFile(QString path) override;
    void CloseDataFile() override;
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override;
    bool ValidateDataFile(QString path, bool trusted, bool checkOnly, const std::atomic<bool>& cancel) override;
    QueryCachePtr GetQueryCache() override;
    QString GetCityName() override;
    QString GetFilePath() override;

    // IDataFileList
    void ResetFileList() override;
    std::vector<FileInfo> GetFileList() override;
    int GetFileInfo(QString path, FileInfo& info) override;

    // The state of the file; reason (when given) receives why a file is unreadable.
    int ReadFileInfo(const QString& path, TarnData::tarn_data_file* opened, FileInfo& info, QString* reason = nullptr);
    void GetLocations(std::set<QString>& out);

    // The clock of the cache time-out: whole seconds since 1970 UTC.
    typedef std::function<quint32()> Clock;
    void SetClock(Clock clock);
    // The settings key under which a file's validation is remembered.
    static QString ValidationKey(const QString& canonicalNativePath);

Q_SIGNALS:
    void SignalDataFileAboutToClose();
    void SignalDataFileChanged();

private Q_SLOTS:
    void OnCachTimeoutSlot();

private:
    struct CacheEntry
    {
        quint32 created = 0;
        QueryCachePtr cache;
    };

    quint32 Now() const;
    void RecordFolder(const QString& filePath);

    QString path;
    boost::shared_ptr<std::set<QString>> locations;
    boost::shared_ptr<std::vector<FileInfo>> files;
    boost::shared_ptr<TarnData::tarn_data_file> dataFile;
    QTimer cacheTimer;
    // Guards caches and dataFile. Threads asking for the file or their own
    // cache share it; a new cache, a change of city and the time-out take it
    // alone. Caches are destroyed after it is released.
    std::shared_mutex cacheLock;
    typedef QMap<QThread*, CacheEntry> CacheMap;
    CacheMap caches;
    std::recursive_mutex listLock;   // guards locations and files
    Clock clock;
};

} // namespace Core

// The current city data file and the list of available city data files.
#pragma once

#include "core/Version.h"

#include <QObject>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <vector>

namespace TarnData {
class tarn_data_file;
}

namespace Core {

class QueryCache;
typedef boost::shared_ptr<QueryCache> QueryCachePtr;

class IDataFile
{
public:
    virtual ~IDataFile() {}
    // 1 when the file is open and current, otherwise the state that refused it.
    virtual int OpenDataFile(QString path) = 0;
    virtual void CloseDataFile() = 0;
    virtual boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() = 0;
    virtual bool ValidateDataFile(QString path, bool trusted, bool checkOnly, const std::atomic<bool>& cancel) = 0;
    virtual QueryCachePtr GetQueryCache() = 0;
    virtual QString GetCityName() = 0;
    virtual QString GetFilePath() = 0;

    // signals: SignalDataFileAboutToClose(), SignalDataFileChanged()

    // Connects a signal of the data-file component ("2SignalDataFileChanged()")
    // to a slot of the receiver.
    static bool Connect(IDataFile* dataFile, const char* signal, const QObject* receiver, const char* method,
                        Qt::ConnectionType type = Qt::AutoConnection);
};

class IDataFileList
{
public:
    // What a file's header says of it (FileInfo::state, and the answer of
    // GetFileInfo and of opening a city).
    enum FileState : int
    {
        FileUnreadable = 0,          // not readable, or without a valid version
        FileAccepted = 1,
        FileTooOld = 2,              // older than the oldest date this program accepts
        FileNeedsNewerProgram = 3,   // made for a program later than this one
        FileArchitectureUnsupported = 4,
    };

    struct FileInfo
    {
        QString path;
        bool archSupported = false;
        QString name;
        double date = 0;
        Version version;
        int state = FileUnreadable;
    };

    virtual ~IDataFileList() {}
    virtual void ResetFileList() = 0;
    virtual std::vector<FileInfo> GetFileList() = 0;
    virtual int GetFileInfo(QString path, FileInfo& info) = 0;
};

} // namespace Core

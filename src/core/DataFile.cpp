/*
 * Holds the open city data file, the query caches that threads build over it, and the list of city
 * files found on disk. A file becomes current only after the previous one is closed, its content
 * is validated or matches an earlier validation record, and its header passes the version,
 * architecture and date tests. Validation also records the file's folder, which joins the places
 * the list searches. cacheLock covers the current file and the caches; listLock covers the
 * remembered folders and list, which are kept until ResetFileList.
 */
#include "core/DataFile.h"

#include "System/Logger.h"
#include "core/ISettings.h"
#include "core/Settings.h"
#include "database/tarn_data_file.h"
#include "platform/variant_time.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace Core {
namespace {

// Data dates older than this are too old for the program.
double OldestAcceptedDate()
{
    static const double day = [] {
        double d = 0;
        platform::DateToVariantTime(QDate(2011, 4, 1), d);
        return d;
    }();
    return day;
}

// The program's own date: newer data needs a newer program.
double ProgramDate()
{
    // The three strings parse to 7 April 2011. ReadFileInfo refuses a header only when its mpd is
    // greater, so that day itself still passes.
    static const double day = [] {
        double d = 0;
        platform::DateToVariantTime(QDate(QStringLiteral("2011").toInt(), QStringLiteral("4").toInt(),
                                          QStringLiteral("7").toInt()),
                                    d);
        return d;
    }();
    return day;
}

// Lets a running check ask whether to stop: canceled() reads the caller's flag afresh at each
// call, while range and position are ignored.
class Progress : public TarnData::i_progress
{
public:
    explicit Progress(const std::atomic<bool>& c) : cancel(c) {}
    void set_range(std::uint32_t, std::uint32_t) override {}
    void set_position(std::uint32_t) override {}
    bool canceled() override { return cancel.load(); }

private:
    // Held by reference, so the flag must outlive this object.
    const std::atomic<bool>& cancel;
};

} // namespace

// IDataFile is not a QObject, so the sender is found by a cross-cast to the implementing object. A
// null pointer, or an implementation that is no QObject, gives false.
bool IDataFile::Connect(IDataFile* dataFile, const char* signal, const QObject* receiver, const char* method,
                        Qt::ConnectionType type)
{
    QObject* sender = dynamic_cast<QObject*>(dataFile);
    if (!sender)
        return false;
    return QObject::connect(sender, signal, receiver, method, type);
}

DataFile::DataFile() : System::NVComponentBase("datafile")
{
    cacheTimer.setInterval(3000);
    cacheTimer.setSingleShot(false);
    connect(&cacheTimer, SIGNAL(timeout()), this, SLOT(OnCachTimeoutSlot()));
    cacheTimer.start();
}

DataFile::~DataFile()
{
    cacheTimer.stop();
    // These locals outlive the locked block, so neither the caches nor the file are released while
    // cacheLock is held.
    CacheMap dropped;
    boost::shared_ptr<TarnData::tarn_data_file> file;
    {
        std::unique_lock<std::shared_mutex> lock(cacheLock);
        dropped.swap(caches);
        file.swap(dataFile);
    }
}

void DataFile::Initialize()
{
    RegisterComponent();
    RegisterInterface<IDataFile>(this);
    RegisterInterface<IDataFileList>(this);
}

void DataFile::SetClock(Clock c)
{
    clock = std::move(c);
}

quint32 DataFile::Now() const
{
    if (clock)
        return clock();
    return static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
}

// Closes the present city before looking at the new file, so a refused file leaves no city open
// rather than the old one.
int DataFile::OpenDataFile(QString filePath)
{
    FileInfo info;
    try {
        CloseDataFile();
        {
            // Caches made while no city was open hold no file: they go too.
            CacheMap dropped;
            {
                std::unique_lock<std::shared_mutex> lock(cacheLock);
                dropped.swap(caches);
            }
        }
        const QFileInfo fi(filePath);
        if (!fi.isFile() || !fi.isReadable())
            return FileUnreadable;
        path = QDir::toNativeSeparators(fi.absoluteFilePath());
        std::atomic<bool> cancel(false);
        // An unrecorded or changed file gets the full check here. Nothing sets this local cancel
        // flag, so the check runs to its end.
        if (!ValidateDataFile(path, false, false, cancel)) {
            path.clear();
            return FileUnreadable;
        }
        boost::shared_ptr<TarnData::tarn_data_file> opened(
            new TarnData::tarn_data_file(QDir::fromNativeSeparators(path).toStdU16String(), TarnData::crc_check::skip));
        ReadFileInfo(QString(), opened.get(), info);
        // The throw leads to the catch below, which clears the path and returns the state behind
        // the refusal. An exception before the header is read leaves info at its default,
        // FileUnreadable.
        if (info.state != FileAccepted)
            throw unicore::exception("Unsupported file");
        {
            // Published only once accepted: no thread's query cache is ever
            // made over a file that is refused.
            std::unique_lock<std::shared_mutex> lock(cacheLock);
            dataFile = opened;
        }
        // Emitted with cacheLock free: a directly connected slot may call GetDataFile, and a
        // shared_mutex must not be locked twice by one thread.
        Q_EMIT SignalDataFileChanged();
        if (ISettingEntryPtr entry = Settings::GetSettingEntry(QStringLiteral("Core"), ISettings::EntryUser))
            entry->SetString(QStringLiteral("LastCityDatabase"), path);
        return info.state;
    } catch (const std::exception&) {
        path.clear();
        boost::shared_ptr<TarnData::tarn_data_file> dropped;
        {
            std::unique_lock<std::shared_mutex> lock(cacheLock);
            dropped.swap(dataFile);
        }
        return info.state;
    }
}

void DataFile::CloseDataFile()
{
    // This extra reference keeps dataFile.reset() below from destroying the file inside the lock.
    boost::shared_ptr<TarnData::tarn_data_file> current = GetDataFile();
    if (!current)
        return;
    // Sent while the file is still current, so directly connected receivers can still reach it
    // through GetDataFile.
    Q_EMIT SignalDataFileAboutToClose();
    path.clear();
    CacheMap dropped;
    {
        std::unique_lock<std::shared_mutex> lock(cacheLock);
        dataFile.reset();
        dropped.swap(caches);
    }
    current.reset();
}

// The caller gets its own reference, which keeps the file alive across a change of city. Null when
// no city is open.
boost::shared_ptr<TarnData::tarn_data_file> DataFile::GetDataFile()
{
    std::shared_lock<std::shared_mutex> lock(cacheLock);
    return dataFile;
}

QString DataFile::GetCityName()
{
    boost::shared_ptr<TarnData::tarn_data_file> current = GetDataFile();
    if (!current)
        return QString();
    try {
        return QString::fromStdU16String(current->header().name);
    } catch (const std::exception&) {
        return QString();
    }
}

QString DataFile::GetFilePath()
{
    return path;
}

// Keyed by the calling thread. Callers should hold the returned pointer while they work, since
// that reference is what stops the time-out from removing the cache.
QueryCachePtr DataFile::GetQueryCache()
{
    QThread* key = QThread::currentThread();
    {
        // The usual case, a thread asking again, shares the lock with the others.
        std::shared_lock<std::shared_mutex> lock(cacheLock);
        auto it = caches.constFind(key);
        if (it != caches.constEnd())
            return it->cache;
    }
    // A shared lock cannot be turned into an exclusive one, so it is released first and the map is
    // searched again.
    std::unique_lock<std::shared_mutex> lock(cacheLock);
    auto it = caches.constFind(key);
    if (it != caches.constEnd())
        return it->cache;
    CacheEntry entry;
    // Later hits do not renew this, so the time-out measures age since creation, not since last
    // use.
    entry.created = Now();
    entry.cache.reset(new QueryCache(dataFile));
    caches.insert(key, entry);
    return entry.cache;
}

void DataFile::OnCachTimeoutSlot()
{
    const quint32 now = Now();
    // Takes over the last references, so the caches are destroyed when the function returns, after
    // the unlock, and not inside erase.
    std::vector<QueryCachePtr> dropped;
    std::unique_lock<std::shared_mutex> lock(cacheLock);
    for (auto it = caches.begin(); it != caches.end();) {
        // A count of 1 means only the map holds the cache, and the exclusive lock keeps threads
        // from fetching it meanwhile. Unsigned subtraction survives a wrap of the seconds: created
        // 4294967290 and now 5 give 11, which is dropped; an age of exactly 10 stays.
        if (it->cache.use_count() == 1 && static_cast<quint32>(now - it->created) > 10) {
            dropped.push_back(it->cache);
            it = caches.erase(it);
        } else {
            ++it;
        }
    }
    lock.unlock();
}

// For example, /maps/50%.nvdat becomes =maps=50%25.nvdat.
QString DataFile::ValidationKey(const QString& native)
{
    // The path becomes one key: its separators turn into "=", and what could
    // still act as a separator is escaped.
    QString key = EscapeSettingsKey(QDir::fromNativeSeparators(native).replace(QLatin1Char('/'), QLatin1Char('=')));
    return key;
}

// With checkOnly nothing is read from the data or recorded: a matching record gives true, anything
// else gives the value of trusted. Without checkOnly, trusted skips the content check but still
// writes the record.
bool DataFile::ValidateDataFile(QString filePath, bool trusted, bool checkOnly, const std::atomic<bool>& cancel)
{
    const QFileInfo fi(filePath);
    if (!fi.exists())
        return false;
    // The canonical path resolves links, so one file reached by two routes shares one record.
    const QString native = QDir::toNativeSeparators(fi.canonicalFilePath());
    ISettingEntryPtr entry = Settings::GetSettingEntry(QStringLiteral("DataFileLocatons/Validated"), ISettings::EntrySystem);
    if (!entry)
        return false;
    const QString key = ValidationKey(native);
    const int stamp = static_cast<int>(static_cast<quint32>(fi.lastModified().toSecsSinceEpoch()));
    bool recorded = false;
    // The flag tells a missing record from a stored -1, which is also the default.
    const int stored = entry->IntValue(key, -1, &recorded);
    // Beside the time in seconds (the record as it always was), the file's size
    // and its time in milliseconds: a file replaced within the same second is
    // checked again. They sit under the file's key followed by "%size" and
    // "%msec", which no key made from a path can be ("%" is escaped there). A
    // record without them is from an older run: its file is checked once more.
    const QString size = QString::number(fi.size());
    const QString msec = QString::number(fi.lastModified().toMSecsSinceEpoch());
    const QString sizeKey = key + QStringLiteral("%size");
    const QString msecKey = key + QStringLiteral("%msec");
    const bool same = recorded && stamp == stored && entry->StringValue(sizeKey) == size &&
                      entry->StringValue(msecKey) == msec;

    // A file without a record is always checked, whatever its time stamp.
    if (!same) {
        if (checkOnly)
            return trusted;
        if (!trusted) {
            try {
                TarnData::tarn_data_file check(QDir::fromNativeSeparators(filePath).toStdU16String(), TarnData::crc_check::verify);
                Progress progress(cancel);
                check.header();
                check.ensure_data_opened(&progress);
                check.data_part();
                if (!check.is_complete(true))
                    return false;
            } catch (const std::exception& e) {
                // An exception after a cancel request is not logged as an error of the file.
                if (!cancel.load())
                    NVLOG(System::LogError, "Core::DataFile::ValidateDataFile", QString::fromLocal8Bit(e.what()));
                return false;
            }
        }
        // These values were taken before the check, so a file whose size or time changes during it
        // will not match the record next time.
        entry->SetInt(key, stamp);
        entry->SetString(sizeKey, size);
        entry->SetString(msecKey, msec);
    } else if (checkOnly) {
        return true;
    }
    RecordFolder(fi.canonicalFilePath());
    return true;
}

void DataFile::RecordFolder(const QString& canonicalFile)
{
    ISettingEntryPtr entry = Settings::GetSettingEntry(QStringLiteral("DataFileLocatons"), ISettings::EntrySystem);
    if (!entry)
        return;
    const QString folder = QDir::toNativeSeparators(QFileInfo(canonicalFile).absoluteDir().canonicalPath());
    std::set<QString> known;
    GetLocations(known);
    if (known.count(folder))
        return;
    int next = 1;
    const QStringList keys = entry->ChildKeys();
    if (!keys.isEmpty()) {
        // Keys that are not numbers count as 0, so keys 1, 4 and "x" give 5. Going past the
        // largest, instead of counting keys, avoids overwriting an entry when numbers have gaps.
        int largest = 0;
        for (const QString& k : keys) {
            bool ok = false;
            const int n = k.toInt(&ok, 10);
            largest = qMax(largest, ok ? n : 0);
        }
        next = largest + 1;
    }
    entry->SetString(QString::number(next), folder);
}

void DataFile::GetLocations(std::set<QString>& out)
{
    // The mutex must be recursive, because GetFileList calls this while already holding it.
    std::lock_guard<std::recursive_mutex> lock(listLock);
    if (locations) {
        out = *locations;
        return;
    }
    out.clear();
    // Without settings the result is empty and is not remembered, so the next call tries again.
    boost::shared_ptr<ISettings> settings = Resolve<ISettings>();
    if (!settings)
        return;
    if (ISettingEntryPtr entry = settings->GetSettingEntry(QStringLiteral("DataFileLocatons"), ISettings::EntrySystem)) {
        for (const QString& key : entry->ChildKeys()) {
            const QString folder = entry->StringValue(key, QString());
            if (!folder.isEmpty())
                out.insert(QDir::toNativeSeparators(folder));
        }
    }
    const QString city = settings->GetCityDir();
    if (!city.isEmpty())
        out.insert(city);
    const QString home = settings->GetHomeDir();
    if (!home.isEmpty())
        out.insert(home);
    locations.reset(new std::set<QString>(out));
}

void DataFile::ResetFileList()
{
    std::lock_guard<std::recursive_mutex> lock(listLock);
    locations.reset();
    files.reset();
}

int DataFile::GetFileInfo(QString filePath, FileInfo& info)
{
    return ReadFileInfo(filePath, nullptr, info);
}

// Given an opened file, it reads that header and only copies filePath into info; otherwise it
// opens the file itself and closes it on return. The tests run in order and the first that fails
// decides the state, so an invalid version hides a date problem.
int DataFile::ReadFileInfo(const QString& filePath, TarnData::tarn_data_file* opened, FileInfo& info, QString* reason)
{
    info = FileInfo();
    try {
        std::unique_ptr<TarnData::tarn_data_file> own;
        TarnData::tarn_data_file* file = opened;
        if (!file) {
            own.reset(new TarnData::tarn_data_file(QDir::fromNativeSeparators(filePath).toStdU16String(), TarnData::crc_check::skip));
            file = own.get();
        }
        info.path = filePath;
        const TarnData::data_file_header& header = file->header();
        // Only the bit worth 4 counts: 6 passes, 3 does not.
        info.archSupported = (header.arch & 4) != 0;
        info.name = QString::fromStdU16String(header.name);
        info.date = header.bd;
        info.version.Parse(QString::fromStdU16String(header.fbn));
        if (!info.version.IsValid())
            info.state = FileUnreadable;
        else if (!info.archSupported)
            info.state = FileArchitectureUnsupported;
        else if (header.mpd > ProgramDate())
            info.state = FileNeedsNewerProgram;
        else if (header.bvd < OldestAcceptedDate())
            info.state = FileTooOld;
        else
            info.state = FileAccepted;
    } catch (const std::exception& e) {
        // Wipes fields filled before the exception, so a failed read does not hand back half a
        // header.
        info = FileInfo();
        if (reason)
            *reason = QString::fromLocal8Bit(e.what());
        return FileUnreadable;
    }
    if (reason && info.state == FileUnreadable)
        *reason = QStringLiteral("no valid version in its header");
    return info.state;
}

std::vector<IDataFileList::FileInfo> DataFile::GetFileList()
{
    std::lock_guard<std::recursive_mutex> lock(listLock);
    if (files)
        return *files;
    std::set<QString> folders;
    GetLocations(folders);
    std::vector<FileInfo> list;
    for (const QString& folder : folders) {
        QDir dir(folder);
        if (!dir.exists())
            continue;
        const QFileInfoList entries =
            dir.entryInfoList(QStringList{ QStringLiteral("*.nvdat") }, QDir::Files | QDir::Readable,
                              QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& entry : entries) {
            FileInfo info;
            QString reason;
            const QString path = QDir(dir.absolutePath()).filePath(entry.fileName());
            // Files refused for their date or architecture stay in the list with that state; only
            // unreadable ones are left out.
            if (ReadFileInfo(path, nullptr, info, &reason) != FileUnreadable)
                list.push_back(info);
            else
                NVLOG(System::LogError, "Core::DataFile::GetFileList",
                      QStringLiteral("City file %1 left out: it cannot be read (%2)")
                          .arg(QDir::toNativeSeparators(path), reason.isEmpty() ? QStringLiteral("unknown error") : reason));
        }
    }
    // Newest version first, with the name deciding between equal versions.
    std::sort(list.begin(), list.end(), [](const FileInfo& a, const FileInfo& b) {
        if (a.version == b.version)
            return a.name < b.name;
        return b.version < a.version;
    });
    auto same = [](const FileInfo& a, const FileInfo& b) {
        return a.version.name == b.version.name && a.version.nameQualifier == b.version.nameQualifier;
    };
    // Each city once, with its newest file; the older copies are named in the log.
    std::vector<FileInfo> kept;
    for (const FileInfo& info : list) {
        // Only the last kept entry is compared, so this relies on the sort placing copies of a
        // city side by side. Of three such neighbours the first stays and the other two are
        // logged.
        if (!kept.empty() && same(kept.back(), info)) {
            NVLOG(System::LogWarning, "Core::DataFile::GetFileList",
                  QStringLiteral("City file %1 left out: %2 holds the same city in the same or a newer version")
                      .arg(QDir::toNativeSeparators(info.path), QDir::toNativeSeparators(kept.back().path)));
            continue;
        }
        kept.push_back(info);
    }
    list.swap(kept);
    // Remembers a separate copy, so callers may change theirs. Files added on disk later appear
    // only after ResetFileList.
    files.reset(new std::vector<FileInfo>(list));
    return list;
}

} // namespace Core

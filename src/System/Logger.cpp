#include "System/Logger.h"

#include "platform/debug_output.h"
#include "platform/home_dir.h"
#include "platform/module_path.h"
#include "platform/registry.h"
#include "unicore/stored_variant.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

namespace System {
namespace {

// The names under which the native settings store keeps the program's values.
const char kOrganizationName[] = "Corvale";
const char kApplicationName[] = "KeloMobile";

// Built before the start function runs, so that the first log statement never
// races the mutex's own construction; never destroyed, so that a thread that
// still logs while the process exits finds it.
std::recursive_mutex& LogMutexStorage()
{
    static std::recursive_mutex* const mutex = new std::recursive_mutex;
    return *mutex;
}
const bool kLogMutexBuilt = (LogMutexStorage(), true);

// The process's logger once Instance() has made it; EndProcessNow closes its
// file and makes none.
std::atomic<Logger*> g_processLogger{nullptr};

// The start of the toolkit's warning that its display connection broke (the
// X11 connection), after which it calls exit(1).
const char kDisplayLost[] = "The X11 connection broke";

// While a logger reads its configuration, the toolkit's messages of that
// thread (a settings file with a value that cannot be decoded, say) wait
// here and are written once its file is open: logging them at once would
// ask for the logger being built.
thread_local QStringList* configurationMessages = nullptr;

} // namespace

std::recursive_mutex& LogMutex()
{
    (void)kLogMutexBuilt;
    return LogMutexStorage();
}

QElapsedTimer& ElapsedClock()
{
    static QElapsedTimer clock;
    return clock;
}

std::u16string ToStdWString(const QString& text)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    std::u16string result;
    for (int i = 0; i < text.size() && units[i] != 0; ++i)
        result.push_back(units[i]);
    return result;
}

void SplitLogContext(const QString& text, QString& head, QString& rest)
{
    const int at = text.indexOf(QLatin1String("::"));
    if (at < 0) {
        head = text;
        rest.clear();
        return;
    }
    head = text.left(at).trimmed();
    rest = text.mid(at + 2).trimmed();
}

void LogFilterNode::Insert(const QString& path, bool enabled)
{
    QString head, rest;
    SplitLogContext(path, head, rest);
    auto it = children.find(head);
    if (it != children.end()) {
        LogFilterNode& child = it->second;
        if (child.state == Off)
            return; // an entry below a node that is off changes nothing
        if (rest.isEmpty()) {
            child.state = enabled ? On : Off;
            if (!enabled)
                child.children.clear();
        } else {
            child.Insert(rest, enabled);
        }
        return;
    }
    LogFilterNode node;
    node.name = head;
    if (rest.isEmpty())
        node.state = enabled ? On : Off;
    else
        node.Insert(rest, enabled);
    children.emplace(head, std::move(node));
}

bool LogFilterNode::Accepts(const QString& context) const
{
    if (context.isEmpty())
        return true;
    if (children.empty())
        return true;
    return Match(context.trimmed(), state == On);
}

bool LogFilterNode::Match(const QString& context, bool inherited) const
{
    if (state == On)
        inherited = true;
    if (children.empty())
        return inherited;
    QString head, rest;
    SplitLogContext(context, head, rest);
    auto it = children.find(head);
    if (it == children.end())
        return inherited;
    const LogFilterNode& child = it->second;
    if (child.state == Off)
        return false;
    if (rest.isEmpty())
        return child.state == On ? true : inherited;
    return child.Match(rest, inherited);
}

Logger& Logger::Instance()
{
    // Function-local static: creation is safe against concurrent first calls,
    // also from WriteRaw and ApplyConfiguredLevel, which hold no lock. At
    // the normal end the process's logger closes its file among the exit
    // handlers, where its destruction would come, but the object itself
    // stays: threads may still log until the process is gone, to the
    // debugger output only. An end through EndProcessNow closes the file
    // there.
    static Logger* const instance = [] {
        Logger* logger = new Logger;
        std::atexit([] { Instance().CloseFile(); });
        g_processLogger.store(logger, std::memory_order_release);
        return logger;
    }();
    return *instance;
}

Logger::Logger()
{
    filterRoot_.state = LogFilterNode::NotSet;
    QStringList messages;
    QStringList* const outer = configurationMessages;
    configurationMessages = &messages;
    Configure();
    configurationMessages = outer;
    for (const QString& message : messages)
        Write(LogWarning, QStringLiteral("Qt"), message);
}

Logger::~Logger()
{
    CloseFile();
}

void Logger::CloseFile()
{
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    stream_.reset();
    file_.reset();
}

void Logger::Configure()
{
    // The toolkit's native settings store of the handheld is the registry's
    // user scope, where the settings keep the home folder.
    const std::unique_ptr<QSettings> nativeStore = platform::Registry()->OpenSettings(
        platform::RegistryScope::User, QString::fromLatin1(kOrganizationName), QString::fromLatin1(kApplicationName));
    QSettings& native = *nativeStore;
    QString home = native.value(QStringLiteral("Core/HomeDir")).toString();
    if (home.isEmpty())
        home = platform::HomeDir()->DefaultHomeDir();

    QString additionalPath;
    if (!home.isEmpty()) {
        const QString inHome = QDir::toNativeSeparators(home + QStringLiteral("/Additional.conf"));
        if (QFileInfo::exists(inHome)) {
            additionalPath = inHome;
        } else {
            const QString programDir = platform::ModuleDir();
            if (!programDir.isEmpty()) {
                const QString besideProgram =
                    QDir::toNativeSeparators(programDir + QStringLiteral("/Additional.conf"));
                if (QFileInfo::exists(besideProgram))
                    additionalPath = besideProgram;
            }
        }
    }
    // The file is the user's: a value in it that cannot be decoded is left
    // out of a copy that the settings read instead, the file itself stays.
    QTemporaryFile cleaned;
    std::unique_ptr<QSettings> additional;
    if (!additionalPath.isEmpty()) {
        QFile file(additionalPath);
        QByteArray data;
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
        QStringList skipped;
        if (unicore::DropUndecodableIniValues(data, skipped)) {
            for (const QString& key : skipped) {
                if (configurationMessages)
                    configurationMessages->append(
                        QStringLiteral("Logger: the value of \"%1\" in %2 cannot be decoded and is skipped")
                            .arg(key, additionalPath));
            }
            if (cleaned.open() && cleaned.write(data) == data.size() && cleaned.flush())
                additional.reset(new QSettings(cleaned.fileName(), QSettings::IniFormat));
        } else {
            additional.reset(new QSettings(additionalPath, QSettings::IniFormat));
        }
    }
    QSettings& source = additional ? *additional : native;

    source.beginGroup(QStringLiteral("Logger"));
    filePath_ = source.value(QStringLiteral("File"), home + QStringLiteral("/KeloMobile.log")).toString();

    const QVariant level = source.value(QStringLiteral("Level"));
    if (!level.isValid()) {
        configuredLevel_ = LogError;
    } else {
        bool ok = false;
        const int value = level.toString().trimmed().toInt(&ok);
        if (!ok)
            configuredLevel_ = LogFatal; // a text that is not a number
        else if (value < LogFatal || value > LogDebug)
            configuredLevel_ = LogError;
        else
            configuredLevel_ = value;
    }

    keptFiles_ = source.value(QStringLiteral("Quantity"), 3).toInt();
    // Size is in KiB; the product is kept inside the 32-bit field.
    const qint64 sizeBytes = qint64(source.value(QStringLiteral("Size"), 20).toInt()) * 1024;
    sizeLimit_ = int(qBound<qint64>(INT_MIN, sizeBytes, INT_MAX));
    restart_ = source.value(QStringLiteral("Restart"), false).toBool();

    source.beginGroup(QStringLiteral("Subsystems"));
    const QStringList keys = source.childKeys();
    for (const QString& key : keys)
        AddSubsystem(key, source.value(key, true).toBool());
    source.endGroup();
    source.endGroup();

    RemoveSurplusCopies();

    const QFileInfo info(filePath_);
    if (!filePath_.isEmpty() && info.exists() && (restart_ || info.size() > qint64(sizeLimit_) - 30))
        RotateFiles();
    OpenFile();
}

void Logger::RemoveSurplusCopies()
{
    if (filePath_.isEmpty())
        return;
    const QFileInfo log(filePath_);
    const QString logName = log.fileName();
    if (logName.isEmpty())
        return;
    QDir dir = log.absoluteDir();
    const QStringList entries =
        dir.entryList(QStringList() << logName + QStringLiteral(".*"), QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& entry : entries) {
        const int dot = entry.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || entry.left(dot) != logName)
            continue;
        bool ok = false;
        const int number = entry.mid(dot + 1).toInt(&ok, 10);
        if (ok && number >= keptFiles_)
            dir.remove(entry);
    }
}

void Logger::AddSubsystem(const QString& key, bool enabled)
{
    if (enabled && key == QLatin1String("All")) {
        filterRoot_.state = LogFilterNode::On;
        return;
    }
    filterRoot_.Insert(key.trimmed(), enabled);
}

bool Logger::IsEnabled(QString context) const
{
    return filterRoot_.Accepts(context);
}

QString Logger::LevelTag(int level)
{
    switch (level) {
    case LogFatal: return QStringLiteral(" <FATAL> ");
    case LogError: return QStringLiteral(" <ERROR> ");
    case LogWarning: return QStringLiteral(" <WARNING> ");
    case LogInfo: return QStringLiteral(" <INFO> ");
    case LogDebug: return QStringLiteral(" <DEBUG> ");
    default: return QStringLiteral(" <UNKNOWN> ");
    }
}

void Logger::WriteDebugOutput(const QString& message)
{
    const QElapsedTimer& clock = ElapsedClock();
    // The toolkit's elapsed time of the handheld wrapped after one day.
    const qint64 elapsed = clock.isValid() ? clock.elapsed() % 86400000 : 0;
    std::u16string line = ToStdWString(QString::number(elapsed));
    line.push_back(u':');
    line += ToStdWString(message);
    line.push_back(u'\n');
    platform::DebugOutput()->Write(line);
}

void Logger::WriteTerminal(int level, const QString& context, const QString& message)
{
    // The user's terminal gets the records that need attention, and only
    // those: warnings, errors and fatal records.
    if (level < LogFatal || level > LogWarning)
        return;
    QString line = QStringLiteral("KeloMobile");
    line += LevelTag(level);
    line += QLatin1Char('{');
    line += context;
    line += QLatin1String("} ");
    line += message;
    line += QLatin1Char('\n');
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
}

void Logger::Write(int level, QString context, QString message)
{
    WriteDebugOutput(message);
    WriteTerminal(level, context, message);
    if (!file_)
        return;
    QString record = QDateTime::currentDateTime().toString(QStringLiteral("[dd.MM.yyyy hh:mm:ss.zzz]"));
    record += LevelTag(level);
    record += QLatin1Char('{');
    record += context;
    record += QLatin1String("} ");
    record += message;

    const qint64 current = QFileInfo(filePath_).size();
    if (current + record.size() >= qint64(sizeLimit_)) {
        stream_.reset();
        file_.reset();
        RotateFiles();
        OpenFile();
        if (!file_)
            return;
    }
    *stream_ << record << QLatin1Char('\n');
    stream_->flush();
    file_->flush();
}

void Logger::WriteRaw(const char* text)
{
    if (!text)
        return;
    std::lock_guard<std::recursive_mutex> lock(LogMutex());
    QFile* file = file_.get();
    if (!file)
        return;
    const int fd = file->handle();
    if (fd < 0)
        return;
    // Straight to the descriptor, the three parts in one call: no allocation
    // on this path, and the line is never split by another writer.
    static const char kPrefix[] = "******** ";
    static const char kEnd[] = "\n";
    struct iovec parts[3] = {
        {const_cast<char*>(kPrefix), sizeof kPrefix - 1},
        {const_cast<char*>(text), std::strlen(text)},
        {const_cast<char*>(kEnd), 1},
    };
    size_t total = parts[0].iov_len + parts[1].iov_len + parts[2].iov_len;
    struct iovec* next = parts;
    int count = 3;
    while (total > 0 && count > 0) {
        const ssize_t n = ::writev(fd, next, count);
        if (n <= 0)
            return;
        total -= size_t(n);
        size_t done = size_t(n);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

void Logger::Log(int level, const QString& context, const QString& message)
{
    NVLOG(level, context, message);
}

void Logger::ApplyConfiguredLevel()
{
    activeLevel_.store(configuredLevel_, std::memory_order_relaxed);
}

void Logger::RotateFiles()
{
    if (filePath_.isEmpty())
        return;
    if (keptFiles_ <= 1) {
        // One file only: it starts again empty rather than growing without bound.
        QFile::remove(filePath_);
        return;
    }
    // Each copy moves one number up, the oldest kept one dropping out. Only
    // the copies the folder holds are touched, so the work follows the
    // folder's listing whatever the quantity says.
    auto copyName = [this](int i) { return QStringLiteral("%1.%2").arg(filePath_).arg(i); };
    const QFileInfo log(filePath_);
    const QString logName = log.fileName();
    std::vector<int> copies;
    if (!logName.isEmpty()) {
        const QStringList entries = log.absoluteDir().entryList(QStringList() << logName + QStringLiteral(".*"),
                                                                QDir::Files | QDir::Hidden, QDir::Unsorted);
        for (const QString& entry : entries) {
            if (entry.size() <= logName.size() + 1 || !entry.startsWith(logName) ||
                entry[logName.size()] != QLatin1Char('.'))
                continue;
            const QString suffix = entry.mid(logName.size() + 1);
            bool ok = false;
            const int number = suffix.toInt(&ok, 10);
            // Only the names the rotation itself writes: "name.N", N from 1.
            if (ok && number >= 1 && number <= keptFiles_ - 2 && suffix == QString::number(number))
                copies.push_back(number);
        }
    }
    std::sort(copies.begin(), copies.end(), std::greater<int>());
    for (const int i : copies) {
        const QString target = copyName(i + 1);
        if (QFileInfo::exists(target))
            QFile::remove(target);
        QFile::rename(copyName(i), target);
    }
    if (QFileInfo::exists(filePath_)) {
        const QString target = copyName(1);
        if (QFileInfo::exists(target))
            QFile::remove(target);
        QFile::rename(filePath_, target);
    }
}

void Logger::OpenFile()
{
    stream_.reset();
    file_.reset(new QFile(filePath_));
    if (filePath_.isEmpty() || !file_->open(QIODevice::WriteOnly | QIODevice::Append)) {
        file_.reset();
        return;
    }
    // A new stream takes the locale codec of this moment.
    stream_.reset(new QTextStream(file_.get()));
}

void LogMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The toolkit's display connection is gone and the toolkit ends the
    // process with exit(1) as soon as this returns: an error, and the end.
    const bool displayLost = type == QtWarningMsg && text.startsWith(QLatin1String(kDisplayLost));
    int level;
    switch (type) {
    case QtDebugMsg: return;
    case QtInfoMsg: level = LogInfo; break;
    case QtWarningMsg: level = displayLost ? LogError : LogWarning; break;
    case QtCriticalMsg: level = LogError; break;
    case QtFatalMsg: level = LogFatal; break;
    default: level = LogWarning; break;
    }
    const bool ends = type == QtFatalMsg || displayLost;
    if (configurationMessages && !ends) {
        configurationMessages->append(text);
        return;
    }
    NVLOG(level, "Qt", text);
    if (ends)
        EndProcessNow(1);
}

void EndProcessNow(int status)
{
    // exit() would run the exit handlers, and with them the destructors of
    // every static object, the toolkit's among them (its image readers'
    // registry, its calendars), while pool jobs and the map engine's thread
    // still run and use them. The process ends here instead, with none of
    // that destroyed.
    //
    // A thread that is writing a record finishes it. One that holds the log
    // mutex for longer (stopped, or waiting for something this thread holds)
    // does not keep the process alive: after two seconds it ends without the
    // file closed, which loses nothing, since every record is flushed when it
    // is written.
    std::recursive_mutex& mutex = LogMutex();
    bool locked = mutex.try_lock();
    for (int waited = 0; !locked && waited < 2000; ++waited) {
        ::usleep(1000);
        locked = mutex.try_lock();
    }
    // The mutex stays taken: no record starts after the file is closed.
    if (locked) {
        if (Logger* logger = g_processLogger.load(std::memory_order_acquire))
            logger->CloseFile();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

namespace detail {

LogStatementLock::LogStatementLock()
{
    LogMutex().lock();
}

LogStatementLock::~LogStatementLock()
{
    LogMutex().unlock();
}

} // namespace detail

} // namespace System

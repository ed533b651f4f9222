#pragma once
// The process-wide logger: one log file rotated by size, every message echoed
// to the debugger output, records let through by a level threshold and a tree
// of subsystem names read from the "Logger" group of "/Additional.conf".
//
// Every logging site uses the one log statement NVLOG(level, context, message):
//   NVLOG(System::LogError, "System::JobImplQt::run", QString("...%1").arg(x));
// The message expression is evaluated only when the record passes the level
// threshold and the subsystem filter.
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QFile;
class QTextStream;

namespace System {

// Log levels: a smaller value is more severe.
enum LogLevel : int {
    LogFatal = 0,
    LogError = 1,
    LogWarning = 2,
    LogInfo = 3,
    LogDebug = 4,
};

// The process-wide recursive log mutex; the innermost lock of the program.
std::recursive_mutex& LogMutex();

// The process-wide elapsed-time clock; invalid until the start function starts it.
QElapsedTimer& ElapsedClock();

// UTF-16 code units of the text up to, not including, the first U+0000.
std::u16string ToStdWString(const QString& text);

// Splits a context at its first "::" into a trimmed head and rest.
void SplitLogContext(const QString& text, QString& head, QString& rest);

// One node of the subsystem filter tree.
struct LogFilterNode {
    enum State { Off = 0, On = 1, NotSet = 2 };

    QString name;
    int state = NotSet;
    std::map<QString, LogFilterNode> children; // ordered by UTF-16 code units

    void Insert(const QString& path, bool enabled);
    bool Accepts(const QString& context) const;
    bool Match(const QString& context, bool inherited) const;
};

class Logger {
public:
    // The process-wide logger, created on first use.
    static Logger& Instance();

    // Reads the configuration, tidies the numbered copies, rotates when due and
    // opens the log file. Tests may construct their own loggers.
    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    int ActiveLevel() const { return activeLevel_.load(std::memory_order_relaxed); }
    int ConfiguredLevel() const { return configuredLevel_; }
    int KeptFiles() const { return keptFiles_; }
    int SizeLimit() const { return sizeLimit_; }
    bool Restart() const { return restart_; }
    const QString& FilePath() const { return filePath_; }
    bool HasFile() const { return file_ != nullptr; }

    // The subsystem filter's decision for a context.
    bool IsEnabled(QString context) const;
    // The log statement for a message that is already built: under the log
    // mutex, the record is written when the active level admits the level and
    // the subsystem filter lets the context pass. NVLOG is the same statement
    // that builds its message only when the record passes.
    static void Log(int level, const QString& context, const QString& message);
    // Writes one record; the caller has checked the threshold and the filter.
    // Every record goes to the file and the debugger output; warnings, errors
    // and fatal records also to the standard error stream, as
    // "KeloMobile <LEVEL> {context} message".
    void Write(int level, QString context, QString message);
    // Writes "******** ", the text and LF straight to the open file in one
    // system call. No text objects and no allocation: for paths where memory
    // may have run out. It holds the log mutex (which allocates nothing), so
    // that a rotation on another thread never closes the file under it.
    void WriteRaw(const char* text);
    // Switches from the start-up threshold (DEBUG) to the configured level.
    void ApplyConfiguredLevel();

    void AddSubsystem(const QString& key, bool enabled);
    void RotateFiles();
    void OpenFile();
    // Flushes and closes the log file; later records go to the debugger
    // output only.
    void CloseFile();

    static QString LevelTag(int level);

private:
    void WriteDebugOutput(const QString& message);
    static void WriteTerminal(int level, const QString& context, const QString& message);
    void Configure();
    void RemoveSurplusCopies();

    // Read by every log statement on any thread; switched once on the main
    // thread without the log mutex.
    std::atomic<int> activeLevel_{LogDebug};
    int configuredLevel_ = LogDebug;
    LogFilterNode filterRoot_;
    int keptFiles_ = 3;
    int sizeLimit_ = 20;
    bool restart_ = false;
    QString filePath_;
    std::unique_ptr<QFile> file_;
    std::unique_ptr<QTextStream> stream_;
};

// Receives the toolkit's own messages (install with qInstallMessageHandler):
// warnings, critical and fatal messages logged under the context "Qt"; info
// messages at INFO; debug messages ignored. Two messages end the process
// through EndProcessNow(1) once they are logged: a fatal message (at FATAL),
// and the toolkit's warning that its display connection broke (at ERROR:
// the toolkit calls exit(1) right after it, and the log says why the
// program ended).
void LogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

// Ends the process at once with the status, before any static object is
// destroyed and without running any exit handler: threads that are still at
// work (pool jobs, the map engine's thread) never meet a destroyed static,
// of the program or of the toolkit. A thread that is writing a record
// finishes it first (the log mutex is awaited for at most two seconds), then
// the log file is flushed and closed, the standard output and error streams
// are flushed, and the process ends through _exit().
[[noreturn]] void EndProcessNow(int status);

namespace detail {
// Lock helper of the log statement: holds LogMutex for the statement's scope.
class LogStatementLock {
public:
    LogStatementLock();
    ~LogStatementLock();
    LogStatementLock(const LogStatementLock&) = delete;
    LogStatementLock& operator=(const LogStatementLock&) = delete;
};
} // namespace detail

} // namespace System

// The log statement. level: int 0..4; context: QString or C string; message:
// an expression yielding a QString (built only when the record passes).
#define NVLOG(level, context, message)                                              \
    do {                                                                            \
        ::System::detail::LogStatementLock nvlogLock_;                              \
        ::System::Logger& nvlogLogger_ = ::System::Logger::Instance();              \
        const int nvlogLevel_ = (level);                                            \
        if (nvlogLogger_.ActiveLevel() >= nvlogLevel_) {                            \
            const QString nvlogContext_ = QString(context);                         \
            if (nvlogLogger_.IsEnabled(nvlogContext_))                              \
                nvlogLogger_.Write(nvlogLevel_, nvlogContext_, QString(message));   \
        }                                                                           \
    } while (0)

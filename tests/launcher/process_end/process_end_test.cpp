// The process ends abnormally while its threads work: through the toolkit's
// lost display (its warning, then exit(1)), through a fatal message and
// through a plain exit(1), while searches of the demo city run on the pool,
// while the map engine's thread loads the demo city's map (held right
// before it decodes a symbol picture) and while six threads log. Each case
// is a child process (child/process_end_child.cpp) linked with the
// program's own exit(). It ends with status 1 at once: no exit handler runs
// (the child's own would let its workers go on among destroyed statics), no
// sanitizer reports, and its log holds every record written before the end,
// each whole, with the reason of the end for the display and the fatal
// message.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <set>
#include <memory>
#include <ostream>
#include <string>

namespace process_end_test {

using ::testing::HasSubstr;
using ::testing::Not;

struct Case {
    const char* ending;   // display, fatal, exit
    const char* workload; // search, map, log
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.ending << " while " << c.workload;
}

// The head of a record, "[dd.MM.yyyy hh:mm:ss.zzz] <LEVEL> {context} ", of
// any context or of the one given.
QString RecordHead(const QString& context = QString())
{
    return QStringLiteral("\\[\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] "
                          "<(?:FATAL|ERROR|WARNING|INFO|DEBUG)> \\{") +
           (context.isEmpty() ? QStringLiteral("[^}]*") : QRegularExpression::escape(context)) + QStringLiteral("\\} ");
}

struct ChildRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    std::string err;
    QStringList lines;    // the log's lines
    bool wholeEnd = true; // the log ends with a line end
};

class ProcessEnd : public ::testing::TestWithParam<Case> {
protected:
    // The demo city as mkcity writes it, once for every case.
    static void SetUpTestSuite()
    {
        city_ = new QTemporaryDir;
        QProcess mkcity;
        mkcity.start(QStringLiteral(KELO_MKCITY), {QStringLiteral("--dictionary"), QStringLiteral("file"),
                                                   city_->filePath(QStringLiteral("demo.nvdat"))});
        mkcity.waitForFinished(300000);
        cityMade_ = mkcity.exitStatus() == QProcess::NormalExit && mkcity.exitCode() == 0;
    }
    static void TearDownTestSuite()
    {
        delete city_;
        city_ = nullptr;
    }

    static ChildRun Run(const Case& c)
    {
        ChildRun run;
        QTemporaryDir dir;
        // The logger's home folder; a size limit that no rotation reaches.
        const QString home = dir.filePath(QStringLiteral("data/KeloMobile"));
        QDir().mkpath(home);
        QDir().mkpath(dir.filePath(QStringLiteral("config")));
        {
            QFile conf(home + QStringLiteral("/Additional.conf"));
            if (conf.open(QIODevice::WriteOnly))
                conf.write("[Logger]\nSize=100000\n");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(KELO_PROCESS_END_CHILD),
                    {QString::fromLatin1(c.ending), QString::fromLatin1(c.workload), city_->path()});
        run.finished = child.waitForFinished(180000);
        if (!run.finished) {
            child.kill();
            child.waitForFinished(10000);
        }
        run.status = child.exitStatus();
        run.code = child.exitCode();
        run.err = child.readAllStandardError().toStdString();
        QFile log(home + QStringLiteral("/KeloMobile.log"));
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = log.readAll();
            run.wholeEnd = bytes.isEmpty() || bytes.endsWith('\n');
            run.lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return run;
    }

    static QTemporaryDir* city_;
    static bool cityMade_;
};

QTemporaryDir* ProcessEnd::city_ = nullptr;
bool ProcessEnd::cityMade_ = false;

// The numbers of the whole records of the context whose message matches
// `message`, whose one capture is the number.
std::multiset<int> Numbered(const QStringList& lines, const QString& context, const QString& message)
{
    const QRegularExpression pattern(QStringLiteral("^") + RecordHead(context) + message + QStringLiteral("$"));
    std::multiset<int> found;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = pattern.match(line);
        if (m.hasMatch())
            found.insert(m.captured(1).toInt());
    }
    return found;
}

TEST_P(ProcessEnd, EndsAtOnceWithStatusOneAndTheLogWhole)
{
    ASSERT_TRUE(cityMade_) << "mkcity did not write the demo city";
    const Case c = GetParam();
    const std::string ending = c.ending, workload = c.workload;
    const ChildRun run = Run(c);

    ASSERT_TRUE(run.finished) << "the child hangs; its errors:\n" << run.err;
    ASSERT_EQ(run.status, QProcess::NormalExit) << "ended by signal " << run.code << "; its errors:\n" << run.err;
    EXPECT_EQ(run.code, 1);
    // A sanitizer's report also ends with status 1: its stderr tells.
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error", "LeakSanitizer", "pure virtual",
                               "exit handlers ran", "process_end_child:"})
        EXPECT_THAT(run.err, Not(HasSubstr(report)));

    // Every line is one whole record: one time stamp, at its start.
    EXPECT_TRUE(run.wholeEnd) << "the log ends inside a record";
    ASSERT_FALSE(run.lines.isEmpty());
    const QRegularExpression head(QStringLiteral("^") + RecordHead());
    const QRegularExpression stamp(QStringLiteral("\\[\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]"));
    for (const QString& line : run.lines) {
        EXPECT_TRUE(head.match(line).hasMatch()) << line.toStdString();
        EXPECT_EQ(line.count(stamp), 1) << line.toStdString();
    }

    // The records the workers had written before the end are all there.
    const QRegularExpression endingRecord(QStringLiteral("^") + RecordHead() +
                                          QStringLiteral("ending: %1 after (.*)$").arg(QString::fromLatin1(c.ending)));
    int endingAt = -1;
    QString done;
    for (int i = 0; i < run.lines.size(); ++i) {
        const QRegularExpressionMatch m = endingRecord.match(run.lines[i]);
        if (m.hasMatch()) {
            endingAt = i;
            done = m.captured(1);
        }
    }
    ASSERT_GE(endingAt, 0) << "no ending record";
    const QStringList counts = done.split(QLatin1Char(' '));
    if (workload == "search") {
        ASSERT_EQ(counts.value(0), QStringLiteral("searches"));
        const auto searches =
            Numbered(run.lines, QStringLiteral("ProcessEnd::Search"), QStringLiteral("search (\\d+): \\d+ hits"));
        EXPECT_GE(int(searches.size()), counts.value(1).toInt());
    } else if (workload == "map") {
        ASSERT_EQ(counts.value(0), QStringLiteral("pictures"));
        int pictures = 0;
        for (const QString& line : run.lines)
            pictures += line.contains(QStringLiteral("{ProcessEnd::Picture} picture ")) ? 1 : 0;
        EXPECT_GE(pictures, counts.value(1).toInt());
        EXPECT_TRUE(run.lines.filter(QStringLiteral(".png read on the engine's thread")).size() >= 2)
            << "the engine's thread was not held in the second picture it read";
    } else {
        ASSERT_EQ(counts.value(0), QStringLiteral("records"));
        ASSERT_EQ(counts.size(), 7);
        for (int t = 0; t < 6; ++t) {
            const auto records = Numbered(run.lines, QStringLiteral("ProcessEnd::Thread"),
                                          QStringLiteral("thread %1 record (\\d+)").arg(t));
            const int written = counts[t + 1].toInt();
            for (int n = 1; n <= written; ++n)
                EXPECT_EQ(records.count(n), 1u) << "thread " << t << " record " << n;
        }
    }

    // The log says why the program ended, after the ending record; so does
    // the terminal.
    if (ending == "exit")
        return;
    const QString reason = ending == "display"
                               ? QStringLiteral(" <ERROR> {Qt} The X11 connection broke (error 1). Did the X11 server die?")
                               : QStringLiteral(" <FATAL> {Qt} Fatal message while the workers run");
    int reasonAt = -1;
    for (int i = 0; i < run.lines.size(); ++i)
        if (run.lines[i].endsWith(reason))
            reasonAt = i;
    EXPECT_GT(reasonAt, endingAt) << "no record" << reason.toStdString() << " after the ending record";
    EXPECT_THAT(run.err, HasSubstr(("KeloMobile" + reason).toStdString()));
}

// The normal end, main() returning while searches still run and wait on the
// pool (the program's start function waits for the pool before it returns,
// so this is the second line of defence): the exit handlers run as before,
// the toolkit's pool runs the searches still queued among them, and the
// program's statics that a search uses are never destroyed, so none meets
// one destroyed. (The toolkit's own statics do die there: records written
// then lose their time stamps, so the log is not looked at.)
TEST_F(ProcessEnd, ReturnFromMainWhileSearchesRunLeavesTheStaticsTheyUseWhole)
{
    ASSERT_TRUE(cityMade_) << "mkcity did not write the demo city";
    const ChildRun run = Run(Case{"return", "search"});
    ASSERT_TRUE(run.finished) << "the child hangs; its errors:\n" << run.err;
    ASSERT_EQ(run.status, QProcess::NormalExit) << "ended by signal " << run.code << "; its errors:\n" << run.err;
    EXPECT_EQ(run.code, 0);
    EXPECT_THAT(run.err, HasSubstr("exit handlers ran"));
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error", "LeakSanitizer", "pure virtual",
                               "process_end_child:"})
        EXPECT_THAT(run.err, Not(HasSubstr(report)));
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessEnd,
                         ::testing::Values(Case{"display", "search"}, Case{"display", "map"}, Case{"display", "log"},
                                           Case{"fatal", "search"}, Case{"fatal", "map"}, Case{"fatal", "log"},
                                           Case{"exit", "search"}, Case{"exit", "map"}, Case{"exit", "log"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.ending) + "While" +
                                    (std::string(info.param.workload) == "search"
                                         ? "Searching"
                                         : std::string(info.param.workload) == "map" ? "LoadingTheMap" : "Logging");
                         });

} // namespace process_end_test

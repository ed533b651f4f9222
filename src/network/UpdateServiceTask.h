#pragma once
// Update tasks: each performs one step of the update protocol through the
// HTTP client and ends with SignalTaskFinished, once. The update service
// runs them one at a time, listens to both signals (queued) and deletes a
// task after its end.
//
// The protocol (every URL is a server's base URL followed by a path):
//   GET  /ping                                  does the server answer
//   GET  /infolist?platform=<platform>          the package list (XML)
//   GET  /download/<full name>.info             a package's description
//   HEAD /download/<full name>.plain|.lzma      which file exists, its size
#include "System/GuiThreadPost.h"
#include "System/HandOver.h"
#include "network/HttpRequest.h"
#include "network/IUpdateService.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QPair>
#include <QStringList>

#include <boost/weak_ptr.hpp>

#include <functional>
#include <map>
#include <set>

namespace Network {

class UpdateService;

class UpdateServiceTask : public QObject {
    Q_OBJECT

public:
    UpdateServiceTask();
    ~UpdateServiceTask() override;

    // Starts the step; returns the task's id.
    virtual int Start() = 0;
    // Cancels the task (reason: the failure that stops it; empty when it
    // was asked to stop): every request it has sent and not seen end is
    // aborted at once, those on their way and those still waiting for a
    // connection, and the task ends at once. It sends nothing afterwards.
    virtual void Abort(QString reason);
    virtual HttpRequestTarget MakeRequestTarget(QString url);
    virtual QString GetDescription() const { return description_; }
    virtual void SetDescription(QString description) { description_ = description; }
    virtual QString GetText() const { return text_; }
    virtual void SetText(QString text) { text_ = text; }
    virtual bool NeedsUpdateServer() const { return true; }

    int GetId() const { return id_; }
    QString GetError() const { return errorText_; }
    bool IsCanceled() const { return canceled_; }
    // No error, not cancelled, and still held by the service.
    bool IsSucceeded();

    // The next id of the task-id counter (the first is 1).
    static int NewTaskId();
    // The text of a failed reply; sets *serverUnavailable for a status of 500 or more.
    static QString MakeHttpResultErrorString(const HttpResultPtr& result, bool* serverUnavailable = nullptr);
    // Empty when the reply is a success: a transfer without error whose
    // status is 200 (or 206 when partOk, a reply to a byte range). Otherwise
    // the text of its failure: a redirect, a 203 or 204, or any other status
    // is a failure of its own.
    static QString ReplyFailure(const HttpResultPtr& result, bool partOk = false, bool* serverUnavailable = nullptr);
    static QString MakeDownloadPath(const QString& name) { return QStringLiteral("/download/") + name; }
    static QString MakeMd5Path(const QString& name) { return MakeDownloadPath(name) + QStringLiteral(".md5"); }
    static QString HashSuffix() { return QStringLiteral(".hash"); }

signals:
    void SignalDataReadProgress(UpdateServiceTask* task, QString progress_description, Network::HttpResultPtr result);
    void SignalTaskFinished(UpdateServiceTask* task, QString fin_description, Network::HttpResultPtr result);

protected:
    void EmitDataReadProgress(QString text, HttpResultPtr result);
    void EmitTaskFinished(QString text, HttpResultPtr result);
    // Sends a request for the current server followed by path; returns the
    // id of the request (-1 when no request could be made).
    int SendRequest(const QString& path, bool head, const char* progressSlot, const char* finishedSlot);
    int SendRequestTo(const QString& url, bool head, const char* progressSlot, const char* finishedSlot);
    // Sends the request of handle (connected as the caller wants) as one of
    // this task's, which a cancel aborts; false when nothing was sent (no
    // request, or the task has ended).
    bool Dispatch(HttpRequest& handle, bool head);
    // After a failed reply whose server is unavailable: reports the server
    // as failed; true when another server took over.
    bool SwitchServer(const HttpResultPtr& result, const QString& path);
    boost::shared_ptr<UpdateService> Service() const { return service_.lock(); }
    // Runs work on the thread pool (parsing a downloaded document is not
    // work for the GUI thread) and then, back on the GUI thread, then with
    // its result; not at all when the task is gone by then. Neither may hold
    // anything that must die on the GUI thread (a reply's result): the pool
    // thread lets go of its copies last.
    template <class Result>
    void RunOffThread(std::function<Result()> work, std::function<void(Result)> then)
    {
        QPointer<UpdateServiceTask> self(this);
        std::function<void()> job = [work, then, self]() {
            System::TakeOver(QThreadPool::globalInstance());
            Result result = work();
            System::PostToGuiThread([then, self, result]() {
                if (self)
                    then(result);
            });
        };
        QThreadPool* pool = QThreadPool::globalInstance();
        System::HandOver(pool); // the job and all it holds are made
        pool->start(std::move(job));
    }

    boost::weak_ptr<UpdateService> service_;
    int id_;
    QString description_;
    QString text_;
    bool finished_ = false;
    bool canceled_ = false;
    // Cancelled as asked (by the user, through the service), not stopped
    // by a failure: it is logged as information, not as an error.
    bool cancelAsked_ = false;
    QString errorText_;

private slots:
    void OnRequestEnded(Network::HttpResultPtr result);

private:
    // The requests sent and not ended, by id.
    std::map<int, IHttpRequestPtr> requests_;
};

// Finds servers that answer: pings a random choice of the configured ones.
class TaskPing : public UpdateServiceTask {
    Q_OBJECT

public:
    // The built-in servers, base URLs each followed by ";".
    static const char* const kDefaultServers;

    explicit TaskPing(QStringList leaveOut);
    int Start() override;
    // Answers by error value (0 success): (server, text) in arrival order.
    QMap<int, QList<QPair<QString, QString>>> GetResults() const { return results_; }
    QStringList Servers() const { return servers_; }

signals:
    void ResolvedServerURL(QString server_url, bool enabled, int request_time);

protected slots:
    virtual void OnDataReadProgress_TaskPing(Network::HttpResultPtr result);
    virtual void OnRequestFinished_TaskPing(Network::HttpResultPtr result);

private:
    QStringList servers_;
    QMap<int, QList<QPair<QString, QString>>> results_;
};

// Fetches the list of packages that the current server offers.
class TaskInfoList : public UpdateServiceTask {
    Q_OBJECT

public:
    // The most packages one list may offer: far more than any server offers
    // cities; a longer list is refused whole.
    static constexpr int kMaxPackages = 5000;

    TaskInfoList();
    int Start() override;
    const PackageMap& Packages() const { return packages_; }

protected slots:
    virtual void OnDataReadProgress_InfoList(Network::HttpResultPtr result);
    virtual void OnRequestFinished_InfoList(Network::HttpResultPtr result);

protected:
    // The category asked for in the list query; empty for all.
    virtual QString GetCategory() const { return QString(); }
    virtual void OnInfoListLoaded(HttpResultPtr result);

private:
    void OnInfoListRead(const QStringList& names, const QString& error);

    HttpResultPtr listResult_; // the list reply, while it is read

protected:
    PackageMap packages_;
};

// The package list, then the description of every package that matters,
// then the file to download of each (HEAD probes).
class TaskDownloadInfoFiles : public TaskInfoList {
    Q_OBJECT

public:
    struct DownloadFileProbe {
        QString packageKey;
        int kind = 0; // 1 ".plain", 2 ".lzma"
        QString fileName;
    };
    // Descriptions asked for at a time: a long list is worked through a few
    // requests at a time, never all at once.
    static constexpr int kMaxDescriptionsInFlight = 4;

protected slots:
    virtual void OnDataReadProgress_DownloadInfoFiles(Network::HttpResultPtr result);
    virtual void OnRequestFinished_DownloadInfoFiles(Network::HttpResultPtr result);
    virtual void OnRequestFinished_DetermineDownloadFile(Network::HttpResultPtr result);

protected:
    virtual QStringList GetPackagesToLoad() = 0;
    virtual void OnInfoFilesLoaded(HttpResultPtr result);
    virtual void DetermineDownloadFiles(HttpResultPtr result);
    virtual QString EndText() const;
    void OnInfoListLoaded(HttpResultPtr result) override;

private:
    void SendProbe(const DownloadFileProbe& probe);
    // Asks for the next descriptions while fewer than the most are awaited;
    // goes on to the download files once every description has ended.
    void AskForDescriptions(HttpResultPtr result);
    // The text of a failed probe: a file that is missing or refused says so.
    static QString ProbeFailureText(const HttpResultPtr& result, const QString& failure, const QString& fileName);
    // Records on the package why it has no file to download.
    void NoDownloadFile(const Core::PackageInfoPtr& info, const QString& text);
    void OnDescriptionRead(const Core::PackageInfo& parsed, int reading);
    void OnDescriptionDone(HttpResultPtr result);

    int nextReading_ = 0;
    std::map<int, HttpResultPtr> reading_; // description replies being read

    QString lastError_;
    int finishedCount_ = 0;
    std::set<QString> loadedPackages_;
    QStringList descriptionsToAsk_; // package keys not asked for yet
    int descriptionsAsked_ = 0;
    bool descriptionsDone_ = false;
    std::map<int, DownloadFileProbe> probes_;
};

// The offered packages that are not installed, and the program package.
class TaskNewCities : public TaskDownloadInfoFiles {
    Q_OBJECT

protected:
    QStringList GetPackagesToLoad() override;
    QString EndText() const override;
};

// The installed packages with a newer offer.
class TaskUpdateCities : public TaskDownloadInfoFiles {
    Q_OBJECT

protected:
    QStringList GetPackagesToLoad() override;
    QString EndText() const override;
};

} // namespace Network

Q_DECLARE_METATYPE(Network::UpdateServiceTask*)

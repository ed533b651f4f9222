/*
 * Runs steps of the update protocol as objects that send HTTP requests and report back through two
 * signals. The base class tracks the requests sent, cancels them and emits the end once, while
 * subclasses chain slots: a ping search, or a list request followed by descriptions and HEAD
 * probes. In that chain the virtual OnInfoListLoaded is the point where a subclass carries on
 * instead of ending. Shared state is errorText_, canceled_ and finished_. Slots ask IsSucceeded
 * before going on, because a cancel can come between any two replies, and parsing leaves the GUI
 * thread and comes back through RunOffThread.
 */
#include "network/UpdateServiceTask.h"

#include "System/Logger.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "network/HttpClientPrivate.h"
#include "network/NetworkClock.h"
#include "network/PackageFiles.h"
#include "network/TaskDownloadPackages.h"
#include "network/UpdateService.h"

#include <QCoreApplication>
#include <QTime>

#include <atomic>
#include <cstdlib>

namespace Network {
namespace update_task_detail {

// The platform the update servers keep their package lists under.
const char kPackageListPlatform[] = "darez";

// The constructor and NewTaskId draw from this one counter, so their ids do not collide. fetch_add
// returns the value before the addition, hence the first id is 1.
std::atomic<int>& TaskIdCounter()
{
    static std::atomic<int> counter(1);
    return counter;
}

QString TrObject(const char* text)
{
    return QCoreApplication::translate("QObject", text, "MakeHttpResultErrorString");
}

// Empty parts are dropped, so a trailing separator adds no server: "a;b;" gives two entries and
// ";" gives none.
QStringList SplitServers(const QString& text)
{
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// A null package belongs to no category, so callers need not test the pointer first.
bool Contains(const Core::PackageInfoPtr& info, const char* category)
{
    return info && info->categories.contains(QLatin1String(category));
}

} // namespace update_task_detail

// ---------------------------------------------------------------------------

UpdateServiceTask::UpdateServiceTask()
    : service_(System::NVComponentBase::Resolve<UpdateService>()), id_(update_task_detail::TaskIdCounter().fetch_add(1))
{
}

UpdateServiceTask::~UpdateServiceTask() = default;

int UpdateServiceTask::NewTaskId()
{
    return update_task_detail::TaskIdCounter().fetch_add(1);
}

void UpdateServiceTask::Abort(QString reason)
{
    // A task that has ended keeps its outcome: a late Abort neither marks it cancelled nor
    // replaces its error text.
    if (finished_)
        return;
    // The flag and the text are set before any request is aborted, so a handler that runs during
    // the aborts already sees IsSucceeded return false and starts nothing new.
    canceled_ = true;
    cancelAsked_ = reason.isEmpty();
    errorText_ = reason.isEmpty() ? QCoreApplication::translate("Network::UpdateServiceTask", "Task canceled") : reason;
    // Nothing of the task holds the server for the next one: what it has
    // sent is stopped, and what waits for a connection is never sent.
    const std::map<int, IHttpRequestPtr> running = requests_;
    // The loop walks the copy because OnRequestEnded erases from requests_; an end reported from
    // within Abort would otherwise invalidate the iterator.
    for (const auto& request : running)
        request.second->Abort();
    if (cancelAsked_)
        NVLOG(System::LogInfo, "Network::UpdateServiceTask::Abort",
              QStringLiteral("Task %1 cancelled, %2 requests aborted").arg(id_).arg(running.size()));
    else
        NVLOG(System::LogError, "Network::UpdateServiceTask::Abort",
              QStringLiteral("Task %1 stopped: %2; %3 requests aborted").arg(id_).arg(reason).arg(running.size()));
    // The result is null here, as no single reply ended the task; receivers of SignalTaskFinished
    // have to expect that.
    EmitTaskFinished(errorText_, HttpResultPtr());
}

HttpRequestTarget UpdateServiceTask::MakeRequestTarget(QString url)
{
    HttpRequestTarget target;
    target.url = QUrl(url);
    target.reason = GetDescription();
    target.extra = GetText();
    return target;
}

// More than a query: when the service is gone or reports the task as cancelled, it records the
// cancel in the task, so later calls fail at the first test. It neither aborts requests nor emits
// the end; that stays with the caller.
bool UpdateServiceTask::IsSucceeded()
{
    if (!errorText_.isEmpty() || canceled_)
        return false;
    boost::shared_ptr<UpdateService> service = Service();
    if (service && !service->IsTaskCancelled(this))
        return true;
    canceled_ = true;
    cancelAsked_ = true;
    errorText_ = QCoreApplication::translate("Network::UpdateServiceTask", "Task canceled");
    return false;
}

// Picks the text by status first, then by transfer error. A 503 gives the "unavailable" text and
// sets the flag, a 404 gives "Unable to download file", and a 200 without error gives its reason
// phrase. The flag is only ever set to true, so the caller must initialise it to false.
QString UpdateServiceTask::MakeHttpResultErrorString(const HttpResultPtr& result, bool* serverUnavailable)
{
    QString text;
    if (!result)
        return update_task_detail::TrObject("Unknown error while downloading list of updates");
    if (QHttpResponseHeaderPtr header = result->Header()) {
        const int status = header->StatusCode();
        if (status >= 500) {
            text = update_task_detail::TrObject("The server is unavailable, please try again later.");
            if (serverUnavailable)
                *serverUnavailable = true;
        } else if (status >= 400) {
            text = update_task_detail::TrObject("Unable to download file");
        } else if (result->Error() == NoError) {
            // The reason phrase tells a reply that came whole; a transfer that
            // failed after its header ("200 OK") is told by its error.
            text = header->ReasonPhrase();
        }
    }
    // Reached with an empty text when there is no header, when the status is below 400 but the
    // transfer failed, or when the reason phrase is empty.
    if (text.isEmpty())
        text = NetworkErrorText(result->Error());
    if (text.isEmpty())
        text = update_task_detail::TrObject("Unknown error while downloading list of updates");
    return text;
}

QString UpdateServiceTask::ReplyFailure(const HttpResultPtr& result, bool partOk, bool* serverUnavailable)
{
    if (!result || result->Error() != NoError)
        return MakeHttpResultErrorString(result, serverUnavailable);
    const int status = result->StatusCode();
    if (status == 200 || (partOk && status == 206))
        return QString();
    // A 302 that came without a transfer error ends up here as "Unexpected reply of the server:
    // 302 Found". Trimming removes the space left over when there is no reason phrase.
    const QHttpResponseHeaderPtr header = result->Header();
    return QCoreApplication::translate("QObject", "Unexpected reply of the server: %1 %2")
        .arg(status)
        .arg(header ? header->ReasonPhrase() : QString())
        .trimmed();
}

// Progress doubles as a point where a cancel is noticed: if the task no longer succeeds, the
// request that brought the progress is aborted. Other requests are left to their own progress or
// to Abort.
void UpdateServiceTask::EmitDataReadProgress(QString text, HttpResultPtr result)
{
    if (!IsSucceeded()) {
        if (result && result->Request() && result->Request()->request)
            result->Request()->request->Abort();
        // A stop the user asked for is no error.
        NVLOG(cancelAsked_ ? System::LogInfo : System::LogError, "Network::UpdateServiceTask::EmitDataReadProgress",
              QStringLiteral("EmitDataReadProgress: ABORT REQUEST"));
    }
    // An ended task tells no more progress (a reply can bring some before
    // its abort is carried out).
    if (!finished_)
        emit SignalDataReadProgress(this, text, result);
}

void UpdateServiceTask::EmitTaskFinished(QString text, HttpResultPtr result)
{
    if (finished_)
        return;
    // Set before the signal is emitted, so a directly connected receiver that leads back here
    // cannot cause a second end.
    finished_ = true;
    emit SignalTaskFinished(this, text, result);
}

// The server is read anew for each request, so a probe sent again after SwitchServer goes to the
// server that took over.
int UpdateServiceTask::SendRequest(const QString& path, bool head, const char* progressSlot, const char* finishedSlot)
{
    boost::shared_ptr<UpdateService> service = Service();
    const QString server = service ? service->GetUpdateServer() : QString();
    return SendRequestTo(server + path, head, progressSlot, finishedSlot);
}

int UpdateServiceTask::SendRequestTo(const QString& url, bool head, const char* progressSlot, const char* finishedSlot)
{
    HttpRequest handle(MakeRequestTarget(url));
    if (!handle.request)
        return -1;
    if (progressSlot)
        handle.Connect(SIGNAL(SignalDataReadProgress(Network::HttpResultPtr)), this, progressSlot);
    handle.Connect(SIGNAL(requestFinished(Network::HttpResultPtr)), this, finishedSlot);
    return Dispatch(handle, head) ? handle.RequestId() : -1;
}

bool UpdateServiceTask::Dispatch(HttpRequest& handle, bool head)
{
    // Refusing once finished_ is set is what keeps an ended task from sending anything more, even
    // if a slot still tries.
    if (!handle.request || finished_)
        return false;
    // Registered before it is sent, so that an abort or an end that comes during the send already
    // finds the request in the map.
    requests_[handle.RequestId()] = handle.request;
    handle.Connect(SIGNAL(requestFinished(Network::HttpResultPtr)), this, SLOT(OnRequestEnded(Network::HttpResultPtr)));
    if (head)
        handle.Head();
    else
        handle.Get();
    return true;
}

void UpdateServiceTask::OnRequestEnded(HttpResultPtr result)
{
    if (result && result->Request())
        requests_.erase(result->Request()->id);
}

// Reports the server this reply came from, not the current one, since another failed probe may
// have switched in the meantime. The base is got by removing path from the request's URL, so path
// must be the very string that was passed to SendRequest.
bool UpdateServiceTask::SwitchServer(const HttpResultPtr& result, const QString& path)
{
    boost::shared_ptr<UpdateService> service = Service();
    if (!service || !result || !result->Request() || !result->Request()->request)
        return false;
    QString base = result->Request()->request->Target().url.toString();
    base.remove(path);
    return service->SwitchToNextServer(base);
}

// ---------------------------------------------------------------------------

const char* const TaskPing::kDefaultServers =
    "https://update1.kelomobile.example/ver3;https://update2.kelomobile.example/ver3;"
    "https://update3.kelomobile.example/ver3;https://update4.kelomobile.example/ver3;"
    "https://update5.kelomobile.example/ver3;https://update6.kelomobile.example/ver3;"
    "https://update7.kelomobile.example/ver3;https://update8.kelomobile.example/ver3;"
    "https://update9.kelomobile.example/ver3;https://update10.kelomobile.example/ver3;";

TaskPing::TaskPing(QStringList leaveOut)
{
    QStringList servers = update_task_detail::SplitServers(QLatin1String(kDefaultServers));
    if (Core::ISettingEntryPtr entry =
            Core::Settings::GetSettingEntry(QStringLiteral("Network"), Core::ISettings::EntryUser)) {
        const QStringList configured = update_task_detail::SplitServers(
            entry->StringValue(QStringLiteral("UpdateServers"), QLatin1String(kDefaultServers)));
        // A setting that holds nothing but separators counts as not configured and leaves the
        // built-in servers in place.
        if (!configured.isEmpty())
            servers = configured;
    }
    // A map iterates in key order, so random keys yield the servers in random order.
    QMap<int, QString> shuffled;
    for (int round = 0; round < 2; ++round) {
        for (const QString& server : servers)
            if (!leaveOut.contains(server))
                shuffled.insert(std::rand(), server);
        // If leaveOut ruled out every server, it is cleared and the second round takes them all:
        // asking a server again is better than asking none.
        if (!shuffled.isEmpty() || servers.isEmpty())
            break;
        leaveOut.clear();
    }
    const int n = shuffled.size();
    // Takes half the candidates rounded up, but at least 3 and at most 7, and never more than
    // there are. So 10 candidates give 5, 4 give 3, 2 give 2 and 20 give 7.
    const int count = std::min(7, std::min(n, std::max(3, (n + 1) / 2)));
    for (auto it = shuffled.begin(); it != shuffled.end() && servers_.size() < count; ++it)
        servers_.append(it.value());
}

int TaskPing::Start()
{
    if (servers_.isEmpty()) {
        // No server to ask: the search ends at once instead of holding the queue.
        EmitTaskFinished(tr("Searching for available update server is done."), HttpResultPtr());
        return id_;
    }
    // Iterates over a copy because OnRequestFinished_TaskPing removes entries from servers_ as
    // replies come in.
    const QStringList servers = servers_;
    for (const QString& server : servers)
        SendRequestTo(server + QStringLiteral("/ping"), false, SLOT(OnDataReadProgress_TaskPing(Network::HttpResultPtr)),
                      SLOT(OnRequestFinished_TaskPing(Network::HttpResultPtr)));
    return id_;
}

void TaskPing::OnDataReadProgress_TaskPing(HttpResultPtr result)
{
    EmitDataReadProgress(tr("Searching for available update server..."), result);
}

void TaskPing::OnRequestFinished_TaskPing(HttpResultPtr result)
{
    if (!result || !result->Request() || !result->Request()->request)
        return;
    QString server = result->Request()->request->Target().url.toString();
    // Cuts off "/ping", five characters, to get back the base URL; it has to match the suffix
    // added in Start.
    server.chop(5);
    // servers_ holds the servers still awaited. A reply from one no longer in it, such as a late
    // one after the early stop below, is ignored.
    if (!servers_.contains(server))
        return;
    servers_.removeAll(server);
    // Only a whole 200 tells that the server answers; any other reply is
    // kept with its own text among the failures.
    const QString failure = ReplyFailure(result);
    const bool answered = failure.isEmpty();
    // Replies are grouped by error value. One that came without a transfer error but is no
    // success, such as a redirect, goes under ProtocolError so that it is not counted among the
    // successes.
    const int group = answered || result->Error() != NoError ? result->Error() : ProtocolError;
    const QString text = answered ? MakeHttpResultErrorString(result) : failure;
    results_[group].append(qMakePair(server, text));
    int elapsed = 0;
    const QTime total = result->TotalTime();
    if (total.isValid()) {
        // The start is a time of day without a date, so a ping that spans midnight gives a
        // negative difference. From 23:59:59.900 to 00:00:00.100 it is -86399800 ms, and adding
        // one day of 86400000 ms gives 200.
        elapsed = total.msecsTo(QTime::currentTime());
        if (elapsed < 0)
            elapsed += 86400000;
    }
    emit ResolvedServerURL(server, answered, elapsed);
    if (servers_.isEmpty()) {
        EmitTaskFinished(tr("Searching for available update server is done."), result);
        return;
    }
    if (results_[NoError].size() >= 3) {
        // The pings still out are not aborted; emptying servers_ makes their replies return early,
        // so no more ResolvedServerURL signals follow the end.
        servers_.clear();
        EmitTaskFinished(tr("Searching for available update servers stopped after 3 successful responses."), result);
    }
}

// ---------------------------------------------------------------------------

TaskInfoList::TaskInfoList() = default;

// Whether the reply is good or bad, its handling leads to OnInfoListLoaded, which subclasses
// override to continue with the packages found.
int TaskInfoList::Start()
{
    QString path = QStringLiteral("/infolist?platform=") + QLatin1String(update_task_detail::kPackageListPlatform);
    if (!GetCategory().isEmpty())
        path += QStringLiteral("&category=") + GetCategory();
    SendRequest(path, false, SLOT(OnDataReadProgress_InfoList(Network::HttpResultPtr)),
                SLOT(OnRequestFinished_InfoList(Network::HttpResultPtr)));
    return id_;
}

void TaskInfoList::OnDataReadProgress_InfoList(HttpResultPtr result)
{
    EmitDataReadProgress(tr("Downloading list of packages..."), result);
}

void TaskInfoList::OnRequestFinished_InfoList(HttpResultPtr result)
{
    packages_.clear();
    const QString failure = ReplyFailure(result);
    if (!failure.isEmpty()) {
        if (errorText_.isEmpty())
            errorText_ = failure; // not the abort of a task cancelled
        OnInfoListLoaded(result);
        return;
    }
    // The worker gets only the bytes. The reply itself waits in listResult_, because its last
    // reference must be let go on the GUI thread.
    const QByteArray reply = result->Data() ? *result->Data() : QByteArray();
    listResult_ = result;
    typedef QPair<QStringList, QString> Read;
    RunOffThread<Read>(
        [reply]() {
            Read read;
            read.first = ReadPackageList(reply, &read.second);
            return read;
        },
        [this](Read read) { OnInfoListRead(read.first, read.second); });
}

void TaskInfoList::OnInfoListRead(const QStringList& names, const QString& error)
{
    HttpResultPtr result;
    // Swapping empties the member, so the reply lives no longer than this call and whatever
    // receives it.
    result.swap(listResult_);
    if (!error.isEmpty() && errorText_.isEmpty())
        errorText_ = error;
    // 5000 names are accepted; 5001 are refused as a whole, leaving packages_ empty instead of
    // holding a cut-off list.
    if (names.size() > kMaxPackages) {
        if (errorText_.isEmpty())
            errorText_ = tr("The list of packages is too long: more than %1 packages.").arg(kMaxPackages);
        OnInfoListLoaded(result);
        return;
    }
    for (const QString& fullName : names) {
        Core::Version version(fullName);
        if (!version.IsValid())
            continue;
        Core::PackageInfoPtr info(new Core::PackageInfo);
        info->availableVersion = version;
        // Keyed by base text, so if two listed names share it the later one replaces the earlier.
        packages_[version.GetBaseText()] = info;
    }
    // A list that offers nothing (or nothing this system can read) is no
    // answer: said as a failure, not as a list without cities.
    if (packages_.isEmpty() && errorText_.isEmpty())
        errorText_ = tr("The list of packages is empty or cannot be read.");
    OnInfoListLoaded(result);
}

// The closing text is the same after a failure; GetError and IsCanceled tell how the task really
// ended.
void TaskInfoList::OnInfoListLoaded(HttpResultPtr result)
{
    EmitTaskFinished(tr("Downloading list of updates is complete."), result);
}

// ---------------------------------------------------------------------------

QString TaskDownloadInfoFiles::EndText() const
{
    return tr("Update information downloaded.");
}

// After a failed list this goes to DetermineDownloadFiles, which ends the task at once. With no
// description to ask for, AskForDescriptions moves straight on to the probes.
void TaskDownloadInfoFiles::OnInfoListLoaded(HttpResultPtr result)
{
    if (!IsSucceeded()) {
        DetermineDownloadFiles(result);
        return;
    }
    const QStringList keys = GetPackagesToLoad();
    finishedCount_ = 0;
    descriptionsAsked_ = 0;
    descriptionsToAsk_.clear();
    // Null entries are left out here because AskForDescriptions uses the package without testing
    // it.
    for (const QString& key : keys)
        if (packages_.value(key))
            descriptionsToAsk_.append(key);
    AskForDescriptions(result);
}

// Called once to start and again after each description ends, so every end makes room for the next
// request. The last end moves the task on.
void TaskDownloadInfoFiles::AskForDescriptions(HttpResultPtr result)
{
    if (descriptionsDone_)
        return;
    // After a failure or cancel nothing new is asked, but descriptions already under way are still
    // counted to their end.
    if (!IsSucceeded())
        descriptionsToAsk_.clear();
    // Asked minus finished is the number under way, including replies still being parsed. With 6
    // asked and 3 finished, one more is sent, which brings it back to 4.
    while (!descriptionsToAsk_.isEmpty() && descriptionsAsked_ - finishedCount_ < kMaxDescriptionsInFlight) {
        const Core::PackageInfoPtr info = packages_.value(descriptionsToAsk_.takeFirst());
        // Counted before the send, so that an end reported during it cannot push the finished
        // count above the asked one.
        ++descriptionsAsked_;
        const int id = SendRequest(MakeDownloadPath(info->availableVersion.ToString() + QStringLiteral(".info")), false,
                                   SLOT(OnDataReadProgress_DownloadInfoFiles(Network::HttpResultPtr)),
                                   SLOT(OnRequestFinished_DownloadInfoFiles(Network::HttpResultPtr)));
        if (id < 0)
            ++finishedCount_; // no request was made: no reply will come
    }
    // descriptionsDone_ is tested again because an end reported during SendRequest would re-enter
    // this method and may already have moved the task on.
    if (descriptionsDone_ || !descriptionsToAsk_.isEmpty() || finishedCount_ < descriptionsAsked_)
        return;
    descriptionsDone_ = true;
    // A few failed descriptions are tolerated: the task fails only if some were asked for and none
    // was loaded. With 3 asked and 2 failed it goes on.
    if (IsSucceeded() && descriptionsAsked_ > 0 && loadedPackages_.empty())
        errorText_ = lastError_.isEmpty() ? tr("Failed to download update information.") : lastError_;
    DetermineDownloadFiles(result);
}

void TaskDownloadInfoFiles::OnDataReadProgress_DownloadInfoFiles(HttpResultPtr result)
{
    EmitDataReadProgress(tr("Downloading package information..."), result);
}

void TaskDownloadInfoFiles::OnRequestFinished_DownloadInfoFiles(HttpResultPtr result)
{
    if (IsSucceeded()) {
        const QString failure = ReplyFailure(result);
        if (failure.isEmpty()) {
            const QByteArray document = ExtractDescription(result->Data() ? *result->Data() : QByteArray());
            // The number stands in for the reply in the callback, since a lambda held by the pool
            // thread must not own the result. OnDescriptionRead uses it to take the reply back out
            // of reading_.
            const int reading = nextReading_++;
            reading_[reading] = result;
            RunOffThread<Core::PackageInfo>(
                [document]() {
                    Core::PackageInfo parsed;
                    ReadPackageDescription(document.constData(), &parsed);
                    return parsed;
                },
                [this, reading](Core::PackageInfo parsed) { OnDescriptionRead(parsed, reading); });
            // Not finished yet: OnDescriptionDone follows from OnDescriptionRead. Each reply must
            // reach it exactly once, or the count never matches and the task hangs.
            return;
        }
        lastError_ = failure;
    }
    OnDescriptionDone(result);
}

void TaskDownloadInfoFiles::OnDescriptionRead(const Core::PackageInfo& parsed, int reading)
{
    HttpResultPtr result;
    auto found = reading_.find(reading);
    if (found != reading_.end()) {
        result = found->second;
        reading_.erase(found);
    }
    // Tested again because a cancel may have come while the document was parsed. The description
    // is counted as done below in either case.
    if (IsSucceeded()) {
        if (!parsed.error.isEmpty()) {
            lastError_ = QStringLiteral("Error parsing update list: %1").arg(parsed.error);
            NVLOG(System::LogError, "Network::TaskDownloadInfoFiles::OnRequestFinished_DownloadInfoFiles", lastError_);
        } else {
            Core::Version version(parsed.fullName);
            if (version.IsValid()) {
                // The key comes from the description's own full name, not from the name asked for,
                // so an entry is created if the list had none under that key.
                const QString key = version.GetBaseText();
                Core::PackageInfoPtr& info = packages_[key];
                if (!info)
                    info.reset(new Core::PackageInfo);
                info->AssignDescription(parsed);
                loadedPackages_.insert(key);
                if (boost::shared_ptr<UpdateService> service = Service())
                    service->UpdatePackageInfo(*info);
            }
        }
    }
    OnDescriptionDone(result);
}

void TaskDownloadInfoFiles::OnDescriptionDone(HttpResultPtr result)
{
    ++finishedCount_;
    AskForDescriptions(result);
}

void TaskDownloadInfoFiles::SendProbe(const DownloadFileProbe& probe)
{
    // A HEAD request brings the header without the file, which is enough for its existence and
    // size. The request id ties the reply to its probe.
    const int id = SendRequest(MakeDownloadPath(probe.fileName), true,
                               SLOT(OnDataReadProgress_DownloadInfoFiles(Network::HttpResultPtr)),
                               SLOT(OnRequestFinished_DetermineDownloadFile(Network::HttpResultPtr)));
    probes_[id] = probe;
}

void TaskDownloadInfoFiles::DetermineDownloadFiles(HttpResultPtr result)
{
    if (packages_.isEmpty() || !IsSucceeded()) {
        OnInfoFilesLoaded(result);
        return;
    }
    // Goes through the whole list, not only the packages chosen by GetPackagesToLoad; null entries
    // and those with an error are skipped.
    for (auto it = packages_.begin(); it != packages_.end(); ++it) {
        const Core::PackageInfoPtr& info = it.value();
        if (!info || !info->error.isEmpty())
            continue;
        const QString base = info->availableVersion.ToString();
        SendProbe({it.key(), 1, base + QStringLiteral(".plain")});
        if (update_task_detail::Contains(info, "TarnMobileCity"))
            SendProbe({it.key(), 2, base + QStringLiteral(".lzma")});
    }
    // If every package was skipped, no reply will come to end the task, so it ends here.
    if (probes_.empty())
        OnInfoFilesLoaded(result);
}

void TaskDownloadInfoFiles::OnRequestFinished_DetermineDownloadFile(HttpResultPtr result)
{
    if (IsSucceeded()) {
        const int requestId = result && result->Request() ? result->Request()->id : -1;
        auto found = probes_.find(requestId);
        if (found == probes_.end()) {
            // A reply that matches no probe fails the whole task, not just one package.
            errorText_ = tr("Invalid request id");
        } else {
            const DownloadFileProbe probe = found->second;
            // Removed before the reply is judged, so that the emptiness test at the end counts
            // only probes still out; a repeated probe is added again under a new id.
            probes_.erase(found);
            const QHttpResponseHeaderPtr header = result->Header();
            bool unavailable = false;
            const QString failure = ReplyFailure(result, false, &unavailable);
            if (failure.isEmpty()) {
                // A missing length is treated like a length of 0: the file is not offered for
                // download.
                const qint64 length = header && header->HasContentLength() ? header->ContentLength() : 0;
                Core::PackageInfoPtr info = packages_.value(probe.packageKey);
                if (length != 0 && info) {
                    bool changed = false;
                    if (probe.kind == 1)
                        info->packageSize = length;
                    // The higher kind wins whatever the order of arrival. If ".lzma" (2) answers
                    // first, a later ".plain" (1) does not replace it but still sets packageSize;
                    // the other way round, the rank goes from 1 to 2.
                    if (info->downloadFileRank < probe.kind) {
                        info->downloadFileRank = probe.kind;
                        info->downloadFileName = probe.fileName;
                        info->downloadFileSize = length;
                        info->downloadFileError.clear();
                        info->downloadFileValidator = ReplyFileValidator(result);
                        changed = true;
                    }
                    if (probe.kind == 1 || changed)
                        if (boost::shared_ptr<UpdateService> service = Service())
                            service->UpdatePackageInfo(*info);
                } else if (info && probe.kind == 1) {
                    NoDownloadFile(info,
                                   tr("The server does not tell the size of the file \"%1\".").arg(probe.fileName));
                }
            } else {
                const QString text = failure;
                bool resent = false;
                // Only an unavailable server leads to a repeat. Once SwitchServer finds no other
                // server, the failure is recorded like any other.
                if (unavailable && SwitchServer(result, MakeDownloadPath(probe.fileName))) {
                    SendProbe(probe);
                    resent = true;
                }
                // Only a failed ".plain" is recorded; a missing ".lzma" is passed over, since the
                // package can still be had as ".plain".
                if (!resent && probe.kind == 1) {
                    lastError_ = text;
                    NoDownloadFile(packages_.value(probe.packageKey), ProbeFailureText(result, text, probe.fileName));
                    NVLOG(System::LogWarning, "Network::TaskDownloadInfoFiles::OnRequestFinished_DetermineDownloadFile",
                          QStringLiteral("Request \"%1\" package size failed: %2").arg(probe.fileName, text));
                }
            }
        }
    }
    // May be reached again by later replies once the task has failed; EmitTaskFinished lets only
    // the first end through.
    if (!IsSucceeded() || probes_.empty())
        OnInfoFilesLoaded(result);
}

QString TaskDownloadInfoFiles::ProbeFailureText(const HttpResultPtr& result, const QString& failure,
                                                const QString& fileName)
{
    switch (result ? result->StatusCode() : 0) {
    case 404:
    case 410:
        return tr("The server has no file \"%1\".").arg(fileName);
    case 401:
    case 403:
        return tr("The server refuses to give the file \"%1\".").arg(fileName);
    default:
        return failure;
    }
}

// If ".lzma" was found first, the rank is already 2 and a failed ".plain" leaves no error on the
// package.
void TaskDownloadInfoFiles::NoDownloadFile(const Core::PackageInfoPtr& info, const QString& text)
{
    // Told only while no file of the package was found; a file found later
    // (the ".lzma") clears it.
    if (!info || info->downloadFileRank != 0)
        return;
    info->downloadFileError = text;
    if (boost::shared_ptr<UpdateService> service = Service())
        service->UpdatePackageInfo(*info);
}

void TaskDownloadInfoFiles::OnInfoFilesLoaded(HttpResultPtr result)
{
    EmitTaskFinished(EndText(), result);
}

// ---------------------------------------------------------------------------

QStringList TaskNewCities::GetPackagesToLoad()
{
    QStringList keys;
    boost::shared_ptr<UpdateService> service = Service();
    if (!service)
        return keys;
    // A reference into the service's own map; the local shared pointer keeps the service alive
    // while it is read.
    const PackageMap& known = service->GetPackages();
    for (auto it = packages_.begin(); it != packages_.end(); ++it) {
        // value() gives a null pointer for a key the service does not know, which counts as not
        // installed below.
        const Core::PackageInfoPtr installed = known.value(it.key());
        if (!installed || !installed->installedVersion.IsValid()
            || update_task_detail::Contains(installed, "TarnMobileShell"))
            keys.append(it.key());
    }
    return keys;
}

QString TaskNewCities::EndText() const
{
    return tr("List of available cities is downloaded.");
}

QStringList TaskUpdateCities::GetPackagesToLoad()
{
    QStringList keys;
    boost::shared_ptr<UpdateService> service = Service();
    if (!service)
        return keys;
    const PackageMap& known = service->GetPackages();
    for (auto it = packages_.begin(); it != packages_.end(); ++it) {
        const Core::PackageInfoPtr installed = known.value(it.key());
        const Core::PackageInfoPtr offered = it.value();
        if (!installed || !offered || !offered->availableVersion.IsValid() || !installed->installedVersion.IsValid())
            continue;
        // Only a strictly newer offer passes; an equal or older one is left out.
        if (offered->availableVersion.numbers <= installed->installedVersion.numbers)
            continue;
        // Entries made from the list carry only the offered version, so the installed one is
        // copied over from the service's entry.
        offered->installedVersion = installed->installedVersion;
        keys.append(it.key());
    }
    return keys;
}

QString TaskUpdateCities::EndText() const
{
    return tr("List of city updates is downloaded.");
}

} // namespace Network

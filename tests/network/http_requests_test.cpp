// Requests and results against a real HTTP server on 127.0.0.1.
#include "network_test_support.h"

#include <QBuffer>

#include <boost/make_shared.hpp>

using namespace network_test;
using Network::HttpRequestPrivate;

namespace {

// Fixture for the tests that need a client and a loopback server. Each test gets a fresh one,
// because GoogleTest builds a new fixture object per test, so routes, settings and request counts
// do not carry over between tests.
class HttpRequestsTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        // Settings come before the client because the client reads stored values when it builds
        // its transport. Swapped, the client would start without them, and a value stored later
        // does not reach the user agent it already built.
        AddSettings();
        client = AddClient();
    }
    // Replaced in mid-test by RangeAndUserAgentHeaders, which releases the old client first, so a
    // copy of this pointer must not be kept across such a swap.
    Network::HttpClient* client = nullptr;
};

} // namespace

TEST_F(HttpRequestsTest, RequestIdsCountFromZero)
{
    // The counter is shared by the whole process, so without the reset the ids would depend on
    // which tests ran earlier. The value passed is the next id handed out: 0 here, then 1 and 2.
    HttpRequestPrivate::ResetIdCounter(0);
    RequestLog log;
    EXPECT_EQ(MakeRequest("/a", &log)->Id(), 0);
    EXPECT_EQ(MakeRequest("/b", &log)->Id(), 1);
    EXPECT_EQ(MakeRequest("/c", &log)->Id(), 2);
}

TEST_F(HttpRequestsTest, GetCollectsTheBodyAndEndsOnce)
{
    testkit::HttpRoute route;
    route.body = "hello, world";
    server.SetRoute("/hello", route);
    // The log is passed by address and must outlive the request that reports into it. Declared
    // first, it is destroyed last.
    RequestLog log;
    Network::IHttpRequestPtr request = MakeRequest("/hello", &log);
    client->Get(request);
    ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
    // Ended() is already true after the first ending. Running the event loop a little longer gives
    // a wrongly repeated ending the chance to show up in the size check below.
    QTest::qWait(20);
    // ASSERT rather than EXPECT, since the next line indexes the vector and must not run on an
    // empty one.
    ASSERT_EQ(log.finished.size(), 1u);
    Network::HttpResultPtr result = log.finished[0];
    EXPECT_EQ(result->Error(), Network::NoError);
    EXPECT_EQ(*result->Data(), QByteArray("hello, world"));
    EXPECT_EQ(result->StatusCode(), 200);
    EXPECT_EQ(result->Header()->ReasonPhrase(), QString("OK"));
    EXPECT_EQ(result->Request()->id, request->Id());
    // QTime(0, 0) is a valid time and differs from the null QTime() that a failed transfer
    // carries, so the two cannot be swapped in either test.
    EXPECT_EQ(result->EstimatedTime(), QTime(0, 0)) << "the final result's estimate is midnight";
    EXPECT_EQ(log.started, 1);
    EXPECT_EQ(log.succeeded, 1);
    EXPECT_TRUE(log.errors.empty());
    // The connection manager was asked for the request's URL; nobody waited for it.
    EXPECT_EQ(connections->Urls(), QStringList{server.BaseUrl() + "/hello"});
    // The running count may drop only after the request has reported its ending, so it is waited
    // for instead of being checked at once.
    EXPECT_TRUE(WaitUntil([&] { return client->RunningCount() == 0; }));
}

TEST_F(HttpRequestsTest, RangeAndUserAgentHeaders)
{
    // 6699 is 0x1a2b, which the user agent shows as "u" and eight lower-case hex digits:
    // u00001a2b.
    Core::Settings::GetSettingEntry("Core", Core::ISettings::EntryUser)->SetInt("User", 6699);
    testkit::HttpRoute route;
    route.generatedSize = 2000;
    server.SetRoute("/file", route);
    // A "to" of -1 leaves the range open, so 1000 to the end of a 2000-byte file is 1000 bytes.
    // Both ends are inclusive, so 0 to 499 is 500 bytes. The offset and size pick the matching
    // slice of the server's generated pattern.
    struct Case {
        qint64 from, to;
        const char* header;
        qint64 offset, size;
    } cases[] = {{1000, -1, "bytes=1000-", 1000, 1000}, {0, 499, "bytes=0-499", 0, 500}};
    // The client built its transport before the user value was stored:
    // start a fresh one.
    Release(client);
    client = AddClient();
    for (const Case& c : cases) {
        // Forgets the previous case's request, so that the count of 1 and front() below refer to
        // this case alone.
        server.ClearRequests();
        RequestLog log;
        Network::IHttpRequestPtr request = MakeRequest("/file", &log);
        request->SetRange(c.from, c.to);
        client->Get(request);
        ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
        ASSERT_EQ(server.RequestCount(), 1);
        const testkit::HttpRecordedRequest sent = server.Requests().front();
        EXPECT_EQ(sent.headers.value("range"), QByteArray(c.header));
        EXPECT_EQ(sent.headers.value("user-agent"), QByteArray("KeloMobile/2.1beta (wince; u00001a2b; UnknownPlatform)"));
        EXPECT_EQ(log.finished[0]->StatusCode(), 206);
        EXPECT_EQ(*log.finished[0]->Data(), testkit::LoopbackHttpServer::Pattern(c.offset, c.size));
    }
}

TEST_F(HttpRequestsTest, NoSettingsComponentMeansNoUserAgent)
{
    // Drops the components the fixture holds, settings among them. With no settings to read,
    // BuildUserAgent must return an empty string, not a half-filled one.
    holders_.clear();
    EXPECT_TRUE(Network::HttpClientPrivate::BuildUserAgent().isEmpty());
}

TEST_F(HttpRequestsTest, MemoryTransfersAreCutOffPastTheLimitButHeadAndFilesNever)
{
    // The setting counts in units of 1024 bytes: 100 means 102,400 bytes.
    NetworkGroup()->SetInt("DownloadSizeRestriction", 100);
    testkit::HttpRoute unannounced;
    unannounced.generatedSize = 8 * 1024 * 1024;
    // Without a Content-Length the client cannot refuse the reply up front; only counting the
    // bytes as they arrive can trip the limit. At 8 MiB the body is so far past it that stopping
    // early is clearly told from reading to the end.
    unannounced.noContentLength = true;
    server.SetRoute("/big", unannounced);
    testkit::HttpRoute announced;
    // 300 KiB is 307,200 bytes, announced in the header and three times the limit, so this route
    // can be judged before its body is read.
    announced.generatedSize = 300 * 1024;
    server.SetRoute("/announced", announced);

    {   // The bytes read pass the limit.
        RequestLog log;
        client->Get(MakeRequest("/big", &log));
        ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
        ASSERT_EQ(log.finished.size(), 1u);
        EXPECT_EQ(log.finished[0]->Error(), Network::SizeRestrictionExceeded);
        EXPECT_EQ(log.errors, std::vector<Network::NetworkError>{Network::SizeRestrictionExceeded});
        // Cut off at the chunk that passed 102,400 bytes, not at the end.
        EXPECT_GT(log.finished[0]->Data()->size(), 102400);
        // What was read before the cut-off stays in the result, so a caller must look at the error
        // before using the data: here it is a truncated body.
        EXPECT_LT(log.finished[0]->Data()->size(), 8 * 1024 * 1024);
        EXPECT_EQ(log.finished[0]->EstimatedTime(), QTime()) << "an error result's estimate is null";
    }
    {   // The announced length is past the limit: no body at all.
        RequestLog log;
        client->Get(MakeRequest("/announced", &log));
        ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
        EXPECT_EQ(log.finished[0]->Error(), Network::SizeRestrictionExceeded);
    }
    {   // HEAD is never cut off.
        RequestLog log;
        // A HEAD reply announces the length of a body it does not carry. Applying the limit to
        // that number would make it impossible to ask for the size of a large file.
        client->Head(MakeRequest("/announced", &log));
        ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
        EXPECT_EQ(log.finished[0]->Error(), Network::NoError);
        EXPECT_EQ(log.finished[0]->Header()->ContentLength(), 300 * 1024);
    }
    {   // Into a file: never cut off.
        // The test keeps its own reference so it can read the buffer after the transfer. The
        // device is opened for writing before it is handed over with the request.
        auto buffer = boost::make_shared<QBuffer>();
        buffer->open(QIODevice::WriteOnly);
        RequestLog log;
        client->Get(MakeRequest("/big", &log, buffer));
        ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
        EXPECT_EQ(log.finished[0]->Error(), Network::NoError);
        EXPECT_EQ(buffer->data().size(), 8 * 1024 * 1024);
        // Matching sizes would not reveal chunks written twice or out of order, so the tail is
        // compared too: 1000 bytes from offset 8,387,608, the last ones of 8,388,608.
        EXPECT_EQ(buffer->data().right(1000), testkit::LoopbackHttpServer::Pattern(8 * 1024 * 1024 - 1000, 1000));
        // Bytes that go to the device are not collected in the result as well, which is why a
        // large file need not fit the memory limit.
        EXPECT_TRUE(log.finished[0]->Data()->isEmpty());
    }
}

TEST_F(HttpRequestsTest, AStoredLimitOfZeroMeansTheDefault)
{
    // Zero counts as "not set". Taken literally it would cut off every memory transfer, including
    // the 51,200 bytes requested here, which fit well within the default of 102,400.
    NetworkGroup()->SetInt("DownloadSizeRestriction", 0);
    testkit::HttpRoute route;
    route.generatedSize = 50 * 1024;
    server.SetRoute("/fifty", route);
    RequestLog log;
    client->Get(MakeRequest("/fifty", &log));
    ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
    EXPECT_EQ(log.finished[0]->Error(), Network::NoError);
    EXPECT_EQ(log.finished[0]->Data()->size(), 50 * 1024);
    EXPECT_EQ(Network::HttpClientPrivate::SizeLimitKb(), 100);
}

TEST_F(HttpRequestsTest, HttpErrorsKeepTheirHeaderAndCollectNoData)
{
    testkit::HttpRoute unavailable;
    unavailable.status = 503;
    unavailable.body = "busy";
    server.SetRoute("/busy", unavailable);
    // No route is set for /missing, so the server answers 404 by itself. The two statuses must end
    // in different errors: 404 is about the content, 503 is a failure of the server.
    struct Case {
        const char* path;
        Network::NetworkError error;
        int status;
    } cases[] = {{"/missing", Network::ContentError, 404}, {"/busy", Network::ProtocolError, 503}};
    for (const Case& c : cases) {
        RequestLog log;
        client->Get(MakeRequest(c.path, &log));
        ASSERT_TRUE(WaitUntil([&] { return log.Ended(); })) << c.path;
        QTest::qWait(30); // a second ending would show now
        ASSERT_EQ(log.finished.size(), 1u) << c.path;
        EXPECT_EQ(log.finished[0]->Error(), c.error) << c.path;
        EXPECT_EQ(log.finished[0]->StatusCode(), c.status) << c.path;
        // The 503 reply does carry the body "busy". It must not reach the caller as data, who
        // could otherwise take an error page for the file.
        EXPECT_TRUE(log.finished[0]->Data()->isEmpty()) << c.path;
        EXPECT_EQ(log.errors, std::vector<Network::NetworkError>{c.error}) << c.path;
        EXPECT_EQ(log.succeeded, 0) << c.path;
    }
}

TEST_F(HttpRequestsTest, AbortEmitsOnceAndEndsTheTransferOnce)
{
    testkit::HttpRoute slow;
    // The reply is held back for two seconds, which keeps the transfer open while the test aborts
    // it.
    slow.delayMs = 2000;
    slow.body = "late";
    server.SetRoute("/slow", slow);
    RequestLog log;
    Network::IHttpRequestPtr request = MakeRequest("/slow", &log);
    // QSignalSpy needs a QObject, and the request is held through its interface, so the cast
    // reaches the class that declares the signal.
    QSignalSpy aborts(dynamic_cast<HttpRequestPrivate*>(request.get()), SIGNAL(abort()));
    client->Get(request);
    // Waiting until the server has the request makes sure a running transfer is aborted. An abort
    // before submission takes another path, tested below.
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() == 1; }));
    request->Abort();
    // The second call must do nothing: one signal, one error and one ending in total.
    request->Abort();
    EXPECT_EQ(aborts.count(), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
    QTest::qWait(30);
    ASSERT_EQ(log.finished.size(), 1u);
    EXPECT_EQ(log.finished[0]->Error(), Network::RequestAborted);
    EXPECT_EQ(log.errors, std::vector<Network::NetworkError>{Network::RequestAborted});
}

TEST_F(HttpRequestsTest, AbortedBeforeSubmissionIsNeverSent)
{
    RequestLog log;
    Network::IHttpRequestPtr request = MakeRequest("/any", &log);
    // An abort before submission leaves the request unusable: Get and Head both drop it without
    // reporting an ending. Code that waits for an ending after submitting such a request would
    // wait forever.
    request->Abort();
    client->Get(request);
    client->Head(request);
    // Nothing is expected to happen, so there is no condition to wait for; a fixed time is given
    // in which a wrongly sent request would reach the server.
    QTest::qWait(50);
    EXPECT_FALSE(log.Ended());
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(HttpRequestsTest, ASecondSubmissionEndsWithAlreadyProcessed)
{
    testkit::HttpRoute route;
    route.body = "x";
    server.SetRoute("/x", route);
    RequestLog log;
    Network::IHttpRequestPtr request = MakeRequest("/x", &log);
    client->Get(request);
    // The refusal needs no network and is therefore logged before the real reply, which explains
    // the order checked below. The first transfer goes on unharmed, so this one request reports
    // two endings.
    client->Get(request);
    ASSERT_TRUE(WaitUntil([&] { return log.finished.size() == 2; }));
    EXPECT_EQ(log.finished[0]->Error(), Network::AlreadyProcessed);
    EXPECT_EQ(log.finished[1]->Error(), Network::NoError);
}

TEST_F(HttpRequestsTest, AbortAllEndsRunningTransfersAndKeepsAWorkingTransport)
{
    testkit::HttpRoute slow;
    slow.delayMs = 3000;
    server.SetRoute("/slow", slow);
    testkit::HttpRoute fast;
    fast.body = "ok";
    server.SetRoute("/fast", fast);
    RequestLog first, second;
    client->Get(MakeRequest("/slow", &first));
    client->Get(MakeRequest("/slow", &second));
    // One arrival is enough. The second transfer may not have reached the server yet, and AbortAll
    // has to end it all the same.
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() >= 1; }));
    client->AbortAll();
    ASSERT_TRUE(WaitUntil([&] { return first.Ended() && second.Ended(); }));
    EXPECT_EQ(first.finished[0]->Error(), Network::RequestAborted);
    EXPECT_EQ(second.finished[0]->Error(), Network::RequestAborted);
    // A new request on the same client shows that AbortAll ended the transfers without leaving the
    // transport unusable.
    RequestLog after;
    client->Get(MakeRequest("/fast", &after));
    ASSERT_TRUE(WaitUntil([&] { return after.Ended(); }));
    EXPECT_EQ(after.finished[0]->Error(), Network::NoError);
    EXPECT_EQ(*after.finished[0]->Data(), QByteArray("ok"));
}

// A server that moved is followed, with every header the request asked
// for, up to five redirects, and the caller sees the last reply only; the
// sixth, a loop, or a redirect out of http(s) ends the request with an
// error and no data.
TEST_F(HttpRequestsTest, RedirectsAreFollowedAFewStepsWithTheirHeaders)
{
    testkit::HttpRoute file;
    file.generatedSize = 2000;
    server.SetRoute("/moved/file", file);
    // Covers the five redirect statuses; 301 appears twice because six hops are needed to pass the
    // limit of five.
    const int statuses[] = {301, 302, 303, 307, 308, 301};
    // Each hop points to the one below it and /hop1 to the file. So /hop5 runs 5, 4, 3, 2, 1,
    // file, which is exactly five redirects, while /hop6 needs a sixth and is refused.
    for (int i = 1; i <= 6; ++i) {
        testkit::HttpRoute hop;
        hop.status = statuses[i - 1];
        // The hops have a body of their own so that any of it leaking into the final result would
        // break the data comparison below.
        hop.body = "moved";
        const QByteArray next = i == 1 ? QByteArray("/moved/file") : "/hop" + QByteArray::number(i - 1);
        // Absolute and relative addresses alike.
        hop.headers.append(qMakePair(QByteArray("Location"), i % 2 ? server.BaseUrl().toLatin1() + next : next));
        server.SetRoute("/hop" + QByteArray::number(i), hop);
    }
    testkit::HttpRoute loop;
    loop.status = 302;
    loop.headers.append(qMakePair(QByteArray("Location"), QByteArray("/loop")));
    server.SetRoute("/loop", loop);
    testkit::HttpRoute away;
    away.status = 301;
    away.headers.append(qMakePair(QByteArray("Location"), QByteArray("file:///etc/hostname")));
    server.SetRoute("/away", away);

    struct Case {
        const char* path;
        bool head;
        Network::NetworkError error;
    } const cases[] = {
        {"/hop5", false, Network::NoError},          {"/hop5", true, Network::NoError},
        {"/hop6", false, Network::TooManyRedirects}, {"/loop", true, Network::TooManyRedirects},
        {"/away", false, Network::ProtocolError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.head ? " HEAD" : " GET"));
        server.ClearRequests();
        RequestLog log;
        Network::IHttpRequestPtr request = MakeRequest(c.path, &log);
        // Of the 2000 bytes, 500 onwards leaves 1500. The 206 status and the length of 1500 at the
        // end are only possible if the range survived every hop.
        request->SetRange(500, -1);
        request->SetRawHeader("If-Range", "\"v1\"");
        if (c.head)
            client->Head(request);
        else
            client->Get(request);
        ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
        QTest::qWait(20);
        ASSERT_EQ(log.finished.size(), 1u);
        const Network::HttpResultPtr result = log.finished[0];
        EXPECT_EQ(result->Error(), c.error);
        if (c.error != Network::NoError) {
            EXPECT_TRUE(result->Data()->isEmpty());
            // The first request plus five followed redirects makes six at most, also for the loop,
            // which would otherwise never end.
            EXPECT_LE(server.RequestCount(), 6);
            continue;
        }
        EXPECT_EQ(result->StatusCode(), 206);
        // The header is the last reply's alone.
        EXPECT_EQ(result->Header()->Value("Content-Length"), QString("1500"));
        EXPECT_FALSE(result->Header()->HasKey("Location"));
        EXPECT_EQ(*result->Data(), c.head ? QByteArray() : testkit::LoopbackHttpServer::Pattern(500, 1500));
        const testkit::HttpRecordedRequest last = server.Requests().back();
        EXPECT_EQ(last.path, QByteArray("/moved/file"));
        // The method must survive the redirects as well, a HEAD through the 303 of /hop3 included;
        // a HEAD turned into a GET would fetch the body.
        EXPECT_EQ(last.method, QByteArray(c.head ? "HEAD" : "GET"));
        EXPECT_EQ(last.headers.value("range"), QByteArray("bytes=500-"));
        EXPECT_EQ(last.headers.value("accept-encoding"), QByteArray("identity"));
        EXPECT_EQ(last.headers.value("if-range"), QByteArray("\"v1\""));
    }
    EXPECT_EQ(Network::NetworkErrorText(Network::TooManyRedirects),
              QString("The server redirected the request too many times."));
}

// Where a redirect may lead: on the same scheme or from http to https,
// never from https down to http nor out of http(s).
TEST(Redirects, OnlyToHttpOrHttpsAndNeverDown)
{
    // The rule is checked directly, without a server. "followed" counts the redirects already
    // taken: with 4 the fifth is still allowed, with 5 the next is refused even though its target
    // is fine. An http address without a host is refused like a foreign scheme.
    struct Case {
        const char* from;
        const char* to;
        int followed;
        Network::NetworkError refusal;
    } const cases[] = {
        {"http://a/x", "http://b/y", 0, Network::NoError},
        {"http://a/x", "https://b/y", 4, Network::NoError},
        {"https://a/x", "https://a/y", 0, Network::NoError},
        {"https://a/x", "http://a/y", 0, Network::InsecureRedirect},
        {"http://a/x", "ftp://a/y", 0, Network::ProtocolError},
        {"http://a/x", "file:///etc/hostname", 0, Network::ProtocolError},
        {"http://a/x", "http:///nohost", 0, Network::ProtocolError},
        {"http://a/x", "http://a/y", 5, Network::TooManyRedirects},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Network::HttpReplyHelper::RedirectRefusal(QUrl(c.from), QUrl(c.to), c.followed), c.refusal)
            << c.from << " -> " << c.to;
}

TEST_F(HttpRequestsTest, RawHeadersCannotBreakTheRequest)
{
    testkit::HttpRoute route;
    route.body = "x";
    server.SetRoute("/x", route);
    RequestLog log;
    Network::IHttpRequestPtr request = MakeRequest("/x", &log);
    request->SetRawHeader("X-Kept", "first");
    // Header names are compared without regard to case, so this replaces the first value instead
    // of adding a second line.
    request->SetRawHeader("x-kept", "second");
    // Sent as it stands, the line break would end this header and start another one. The whole
    // header is expected to be dropped, not trimmed to its harmless part, and the request still
    // goes out.
    request->SetRawHeader("X-Broken", "a\r\nX-Injected: 1");
    // The same through the name instead of the value; both halves have to be checked for line
    // breaks.
    request->SetRawHeader("X-Injected: 1\r\nX-Other", "b");
    client->Get(request);
    ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
    ASSERT_EQ(server.RequestCount(), 1);
    const testkit::HttpRecordedRequest sent = server.Requests().front();
    EXPECT_EQ(sent.headers.value("x-kept"), QByteArray("second"));
    EXPECT_FALSE(sent.headers.contains("x-broken"));
    EXPECT_FALSE(sent.headers.contains("x-injected"));
    EXPECT_FALSE(sent.headers.contains("x-other"));
}

TEST_F(HttpRequestsTest, PostSendsItsBody)
{
    testkit::HttpRoute route;
    route.body = "posted";
    server.SetRoute("/post", route);
    RequestLog log;
    Network::IHttpRequestPtr request = MakeRequest("/post", &log);
    // The body {"a":1} is 7 bytes long, the content length expected below.
    client->PostData(request, Network::QByteArrayPtr(new QByteArray("{\"a\":1}")));
    ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
    EXPECT_EQ(log.finished[0]->Error(), Network::NoError);
    EXPECT_EQ(server.Requests().front().method, QByteArray("POST"));
    EXPECT_EQ(server.Requests().front().headers.value("content-length"), QByteArray("7"));
    EXPECT_EQ(server.Requests().front().headers.value("accept-encoding"), QByteArray("identity"));
}

// Every request asks for the bytes themselves; a body that comes compressed
// all the same is refused, and so is a header with more lines or bytes than
// a server sends. A reply without a body to read (HEAD, 404) keeps its own
// outcome.
TEST_F(HttpRequestsTest, CompressedBodiesAndHugeHeadersAreRefused)
{
    // Taken from the constant, so the cases on either side of the limit move along when it
    // changes.
    const int most = Network::HttpReplyHelper::kMaxHeaderLines;
    struct Case {
        const char* what;
        int status;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool head;
        Network::NetworkError error;
    };
    QList<QPair<QByteArray, QByteArray>> gzip{{"Content-Encoding", "gzip"}};
    // The capital letter is deliberate input: the encoding name has to be matched without regard
    // to case, and "identity" means the body is not compressed.
    QList<QPair<QByteArray, QByteArray>> identity{{"Content-Encoding", "Identity"}};
    QList<QPair<QByteArray, QByteArray>> many, tooMany, long64k, tooLong;
    // The server adds its own Content-Length line.
    for (int i = 0; i < most - 1; ++i)
        many.append(qMakePair("X-" + QByteArray::number(i), QByteArray("v")));
    // The list so far holds one header less than the limit, and the server's own line brings it
    // exactly there. One more makes the first count that is refused.
    tooMany = many;
    tooMany.append(qMakePair(QByteArray("X-Last"), QByteArray("v")));
    // Lines of one name come as one, their values joined.
    for (int i = 0; i < 2; ++i)
        tooLong.append(qMakePair(QByteArray("X-Long"), QByteArray(33 * 1024, 'v')));
    // One line of 61,440 bytes has to pass. The two lines above are 33,792 bytes each, shorter
    // than this one, but 67,584 once joined, so checking each line as sent would miss them.
    long64k.append(qMakePair(QByteArray("X-Long"), QByteArray(60 * 1024, 'v')));
    const Case cases[] = {
        {"gzip", 200, gzip, false, Network::UnrequestedEncoding},
        {"gzip, a part", 206, gzip, false, Network::UnrequestedEncoding},
        {"gzip, HEAD", 200, gzip, true, Network::NoError},
        {"gzip, not found", 404, gzip, false, Network::ContentError},
        {"identity", 200, identity, false, Network::NoError},
        {"as many lines as a reply may have", 200, many, false, Network::NoError},
        {"one line more", 200, tooMany, false, Network::HeaderTooLarge},
        {"one line more, HEAD", 200, tooMany, true, Network::HeaderTooLarge},
        {"a line of 60 KiB", 200, long64k, false, Network::NoError},
        {"two lines of one name, 66 KiB", 200, tooLong, false, Network::HeaderTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::HttpRoute route;
        route.status = c.status;
        // The body is plain text in every case, also under "gzip": the reply is judged by its
        // Content-Encoding header, not by looking at the bytes.
        route.body = "0123456789";
        route.headers = c.headers;
        server.SetRoute("/r", route);
        server.ClearRequests();
        RequestLog log;
        Network::IHttpRequestPtr request = MakeRequest("/r", &log);
        if (c.head)
            client->Head(request);
        else
            client->Get(request);
        ASSERT_TRUE(WaitUntil([&] { return log.Ended(); }));
        EXPECT_EQ(log.finished[0]->Error(), c.error);
        EXPECT_EQ(server.Requests().front().headers.value("accept-encoding"), QByteArray("identity"));
        if (c.error == Network::NoError)
            EXPECT_EQ(*log.finished[0]->Data(), c.head ? QByteArray() : QByteArray("0123456789"));
        else
            EXPECT_TRUE(log.finished[0]->Data()->isEmpty());
    }
    EXPECT_EQ(Network::NetworkErrorText(Network::UnrequestedEncoding),
              QString("The server sent the data compressed although it was asked not to."));
    EXPECT_EQ(Network::NetworkErrorText(Network::HeaderTooLarge),
              QString("The header of the server's reply is too large."));
}

TEST(HttpResponseHeader, ParsesStatusLineAndLines)
{
    Network::HttpResponseHeader header;
    // The indented line continues X-A and is joined to it by a single space. The empty line ends
    // the header, so the "body" after it is not parsed as a line without a colon. The length is
    // larger than 32 bits can hold.
    ASSERT_TRUE(Network::HttpResponseHeader::Parse(
        "HTTP/1.1 206 Partial Content\r\nContent-Length: 5000000000\r\nX-A: one\r\n  two\r\n\r\nbody", &header));
    EXPECT_EQ(header.StatusCode(), 206);
    EXPECT_EQ(header.ReasonPhrase(), QString("Partial Content"));
    EXPECT_TRUE(header.HasContentLength());
    EXPECT_EQ(header.ContentLength(), Q_INT64_C(5000000000)) << "lengths are 64-bit";
    EXPECT_EQ(header.Value("x-a"), QString("one two"));
    // One fault each: no status line at all, a status that is not a number, a wrong protocol name,
    // and a line without a colon. A single bad line makes the whole header fail.
    const char* bad[] = {"", "HTTP/1.1 2x0 OK\r\n", "HTTQ/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\nno colon\r\n"};
    for (const char* text : bad)
        EXPECT_FALSE(Network::HttpResponseHeader::Parse(text, &header)) << text;
    Network::HttpResponseHeader lengths;
    // A negative length counts as no length, so it cannot enter a size check as a number.
    lengths.AddValue("Content-Length", "-5");
    EXPECT_FALSE(lengths.HasContentLength());
}

TEST(NetworkErrors, TextsAndReplyCodes)
{
    EXPECT_EQ(Network::NetworkErrorText(3), QString("Connection error."));
    EXPECT_EQ(Network::NetworkErrorText(11), QString("Request aborted."));
    // A code with no text of its own still yields a message, with the number in it.
    EXPECT_EQ(Network::NetworkErrorText(6), QString("Unknown error code: 6."));
    // Several Qt reply codes share one error here. NoError maps to UnknownError because the
    // function is about failed replies: a success code passed to it names no failure, and it must
    // not come back as a success.
    struct Case {
        int reply;
        Network::NetworkError error;
    } cases[] = {{QNetworkReply::OperationCanceledError, Network::RequestAborted},
                 {QNetworkReply::ConnectionRefusedError, Network::ConnectionError},
                 {QNetworkReply::ProxyConnectionRefusedError, Network::ProxyError},
                 {QNetworkReply::ContentNotFoundError, Network::ContentError},
                 {QNetworkReply::ProtocolFailure, Network::ProtocolError},
                 {QNetworkReply::ServiceUnavailableError, Network::ProtocolError},
                 {QNetworkReply::UnknownServerError, Network::ProtocolError},
                 {QNetworkReply::NoError, Network::UnknownError}};
    for (const Case& c : cases)
        EXPECT_EQ(Network::MapReplyError(c.reply), c.error) << c.reply;
}

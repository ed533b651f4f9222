// The update reminder: when it checks, what it shows, and its quiet time
// after the updates were viewed.
#include "network_test_support.h"

#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/SimpleButton.h"
#include "network/UpdateNotifier.h"
#include "core/SettingsFormat.h"
#include "core/Theme.h"
#include "testkit/skin_pack.h"

#include <QImageReader>
#include <QTextCodec>

using namespace network_test;

namespace update_notifier_test {

// Answers list requests when the test says so.
class FakeService : public System::NVComponentBase, public Network::IUpdateService {
    Q_OBJECT
public:
    FakeService() : System::NVComponentBase("UpdateService") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Network::IUpdateService>(this);
    }
    void Activate() override {}
    TaskId UpdatePkgListToInstall(bool) override { return 0; }
    void GetPkgListToInstall(Network::PackageMap&) override {}
    // Only records the request and hands out an id, 101 for the first one; no signal follows until
    // the test calls Answer().
    TaskId UpdatePkgListToUpdate(bool force) override
    {
        forced.push_back(force);
        return ++lastId;
    }
    void GetPkgListToUpdate(Network::PackageMap& out) override { out = updates; }
    TaskId DownloadPackages(const Network::PackageMap&) override { return 0; }
    TaskId InstallPackages(const QList<Core::PackageInstallInfo>&) override { return 0; }
    bool CheckTempSpace(const Network::PackageMap&, QString*) override { return true; }
    bool IsBusy() const override { return false; }
    void CancelTask(TaskId) override {}
    Network::PackageMap& GetPackages() override { return updates; }
    QString GetUpdateServer() const override { return QString(); }
    // Answers the newest request, since lastId is the id handed out last. The default 0 stands for
    // a list that loaded; the test of a failed check passes 2.
    void Answer(int fError = 0) { emit SignalPkgListToUpdateLoaded(lastId, QString(), fError); }

    // One entry per check, holding its force flag, so the size tells how many checks have run.
    std::vector<bool> forced;
    int lastId = 100;
    Network::PackageMap updates;

signals:
    void SignalPkgListToUpdateLoaded(Network::IUpdateService::TaskId, QString, int);
};

// The city-loading screen, as far as the reminder sees it.
class FakeFrame : public System::ScreenFrame {
    Q_OBJECT
public:
    FakeFrame() : System::ScreenFrame("CityLoadFrame") {}
    void ShowUpdates() { emit SignalShowOfCityUpdates(); }
signals:
    void SignalShowOfCityUpdates();
};

class SwitchRecorder : public DialogScreens {
public:
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList& parameters, int,
                       const QVariant&) override
    {
        switchedTo.push_back(frame ? frame->GetFrameId() : 0);
        contentTypes.push_back(parameters.Get<int>("content_type"));
    }
    std::vector<int> switchedTo, contentTypes;
};

class NotifierTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        clock->start = QDateTime(QDate(2026, 12, 14), QTime(9, 0));
        AddSettings();
        device = Add(new FakeDevice);
        frame = Add(new FakeFrame);
        service = Add(new FakeService);
        screens = Add(new SwitchRecorder);
    }
    // The notifier joins after the fakes of SetUp(), so they are there when it starts. A test that
    // needs another time of day has to set clock->start before this call.
    Network::UpdateNotifier* Start()
    {
        Network::UpdateNotifier* notifier = Add(new Network::UpdateNotifier);
        System::NVComponentBase::Resolve<System::INVComponent>("start_up");
        return notifier;
    }
    // Moves the clock on, letting queued answers arrive.
    void Pass(qint64 ms)
    {
        clock->Advance(ms);
        QCoreApplication::processEvents();
    }
    void Answer(Network::PackageMap updates)
    {
        // The list has to be in place before the signal, because a receiver may fetch it with
        // GetPkgListToUpdate() as soon as the signal arrives.
        service->updates = updates;
        service->Answer();
        QCoreApplication::processEvents();
    }
    bool ButtonShown()
    {
        auto buttons = System::NVComponentBase::ResolveList<System::NotificationButton>();
        return !buttons.empty() && buttons.front()->IsVisible();
    }
    static Network::PackageMap OneUpdate()
    {
        Network::PackageMap map;
        map.insert("Tver", Core::PackageInfoPtr(new Core::PackageInfo));
        return map;
    }

    FakeDevice* device = nullptr;
    FakeFrame* frame = nullptr;
    FakeService* service = nullptr;
    SwitchRecorder* screens = nullptr;
};

TEST_F(NotifierTest, NoUpdatesMovesTheNextCheckOnADay)
{
    Network::UpdateNotifier* notifier = Start();
    // The first check is due one minute after the start: nothing at 59999 ms, one unforced check
    // at 60000 ms.
    Pass(59999);
    EXPECT_TRUE(service->forced.empty());
    Pass(1);
    ASSERT_EQ(std::vector<bool>{false}, service->forced);
    Answer({});
    EXPECT_EQ(1, notifier->State());
    // The clock stands at 09:01 on 14 December here, so the next check is expected at 09:01 on the
    // 15th.
    const QDateTime next = clock->Now().addDays(1);
    EXPECT_EQ(next, notifier->NextCheckDate());
    EXPECT_EQ(next.toSecsSinceEpoch(),
              NetworkGroup()->Value("StartCheckUpdateDate", QVariant(), nullptr).toLongLong());
    // Every five minutes a tick, but no check before the date.
    Pass(24LL * 3600 * 1000 - 300000);
    // The clock is now at 08:56 on the 15th, one tick short of the date. The next tick falls
    // exactly on it and checks, so the date itself counts as due.
    EXPECT_EQ(1u, service->forced.size());
    Pass(300000);
    EXPECT_EQ(2u, service->forced.size());
}

TEST_F(NotifierTest, UpdatesShowTheButtonWhichOpensTheScreenAndNoMoreChecksRun)
{
    Start();
    Pass(60000);
    Answer(OneUpdate());
    EXPECT_TRUE(ButtonShown());
    Pass(3 * 300000);
    EXPECT_EQ(1u, service->forced.size());
    System::NVComponentBase::ResolveList<System::NotificationButton>().front()->Click();
    EXPECT_EQ(std::vector<int>{frame->GetId()}, screens->switchedTo);
    EXPECT_EQ(std::vector<int>{1}, screens->contentTypes);

    // A failed check leaves the date alone: the next tick checks again.
    auto buttons = System::NVComponentBase::ResolveList<System::NotificationButton>();
    // The visible button held the checks back, so it is hidden by hand. ShowUpdates() is not
    // called, so no quiet time begins and the very next tick checks.
    buttons.front()->SetVisible(false);
    Pass(300000);
    ASSERT_EQ(2u, service->forced.size());
    service->Answer(2);
    QCoreApplication::processEvents();
    Pass(300000);
    EXPECT_EQ(3u, service->forced.size());
}

// The quiet time after a view is elapsed time: a view at 21:00 is followed
// by a check three hours later, past midnight.
TEST_F(NotifierTest, AfterAViewAt21ItChecksAgainThreeHoursLater)
{
    // A minute before nine, so that the first check, one minute after the start, falls on 21:00.
    clock->start = QDateTime(QDate(2026, 12, 14), QTime(20, 59));
    Start();
    Pass(60000);
    Answer(OneUpdate());
    ASSERT_TRUE(ButtonShown());
    frame->ShowUpdates(); // 21:00
    EXPECT_FALSE(ButtonShown());
    // This leads to 23:59, one minute before the three hours are over; ten more minutes lead to
    // 00:09 on the next day.
    Pass(3LL * 3600 * 1000 - 60000);
    EXPECT_EQ(1u, service->forced.size());
    Pass(10LL * 60000); // the first tick more than 3 h after the view
    EXPECT_EQ(2u, service->forced.size());
    // The date has changed by now: comparing only times of day would put 00:09 before the view at
    // 21:00, not three hours after it.
    EXPECT_LT(clock->Now().time(), QTime(1, 0));
}

TEST_F(NotifierTest, AnInactiveProgramRetriesEveryThirtySeconds)
{
    Network::UpdateNotifier* notifier = Start();
    device->SetActive(false);
    Pass(60000);
    // The check due after a minute is put off, not dropped: the timer is set to 30 s, and ten more
    // rounds still send no request.
    EXPECT_EQ(30000, notifier->Timer()->Interval());
    Pass(10 * 30000);
    EXPECT_TRUE(service->forced.empty());
    device->SetActive(true);
    Pass(30000);
    EXPECT_EQ(1u, service->forced.size());
    EXPECT_EQ(300000, notifier->Timer()->Interval());
}

// The skin gives the reminder's button a picture, in every size class: the
// button on the main menu is never an empty box.
class NotifierSkin : public testkit::SkinClassTest {};

TEST_P(NotifierSkin, TheButtonHasAPictureOfTheSkin)
{
    const QString root = QStringLiteral("tarnmobile:/") + SizeClass();
    // The current theme is shared by the whole program, so it is kept here and put back before the
    // first assertion: a failing ASSERT_TRUE leaves the function at once.
    const boost::shared_ptr<Core::Theme> saved = Core::Theme::Current();
    Core::Theme::SetCurrent(boost::shared_ptr<Core::Theme>(new Core::Theme(
        root + "/TarnMobile/Theme.conf", SettingsFormat::Register(), QTextCodec::codecForName("UTF-8"))));
    Network::UpdateNotifier notifier;
    // Reads the notifier's values from the current theme, so it must come before the old theme
    // returns.
    Core::Theme::GetValueFor(&notifier, nullptr, false);
    Core::Theme::SetCurrent(saved);
    const QString picture = notifier.NotificationPicture();
    ASSERT_TRUE(picture.startsWith(":/" + SizeClass() + "/")) << picture.toStdString();
    // Dropping the leading colon turns ":/x/y" into "tarnmobile:/x/y", the picture in the skin
    // itself.
    QImageReader reader(QStringLiteral("tarnmobile:") + picture.mid(1));
    // The side is 24 units, scaled and rounded to whole pixels: a scale of 1.5 would ask for 36 by
    // 36.
    EXPECT_EQ(reader.size(), QSize(qRound(24 * Scale()), qRound(24 * Scale()))) << picture.toStdString();
}

INSTANTIATE_TEST_SUITE_P(SizeClasses, NotifierSkin, testkit::SkinSizeClasses());

} // namespace update_notifier_test

#include "update_notifier_test.moc"

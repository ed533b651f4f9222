// The main window's first show: the main menu when the last city was
// validated before and opens, else the start screen.
#include "System/DeviceInterfaces.h"
#include "core/IDataFile.h"
#include "core/Settings.h"
#include "platform/debug_output.h"
#include "platform/registry.h"
#include "shell/MainSceneViewManager.h"
#include "shell/MainWindow.h"

#include <QCoreApplication>
#include <QGraphicsWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gmock/gmock.h>

using namespace Shell;
using System::NVComponentBase;

namespace {

// Answers the window's data file calls from the flags validated and opens and records what it was
// asked, so a test can steer the first show without a city on disk.
class City : public NVComponentBase, public Core::IDataFile {
public:
    City() : NVComponentBase("datafile") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::IDataFile>(this);
    }
    void Activate() override {}
    int OpenDataFile(QString path) override
    {
        // The path is kept before the outcome is chosen, so a refused open leaves it too, and an
        // empty opened after a show means that no path was tried.
        opened = path;
        return opens ? 1 : 0;
    }
    void CloseDataFile() override {}
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override { return {}; }
    bool ValidateDataFile(QString path, bool trusted, bool checkOnly, const std::atomic<bool>&) override
    {
        validatedTrusted = trusted;
        validatedCheckOnly = checkOnly;
        return validated && !path.isEmpty();
    }
    Core::QueryCachePtr GetQueryCache() override { return {}; }
    QString GetCityName() override { return QString(); }
    QString GetFilePath() override { return opened; }

    bool validated = false;
    bool opens = true;
    // This flag and the next start at the opposite of what the test expects, so its checks also
    // fail when ValidateDataFile is not called at all.
    bool validatedTrusted = true;
    bool validatedCheckOnly = false;
    QString opened;
};

class Screen : public NVComponentBase, public System::IScreenFrame {
public:
    explicit Screen(const std::string& name) : NVComponentBase(name), widget_(new QGraphicsWidget) {}
    // When the scene has already deleted the widget the QPointer is null and this delete does
    // nothing; otherwise the widget is still the screen's own to free.
    ~Screen() override { delete widget_; }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterfaceAndNames<System::IScreenFrame>(this, {GetName()});
    }
    void Activate() override {}
    QGraphicsWidget* GetWidget() override { return widget_; }

private:
    // The scene deletes the widgets it still holds when the window goes.
    QPointer<QGraphicsWidget> widget_;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        holders_.push_back(NVComponentBase::Register(new Core::Settings));
        holders_.push_back(NVComponentBase::Register(city_ = new City));
        holders_.push_back(NVComponentBase::Register(new Screen("main_menu_frame")));
        holders_.push_back(NVComponentBase::Register(new Screen("startup_screen")));
        // The flag outlives a window and a show clears it, so without this line a window made
        // after an earlier test's show would pick no screen.
        MainWindow::FirstShowPending() = true;
    }
    void TearDown() override
    {
        // The window goes first, so that its scene lets go of the screens' widgets while the
        // components behind them still exist.
        window_.reset();
        holders_.clear();
    }
    // Makes and shows the window and returns the component name of the screen it picked, or an
    // empty string when none came up. A test must set its city and settings before the call.
    std::string FirstScreen()
    {
        window_.reset(new MainWindow);
        EXPECT_EQ(window_->windowTitle(), "KELO");
        window_->resize(240, 320);
        window_->show();
        auto manager = NVComponentBase::Resolve<System::IScreenManager>();
        // The screen may come up only after events have run, so this waits in steps of 10 ms, at
        // most 50 of them or about half a second, and stops as soon as there is a frame.
        for (int i = 0; i < 50 && !manager->GetCurrentFrame(); ++i)
            QTest::qWait(10);
        auto current = boost::dynamic_pointer_cast<NVComponentBase>(manager->GetCurrentFrame());
        return current ? current->GetName() : std::string();
    }
    void StoreLastCity(const QString& path)
    {
        Core::ISettingEntryPtr core = Core::Settings::GetSettingEntry("Core", Core::ISettings::EntryUser);
        ASSERT_TRUE(core);
        core->SetString("LastCityDatabase", path);
    }

    QTemporaryDir dir_;
    // Declared after dir_ because its file lies in that directory: it is built once the directory
    // exists and destroyed before the directory is removed.
    platform::ScopedRegistry registry_{platform::MakeFileRegistry(dir_.filePath("registry"))};
    City* city_ = nullptr;
    std::vector<System::ComponentHolderPtr> holders_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, WithoutALastCityTheStartScreenComesFirst)
{
    EXPECT_EQ(FirstScreen(), "startup_screen");
}

TEST_F(MainWindowTest, ALastCityValidatedBeforeOpensWithTheMainMenu)
{
    StoreLastCity("/cities/Demo.nvdat");
    city_->validated = true;
    EXPECT_EQ(FirstScreen(), "main_menu_frame");
    EXPECT_EQ(city_->opened, "/cities/Demo.nvdat");
    // Only a record of an earlier validation counts: no check is run now.
    EXPECT_FALSE(city_->validatedTrusted);
    EXPECT_TRUE(city_->validatedCheckOnly);
}

TEST_F(MainWindowTest, ALastCityNeverValidatedOrNotOpeningGivesTheStartScreen)
{
    StoreLastCity("/cities/Demo.nvdat");
    city_->validated = false;
    EXPECT_EQ(FirstScreen(), "startup_screen");
    // Still empty, so a city that fails validation is not passed to OpenDataFile.
    EXPECT_TRUE(city_->opened.isEmpty());
}

TEST_F(MainWindowTest, ACityThatFailsToOpenGivesTheStartScreen)
{
    StoreLastCity("/cities/Demo.nvdat");
    city_->validated = true;
    city_->opens = false;
    EXPECT_EQ(FirstScreen(), "startup_screen");
}

TEST_F(MainWindowTest, OnlyTheFirstShowPicksAScreen)
{
    EXPECT_EQ(FirstScreen(), "startup_screen");
    EXPECT_FALSE(MainWindow::FirstShowPending());
}

} // namespace

namespace {

class Device : public NVComponentBase, public Mobility::IDeviceManager {
public:
    Device() : NVComponentBase("DeviceManager") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Mobility::IDeviceManager>(this);
    }
    void Activate() override {}
    void SetActive(bool active) override { told.push_back(active); }
    void UpdateBacklightRequirement() override {}
    bool IsActive() override { return !told.empty() && told.back(); }
    std::vector<bool> told;
};

class DebugLines : public platform::IDebugOutput {
public:
    void Write(const std::u16string& text) override { lines << QString::fromStdU16String(text); }
    QStringList lines;
};

} // namespace

TEST_F(MainWindowTest, ActivationGoesToTheDeviceManager)
{
    auto debug = std::make_shared<DebugLines>();
    platform::ScopedDebugOutput scoped(debug);
    window_.reset(new MainWindow);
    QEvent change(QEvent::ActivationChange);
    QCoreApplication::sendEvent(window_.get(), &change);
    // No device manager is registered yet, so the activation change ends in exactly one debug
    // line.
    EXPECT_TRUE(debug->lines.filter("Failed to resolve device manager!").size() == 1);
    Device* device = new Device;
    holders_.push_back(NVComponentBase::Register(device));
    QCoreApplication::sendEvent(window_.get(), &change);
    // One element only: the earlier event is not repeated to a manager registered later. The
    // expected value is read from the window, so the test holds whether or not the platform made
    // it active.
    EXPECT_THAT(device->told, ::testing::ElementsAre(window_->isActiveWindow()));
}

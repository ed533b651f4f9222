/*
 * Splits the city-loading screen between a frame, which takes part in showing, hiding and saving
 * screens, and a list widget, which holds the update service and takes its results. Those results
 * reach the widget as slot calls that carry a task id beside the data and the error values. Frame
 * and widget point at each other: the frame through a QPointer that clears itself, the widget
 * through a plain pointer that does not. Each row carries its package along, so a checked row
 * leads straight to the package it stands for.
 */
#pragma once
// The city-loading screen: the list of city packages to install or update,
// their download and installation, the program's own update at the exit, and
// the installation at start of what the previous run left for it.
#include "System/DeviceInterfaces.h"
#include "core/PackageInfo.h"
#include "core/PackageInstallInfo.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "network/IUpdateService.h"
#include "network/TaskDownloadPackages.h"
#include "network/TaskInstallPackages.h"

#include <QPointer>

class ModalDialogBase;

namespace Network {

// 1 updates of the installed cities, 2 new cities.
typedef int CityLoadContentType;

// Declared ahead because the widget below keeps a pointer to its frame.
class CityLoadFrame;

// One package of the list: its title and its size still to download.
class CityLoadButton : public GraphicsCheckedButtonPrimitive {
    Q_OBJECT
public:
    explicit CityLoadButton(const Core::PackageInfoPtr& info);
    Core::PackageInfoPtr Package() const { return info_; }

private:
    // Shared with whoever calls Package(): the pointer is handed out, not a copy of the package
    // data.
    Core::PackageInfoPtr info_;
};

// "Update Cities" of the city choice: offered only when a city is installed.
class UpdateSimpleButton : public System::ScreenActivatorButton {
    Q_OBJECT
public:
    using System::ScreenActivatorButton::ScreenActivatorButton;
    bool IsVisible() const override;
};

class CityLoadWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    explicit CityLoadWidget(CityLoadFrame* frame);
    ~CityLoadWidget() override;

    void Start();
    void ShowConnectingBox();
    void CloseDialog();
    void LoadCheckedCities();
    // Installs the list given, or (none) the delayed packages.
    void InstallPackages(const QList<Core::PackageInstallInfo>* list);
    bool HasCheckedRow() const;

    // Starts at 0, which is neither of the two listed values, so a new widget has no content type
    // yet.
    CityLoadContentType contentType = 0;
    IUpdateService::TaskId taskId = 0;
    // Null when no dialog was set or when the last one has been deleted, so test the result before
    // use.
    ModalDialogBase* Dialog() const { return dialog_.data(); }

public slots:
    // The types are written with Network:: although the class is inside that namespace.
    // Connections made with SIGNAL and SLOT strings compare signatures as text, so the spelling
    // here has to agree with that of the signal.
    void OnDownloadProgress(Network::IUpdateService::TaskId, Network::DownloadProgress progress);
    void OnCityListToInstallLoaded(Network::IUpdateService::TaskId id, QString description, int fError);
    void OnCityListToUpdateLoaded(Network::IUpdateService::TaskId id, QString description, int fError);
    // Errors come at two levels: fError and error_description for the task, and an error text
    // inside each package's result. One package can therefore fail while others have downloaded,
    // which is how SortDownloadResults reads the map.
    void OnPackagesLoaded(Network::IUpdateService::TaskId id, Network::DownloadPackageResults result,
                          QString error_description, int fError);
    void OnPackagesInstalled(Network::IUpdateService::TaskId id, Network::InstallPackageResults result, int fError);
    void OnUpdateServersNotFound(QString description);
    void OnPauseLoadCheckedCities();
    void OnContinueLoadCheckedCities();
    void OnCancel();
    void OnDone();
    void OnQuit();
    void OnUpdateLoadMenuStatus();

private:
    void ShowCityList(IUpdateService::TaskId id, int fError, const QString& description, const PackageMap& packages,
                      const QString& emptyText);
    // The slot is passed as text, the form that SLOT() yields, so the compiler does not notice
    // when a slot is renamed.
    void ShowError(const QString& first, const QString& second, const char* slot, const QString& button = QString());
    void ShowDone(const QString& first, const QString& second);
    void ShowDialog(ModalDialogBase* dialog, bool current);
    QString ErrorCaption() const;

    QPointer<ModalDialogBase> dialog_;
    boost::shared_ptr<IUpdateService> updateService_;
    // Not owned, and not cleared when the frame goes away, unlike dialog_.
    CityLoadFrame* frame_;
};

// ScreenFrame has to stay the first base: moc requires the QObject side of a multiple inheritance
// to come first.
class CityLoadFrame : public System::ScreenFrame, public Mobility::IDeviceBacklightConsumer {
    Q_OBJECT
public:
    CityLoadFrame();
    ~CityLoadFrame() override;

    void Initialize() override;
    QString GetCaption() const override;
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;
    bool IsBacklightRequired() override;

    CityLoadWidget* Widget() const { return widget_.data(); }
    void Leave();
    void UpdateLoadButtonTexts();
    bool StartupInstall() const { return startupInstall_; }

signals:
    void SignalShowOfCityUpdates();

public slots:
    void OnButtonLoad();
    void OnConnectAllowed(bool allowed);
    void OnDataFileAboutToClose();
    void OnAboutToShowConnectDlg();

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnShown(const System::SwitchFrameContextPtr& context) override;
    void OnHiding(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    CityLoadWidget* EnsureWidget();
    void SwitchToStartupScreen();

    // Becomes null by itself when the widget is destroyed, for example together with a parent, so
    // Widget() can return null at any time in the frame's life.
    QPointer<CityLoadWidget> widget_;
    System::SimpleButton* loadButton_ = nullptr;
    bool leavePending_ = false;
    bool startupInstall_ = false;
    bool dataFileClosing_ = false;
};

} // namespace Network

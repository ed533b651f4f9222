/*
 * Builds the button menus, the about and credits screens, the keyboard option and the folder
 * screen. A frame makes its widget when GetWidget is first called and disposes of it in OnHidden,
 * so what must outlast a showing, such as the focused button, is kept in the frame or written to
 * the settings. Frames put themselves into menus by adding an activator button that names the
 * panels it belongs to, and a menu widget fills its grid by its own panel name. The about and
 * credits screens read the open data file afresh for each new widget or showing.
 */
#include "shell/MenuScreens.h"

#include "System/DeviceInterfaces.h"
#include "System/Logger.h"
#include "System/ModalDialogPtr.h"
#include "core/IDataFile.h"
#include "core/ISettings.h"
#include "core/InputDevices.h"
#include "core/Locale.h"
#include "core/PackageManager.h"
#include "gui/Basic/WebOpener.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Dialogs/NotAvailable.h"
#include "gui/Dialogs/SelectFsDlg.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "platform/variant_time.h"
#include "shell/MainMenuFrame.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGraphicsSceneResizeEvent>

#include "database/tarn_data_file.h"

namespace Shell {

using System::NVComponentBase;

namespace {

// The time of day, which is the fraction of an OLE date, is dropped. A value that cannot be
// converted gives a null QDate.
QDate DateFromOle(double oleDate)
{
    QDateTime time;
    return platform::VariantTimeToDateTime(oleDate, time) ? time.date() : QDate();
}

// A link of the about screen that the device did not take: said in the
// log, and, when a service refused it, to the user in the box every
// hand-over failure shows.
void ReportLinkNotOpened(const QString& address, bool serviceFound)
{
    System::Logger::Log(System::LogWarning, QStringLiteral("AboutWidget"),
                        (serviceFound ? QStringLiteral("the device did not open ")
                                      : QStringLiteral("no service opens "))
                            + address);
    // With no service at all there is only the log entry; the box is for a service that was there
    // and refused.
    if (serviceFound)
        System::ShowNotAvailable(address);
}

} // namespace

// ---------------------------------------------------------------------------

MineWidget::MineWidget(const std::string& panel)
    : panel_(panel)
    , grid_(new ScreenButtonsGraphicsWidget(this))
{
    grid_->SetStyleName(QStringLiteral("MainMenuWidget"));
    ApplyTheme(this, false);
}

// Fits the grid inside the margins. The size is held at zero or more: a width of 20 with margins
// of 15 on both sides gives 0, not -10.
void MineWidget::Relayout()
{
    const QMargins& m = Margins();
    grid_->setGeometry(QRectF(m.left(), m.top(), qMax<qreal>(0, size().width() - m.left() - m.right()),
                              qMax<qreal>(0, size().height() - m.top() - m.bottom())));
    grid_->update();
}

// The grid gets its place before its buttons, so that they are filled into a grid of the current
// size.
void MineWidget::Refresh()
{
    Relayout();
    FillButtonGrid(grid_, panel_);
}

void MineWidget::SetMargins(const QMargins& margins)
{
    // The base goes first, because Relayout reads the margins back through Margins().
    QGraphicsTarnWidget::SetMargins(margins);
    Relayout();
}

void MineWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    Relayout();
}

// The panel is the one whose buttons this frame shows; the panel on which the frame's own button
// stands is given separately, to AddEntry.
MenuFrameBase::MenuFrameBase(const std::string& name, const std::string& panel)
    : ScreenFrame(name)
    , panel_(panel)
{
}

// Adds the button that opens this frame. The panel argument is the menu that carries the button,
// not panel_: MineFrame shows "mine_panel" but puts its button on "main_menu", and SettingsFrame
// shows "control_panel" but puts its button on "mine_panel". Mixing up the two would put the
// button on the very screen it opens.
void MenuFrameBase::AddEntry(const std::string& id, const QString& caption, const QString& shortCaption,
                             const std::string& key, const std::string& panel)
{
    System::ComponentEntryEx entry;
    entry.id = id;
    entry.caption = caption;
    entry.shortCaption = shortCaption;
    entry.key = key;
    entry.contextNames = {panel};
    // Ties the button to this frame, so the id must already be valid when a derived Initialize
    // calls AddEntry.
    entry.screenId = GetId();
    AddComponent(new System::ScreenActivatorButton(entry));
}

QGraphicsWidget* MenuFrameBase::GetWidget()
{
    if (!widget_) {
        // OnShowing casts the result to MineWidget, so whichever widget is made here must be one.
        widget_ = panel_ == "control_panel" ? new SettingsWidget : new MineWidget(panel_);
        SetWidget(widget_);
    }
    return widget_.data();
}

System::ScreenOptions MenuFrameBase::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[4] = 1;
    return options;
}

// GetWidget makes the widget if there is none. The grid is refilled before the animation starts,
// so the animation works on the buttons of this showing.
void MenuFrameBase::OnShowing(const System::SwitchFrameContextPtr& context)
{
    MineWidget* widget = static_cast<MineWidget*>(GetWidget());
    widget->Refresh();
    AnimateGridWithSwitch(widget->Grid(), context);
}

// Puts the focus back on the button that OnHiding noted in state_. The note lives in the frame,
// because the widget of the last showing has been disposed of by now.
void MenuFrameBase::OnShown(const System::SwitchFrameContextPtr&)
{
    if (!widget_)
        return;
    RestoreFocusedButton(widget_->Grid(), state_);
    widget_->update();
}

void MenuFrameBase::OnHiding(const System::SwitchFrameContextPtr&)
{
    if (!widget_)
        return;
    // This has to happen here and not in OnHidden, where the grid with its buttons is given up.
    StoreFocusedButton(widget_->Grid(), state_);
    widget_->update();
}

void MenuFrameBase::OnHidden(const System::SwitchFrameContextPtr&)
{
    DisposeWidget();
    // Cleared by hand so that the next GetWidget makes a new widget, even if the old one is not
    // yet deleted at this point.
    widget_.clear();
}

MineFrame::MineFrame()
    : MenuFrameBase("MineFrame", "mine_panel")
{
}

// The button's texts are translated once, here, while GetCaption looks up its text on each call.
// The third argument of translate keeps the caption and the short caption apart for translators.
void MineFrame::Initialize()
{
    MenuFrameBase::Initialize();
    AddEntry("mine", QCoreApplication::translate("MineFrame", "Mine", "caption"),
             QCoreApplication::translate("MineFrame", "MINE", "short caption"), "4", "main_menu");
}

QString MineFrame::GetCaption() const
{
    return QCoreApplication::translate("MineFrame", "Mine");
}

SettingsFrame::SettingsFrame()
    : MenuFrameBase("SettingsFrame", "control_panel")
{
}

void SettingsFrame::Initialize()
{
    MenuFrameBase::Initialize();
    AddEntry("settings", QCoreApplication::translate("SettingsFrame", "Settings", "caption"),
             QCoreApplication::translate("SettingsFrame", "SETTINGS", "short caption"), "200", "mine_panel");
}

QString SettingsFrame::GetCaption() const
{
    return QCoreApplication::translate("SettingsFrame", "Settings");
}

// Replaces the base version without calling it, and takes the same two steps in the other order.
// The focus is still stored before OnHidden gives up the widget.
void SettingsFrame::OnHiding(const System::SwitchFrameContextPtr&)
{
    if (!widget_)
        return;
    widget_->update();
    StoreFocusedButton(widget_->Grid(), state_);
}

// ---------------------------------------------------------------------------

KeyboardSettingsWidget::KeyboardSettingsWidget()
    : GraphicsPanelPrimitive(Qt::Vertical)
{
    SetSpacing(0);
    GraphicsTextPrimitive* title = new GraphicsTextPrimitive(
        QCoreApplication::translate("KeyboardSettingsWidget", "Keyboard"), GraphicsTextPrimitive::DefaultFlags, this);
    title->SetStyleName(QStringLiteral("keyboard_settings"));
    AddItem(title, StretchPreferred);
    switch_ = new GraphicsSwitchTextPanel(QCoreApplication::translate("KeyboardSettingsWidget", "Use system"), this);
    switch_->SetStyleName(QStringLiteral("keyboard_settings"));
    AddItem(switch_, StretchPreferred);
    // The switch starts from the setting now in force; turning it changes nothing until Apply is
    // called.
    switch_->Switch()->SetOn(Core::InputDevices::UseSystemKeyboard());
    ApplyTheme(this, false);
}

void KeyboardSettingsWidget::Apply()
{
    Core::InputDevices::SetUseSystemKeyboard(switch_->Switch()->IsOn());
}

// An empty priority is answered with "a", so the caller never gets an empty string.
QString KeyboardSettingsWidget::GetPriority() const
{
    return priority_.isEmpty() ? QStringLiteral("a") : priority_;
}

// ---------------------------------------------------------------------------

GraphicImageTextButton::GraphicImageTextButton(QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsTextPrimitive, StretchExpanding,
                                 new GraphicsImagePrimitive, StretchMinimal)
{
    // The children were made in the initializer list, and the theme is applied to each of them as
    // well as to the button.
    ApplyTheme(this, false);
    if (TextChild())
        ApplyTheme(TextChild(), false);
    if (PictureChild())
        ApplyTheme(PictureChild(), false);
}

AboutWidget::AboutWidget()
    : GraphicsListWidget(nullptr, Qt::Vertical, 0)
{
    SetOption(true);
    ApplyTheme(this, false);
}

QString AboutWidget::VersionText()
{
    // The program's own version, from its program package.
    const Core::Version version = Core::PackageManager::ProgramPackage()->installedVersion;
    QList<int> numbers = version.numbers.values;
    // Padding with zeros makes the indexes 0 to 2 below valid for a version with fewer numbers,
    // even for an empty one.
    while (numbers.size() < 3)
        numbers.append(0);
    return QCoreApplication::translate("ProgramVersion", "%1.%2.%3")
               .arg(numbers[0])
               .arg(numbers[1])
               .arg(numbers[2])
        + QStringLiteral(" (%1)").arg(QCoreApplication::translate("ProgramVersion", "beta"));
}

// Adds a clickable row of two text lines. The button is returned so that the caller can connect
// its click; the text panel is handed out through the last argument only when the caller asks for
// it, as the rows with an address do.
GraphicsButtonPrimitive* AboutWidget::AddRow(const QString& style, const QString& first, const QString& second,
                                             DoubleLineTextPanelPrimitive** panel)
{
    GraphicsButtonPrimitive* row = new GraphicsButtonPrimitive(Qt::Horizontal, this);
    DoubleLineTextPanelPrimitive* text = new DoubleLineTextPanelPrimitive(row);
    text->SetStyleName(style);
    text->SetTexts(first, second);
    row->AddItem(text, GraphicsPanelPrimitive::StretchExpanding);
    AddItem(row);
    if (panel)
        *panel = text;
    return row;
}

// The QPointer turns null when its row is deleted, as may happen when Fill clears the list, so a
// lost row gives an empty string and not a dead pointer.
QString AboutWidget::SecondLine(const QPointer<DoubleLineTextPanelPrimitive>& panel)
{
    return panel ? panel->SecondText() : QString();
}

void AboutWidget::Fill()
{
    // The list is filled on each showing of the frame, so rows from an earlier call must go first
    // or they would appear twice.
    Clear();
    AddRow(QStringLiteral("AboutWidget-version"), QCoreApplication::translate("ProgramVersion", "KeloMobile"),
           VersionText());
    boost::shared_ptr<Core::IDataFile> dataFile = NVComponentBase::Resolve<Core::IDataFile>();
    boost::shared_ptr<Core::IDataFileList> list = NVComponentBase::Resolve<Core::IDataFileList>();
    if (dataFile && list && dataFile->GetDataFile()) {
        Core::IDataFileList::FileInfo info;
        // A result of 0 means no information, and the row is then left out. The three texts go
        // into one arg() call, which replaces them in a single pass: a "%2" within the file's name
        // stays as it is, where chained calls would fill it in.
        if (list->GetFileInfo(dataFile->GetFilePath(), info) != 0)
            AddRow(QStringLiteral("AboutWidget-database"), QCoreApplication::translate("AboutWidget", "Database"),
                   QCoreApplication::translate("AboutWidget", "%1 (%2, v%3)", "database")
                       .arg(info.name, Core::Locale::FormatMonthYear(DateFromOle(info.date)),
                            info.version.numbers.ToString()));
    }
    // One variable serves the three rows below. AddRow sets it while the arguments of connect are
    // evaluated, so it must be copied to its member after each connect and before the next row.
    DoubleLineTextPanelPrimitive* panel = nullptr;
    connect(AddRow(QStringLiteral("AboutWidget-website"), QCoreApplication::translate("AboutWidget", "Website"),
                   QCoreApplication::translate("AboutWidget", "https://www.corvale.com/"), &panel),
            &GraphicsButtonPrimitive::SignalClicked, this, &AboutWidget::OnWebClick);
    web_ = panel;
    connect(AddRow(QStringLiteral("AboutWidget-email"), QCoreApplication::translate("AboutWidget", "E-mail"),
                   QCoreApplication::translate("AboutWidget", "support@corvale.com"), &panel),
            &GraphicsButtonPrimitive::SignalClicked, this, &AboutWidget::OnEmailClick);
    email_ = panel;
    connect(AddRow(QStringLiteral("AboutWidget-copyright"),
                   QCoreApplication::translate("ProgramVersion", "\u00a9 2009-2011 Corvale"),
                   QStringLiteral("https://www.corvale.com/about/"), &panel),
            &GraphicsButtonPrimitive::SignalClicked, this, &AboutWidget::OnCopyrightClick);
    copyright_ = panel;
    // The credits text comes from the header of the open data file, so without such a file there
    // is no button to an empty screen.
    if (dataFile && dataFile->GetDataFile()) {
        GraphicImageTextButton* credits = new GraphicImageTextButton(this);
        credits->SetStyleName(QStringLiteral("AboutWidget-pelloran"));
        credits->SetText(QCoreApplication::translate("AboutWidget", "Pelloran"));
        connect(credits, &GraphicsButtonPrimitive::SignalClicked, this, &AboutWidget::OnPelloran);
        AddItem(credits);
    }
}

void AboutWidget::OnWebClick()
{
    OpenAddress(WebAddress());
}

void AboutWidget::OnCopyrightClick()
{
    OpenAddress(CopyrightAddress());
}

void AboutWidget::OpenAddress(const QString& address)
{
    boost::shared_ptr<System::IWebOpener> opener = NVComponentBase::Resolve<System::IWebOpener>();
    // A missing opener and one that refuses the address both end in the report; the flag tells it
    // which of the two happened.
    if (!opener || !opener->OpenText(address))
        ReportLinkNotOpened(address, bool(opener));
}

void AboutWidget::OnEmailClick()
{
    // Only a plain address goes to the mail composer: nothing that could
    // pass for another kind of address or an option.
    const QString address = EmailAddress().trimmed();
    // A text that fails here is dropped without a log entry or a box. A "mailto:" prefix fails on
    // the colon, a leading hyphen could be read as an option, and a text without "@" is no mail
    // address.
    if (address.isEmpty() || address.startsWith(QLatin1Char('-')) || address.contains(QLatin1Char(':'))
        || !address.contains(QLatin1Char('@')))
        return;
    boost::shared_ptr<Mobility::IMailSender> sender = NVComponentBase::Resolve<Mobility::IMailSender>();
    if (!sender || !sender->SendMail(address, QCoreApplication::translate("AboutWidget", "Corvale mobile"), QString()))
        ReportLinkNotOpened(address, bool(sender));
}

void AboutWidget::OnPelloran()
{
    // The frame is found by its type, which works because PelloranFrame::Initialize registers it
    // so. If the frame or the screen manager is absent, the click does nothing.
    boost::shared_ptr<PelloranFrame> credits = NVComponentBase::Resolve<PelloranFrame>();
    boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>();
    if (credits && manager)
        manager->SwitchToFrame(credits, System::PropertyList(), 1, QVariant());
}

AboutFrame::AboutFrame()
    : ScreenFrame("AboutFrame")
{
}

void AboutFrame::Initialize()
{
    ScreenFrame::Initialize();
    System::ComponentEntryEx entry;
    entry.id = "about";
    entry.caption = QCoreApplication::translate("AboutFrame", "About", "caption");
    entry.shortCaption = QCoreApplication::translate("AboutFrame", "ABOUT", "short caption");
    entry.key = "300";
    // One button is offered on two panels: the one MineFrame shows, and "choice_city_init".
    entry.contextNames = {"mine_panel", "choice_city_init"};
    entry.screenId = GetId();
    AddComponent(new System::ScreenActivatorButton(entry));
}

QString AboutFrame::GetCaption() const
{
    return QCoreApplication::translate("AboutFrame", "About KeloMobile");
}

// The base keeps the widget, so this frame needs no pointer of its own; a new one is made only
// when the base has none.
QGraphicsWidget* AboutFrame::GetWidget()
{
    if (!ScreenFrame::GetWidget())
        SetWidget(new AboutWidget);
    return ScreenFrame::GetWidget();
}

System::ScreenOptions AboutFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[3] = 2;
    return options;
}

// Filling at each showing, and not in the widget's constructor, makes the database and credits
// rows follow the file that is open now.
void AboutFrame::OnShowing(const System::SwitchFrameContextPtr&)
{
    static_cast<AboutWidget*>(GetWidget())->Fill();
}

void AboutFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    DisposeWidget();
}

// The text is read once, in the constructor. That is enough because the frame disposes of the
// widget when hidden, so the next showing reads the file that is open then. With no open file the
// list stays empty.
PelloranWidget::PelloranWidget()
    : GraphicsListWidget(nullptr, Qt::Vertical, 0)
{
    SetOption(true);
    ApplyTheme(this, false);
    boost::shared_ptr<Core::IDataFile> dataFile = NVComponentBase::Resolve<Core::IDataFile>();
    boost::shared_ptr<TarnData::tarn_data_file> file = dataFile ? dataFile->GetDataFile() : nullptr;
    if (!file)
        return;
    GraphicsTextPrimitive* text = new GraphicsTextPrimitive(QString::fromStdU16String(file->header().minfo),
                                                            GraphicsTextPrimitive::DefaultFlags, this);
    text->SetStyleName(QStringLiteral("PelloranWidget-content"));
    // Lets the text itself take the keyboard focus, as the list has no button that could.
    text->setFlag(QGraphicsItem::ItemIsFocusable, true);
    AddItem(text);
}

PelloranFrame::PelloranFrame()
    : ScreenFrame("PelloranFrame")
{
}

// No activator button is added here: the way to this frame is the credits button of the about
// screen, which resolves it by the type registered below.
void PelloranFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<PelloranFrame>(this);
}

QString PelloranFrame::GetCaption() const
{
    return QCoreApplication::translate("PelloranFrame", "Pelloran");
}

QGraphicsWidget* PelloranFrame::GetWidget()
{
    if (!ScreenFrame::GetWidget())
        SetWidget(new PelloranWidget);
    return ScreenFrame::GetWidget();
}

System::ScreenOptions PelloranFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[3] = 2;
    return options;
}

void PelloranFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    DisposeWidget();
}

// ---------------------------------------------------------------------------

DirsWidget::DirsWidget()
    : GraphicsListWidget(nullptr, Qt::Vertical, 0)
{
    ApplyTheme(this, false);
    // The widget works on its own copies of the three folders; the settings stay untouched until
    // SaveFolders. If the settings cannot be resolved, the copies are empty and so are the button
    // texts.
    if (boost::shared_ptr<Core::ISettings> settings = NVComponentBase::Resolve<Core::ISettings>()) {
        home_ = settings->GetHomeDir();
        city_ = settings->GetCityDir();
        temp_ = settings->GetTempDir();
    }
    homeButton_ = AddFolderRow(QCoreApplication::translate("DirsWidget", "Home folder"), home_, SLOT(OnHomeDir()));
    cityButton_ = AddFolderRow(QCoreApplication::translate("DirsWidget", "City folder"), city_, SLOT(OnCityDir()));
    tempButton_ = AddFolderRow(QCoreApplication::translate("DirsWidget", "Temp folder"), temp_, SLOT(OnTempDir()));
}

// Adds a label and, below it, a button that shows the folder. The button is returned so that the
// handler of a finished choice can change its text.
GraphicsTextButtonPrimitive* DirsWidget::AddFolderRow(const QString& label, const QString& folder, const char* slot)
{
    GraphicsTextPrimitive* text = new GraphicsTextPrimitive(label, Qt::AlignLeft, this);
    text->SetStyleName(QStringLiteral("DirsWidget_lbl"));
    AddItem(text);
    GraphicsTextButtonPrimitive* button = new GraphicsTextButtonPrimitive(this);
    button->SetStyleName(QStringLiteral("DirsWidget_btn"));
    button->SetText(folder);
    // The slot comes as a string made by SLOT(), so Qt matches it only at run time: a renamed
    // handler still compiles, but the click no longer reaches it.
    connect(button, SIGNAL(SignalClicked()), this, slot);
    AddItem(button);
    return button;
}

// Writes back the three folders together, changed or not. The frame calls this when the screen is
// hidden.
void DirsWidget::SaveFolders()
{
    boost::shared_ptr<Core::ISettings> settings = NVComponentBase::Resolve<Core::ISettings>();
    if (!settings)
        return;
    settings->SetHomeDir(home_);
    settings->SetCityDir(city_);
    settings->SetTempDir(temp_);
}

// Opens a folder chooser for one of the three rows; the slot given by the caller decides which
// folder the choice goes to.
void DirsWidget::Choose(const QString& start, const QString& caption, const char* selectedSlot)
{
    SelectDirDlg* chooser = new SelectDirDlg(start, caption, QString(), QString());
    // The local pointer lives until the function ends, so the chooser still exists at the connect
    // below even when no screen manager took the dialog.
    System::IModalDialogPtr owned = System::MakeModalDialogPtr(chooser);
    if (boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>())
        manager->ShowModalDialog(owned);
    connect(chooser, SIGNAL(Selected(QString)), this, selectedSlot);
}

void DirsWidget::OnHomeDir()
{
    // The chooser starts from the widget's copy, so a second visit begins at the folder just
    // picked, though it is not saved yet.
    Choose(home_, QCoreApplication::translate("DirsWidget", "Select home folder"), SLOT(OnHomeDirSelected(QString)));
}

void DirsWidget::OnCityDir()
{
    Choose(city_, QCoreApplication::translate("DirsWidget", "Select city folder"), SLOT(OnCityDirSelected(QString)));
}

void DirsWidget::OnTempDir()
{
    Choose(temp_, QCoreApplication::translate("DirsWidget", "Select temp folder"), SLOT(OnTempDirSelected(QString)));
}

// Changes the copy and the button text only; the choice reaches the settings when the screen is
// left. The signature must stay in line with the string in OnHomeDir.
void DirsWidget::OnHomeDirSelected(QString folder)
{
    home_ = folder;
    if (homeButton_)
        homeButton_->SetText(folder);
}

void DirsWidget::OnCityDirSelected(QString folder)
{
    city_ = folder;
    if (cityButton_)
        cityButton_->SetText(folder);
}

void DirsWidget::OnTempDirSelected(QString folder)
{
    temp_ = folder;
    if (tempButton_)
        tempButton_->SetText(folder);
}

DirectoriesFrame::DirectoriesFrame()
    : ScreenFrame("DirectoriesFrame")
{
}

void DirectoriesFrame::Initialize()
{
    ScreenFrame::Initialize();
    System::ComponentEntryEx entry;
    entry.id = "directories";
    entry.caption = QCoreApplication::translate("DirectoriesFrame", "Folders", "caption");
    entry.shortCaption = QCoreApplication::translate("DirectoriesFrame", "FOLDERS", "short caption");
    // The first panel is the one SettingsFrame shows; the second also carries the about button.
    entry.contextNames = {"control_panel", "choice_city_init"};
    entry.screenId = GetId();
    AddComponent(new System::ScreenActivatorButton(entry));
}

QString DirectoriesFrame::GetCaption() const
{
    return QCoreApplication::translate("DirectoriesFrame", "Folders");
}

// The back button reads "OK" because leaving the screen is what saves the folders; this frame has
// no separate way to discard them.
QString DirectoriesFrame::GetBackCaption() const
{
    return QCoreApplication::translate("DirectoriesFrame", "OK");
}

QGraphicsWidget* DirectoriesFrame::GetWidget()
{
    if (!ScreenFrame::GetWidget())
        SetWidget(new DirsWidget);
    return ScreenFrame::GetWidget();
}

void DirectoriesFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    // Without a widget there is nothing to save. Otherwise saving must come before disposal,
    // because the widget holds the only copy of the new choices.
    if (DirsWidget* widget = Widget()) {
        widget->SaveFolders();
        DisposeWidget();
    }
}

} // namespace Shell

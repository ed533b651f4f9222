/*
 * Lets the user choose and open a city data file. The frame creates its widget on demand, fills it
 * at each showing and disposes of it once hidden. A click on a city first makes a check on the
 * spot and opens the file if that passes; otherwise a dialog validates the file in a background
 * job, whose report queues the same click again. A file picked from disk joins that path once its
 * name is known. Messages and repeated clicks go through the event queue, so that the handler that
 * posts them finishes first.
 */
#include "shell/CityChoiceFrame.h"

#include "System/GraphicsItems.h"
#include "System/Logger.h"
#include "System/ModalDialogPtr.h"
#include "core/ISettings.h"
#include "core/Locale.h"
#include "gui/Dialogs/SelectFsDlg.h"
#include "platform/variant_time.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QThread>

#include <algorithm>

namespace Shell {

using System::NVComponentBase;

namespace {

// Texts shown to the user, in the translation context they are looked up in.
struct CityChoiceText {
    // tr() finds a text by this context name; under another name the lookup fails and the source
    // text is shown.
    Q_DECLARE_TR_FUNCTIONS(CityChoiceWidget)
};

// A date that cannot be converted becomes a null QDate.
QDate DateOf(double oleDate)
{
    QDateTime time;
    if (!platform::VariantTimeToDateTime(oleDate, time))
        return QDate();
    return time.date();
}

} // namespace

// An empty answer means that there is nothing to tell the user; PostStatusMessage() then posts no
// message.
QString DataFileStatusMessage(int status)
{
    switch (status) {
    case Core::IDataFileList::FileUnreadable:
        return CityChoiceText::tr("The file damaged");
    case Core::IDataFileList::FileTooOld:
        return CityChoiceText::tr("Requires a more recent data file version.");
    case Core::IDataFileList::FileNeedsNewerProgram:
        return CityChoiceText::tr("Requires a more recent program version.");
    case Core::IDataFileList::FileArchitectureUnsupported:
        return CityChoiceText::tr("The file is for another platform.");
    default: return QString();
    }
}

std::vector<Core::IDataFileList::FileInfo> ListedCities(std::vector<Core::IDataFileList::FileInfo> files)
{
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const Core::IDataFileList::FileInfo& f) {
                                   // This is a range test over the enumeration, so the order of
                                   // its values matters: a state inserted between these two would
                                   // be listed as well.
                                   return f.state < Core::IDataFileList::FileAccepted ||
                                          f.state > Core::IDataFileList::FileNeedsNewerProgram;
                               }),
                files.end());
    std::stable_sort(files.begin(), files.end(),
                     [](const Core::IDataFileList::FileInfo& a, const Core::IDataFileList::FileInfo& b) {
                         // The comparison goes by character code, not by locale, so "Zwolle" comes
                         // before "amsterdam". Files of equal name keep the order of the incoming
                         // list.
                         return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
                     });
    return files;
}

// Bit 1 marks the first row of a run and bit 2 the last, so a row alone in its run gets 3 and an
// inner row 0. Three city rows and one other row give 1, 0, 2, 3.
std::vector<int> CityRowPositions(int cityRows, int otherRows)
{
    std::vector<int> words;
    for (int i = 0; i < cityRows; ++i)
        words.push_back((i == 0 ? 1 : 0) | (i == cityRows - 1 ? 2 : 0));
    for (int i = 0; i < otherRows; ++i)
        words.push_back((i == 0 ? 1 : 0) | (i == otherRows - 1 ? 2 : 0));
    return words;
}

// ---------------------------------------------------------------------------

CityChoiceButton::CityChoiceButton(QGraphicsItem* parent, const QString& name, const QDate& date, const QString& path)
    : GraphicsButtonPrimitive(Qt::Horizontal, parent)
    , name_(name)
    , path_(path)
{
    // Without a path there is no file whose date could be shown, so the name stands alone.
    const QString text =
        path.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, 0).arg(Core::Locale::FormatMonthYear(date), 0);
    text_ = new GraphicsTextPrimitive(text, GraphicsTextPrimitive::DefaultFlags, this);
    AddItem(text_, StretchPreferred);
    ApplyTheme(this, false);
}

QString CityChoiceButton::Text() const
{
    return text_ ? text_->Text() : QString();
}

CityChoiceSelectFileButton::CityChoiceSelectFileButton(QGraphicsItem* parent, const QString& text)
    : GraphicsButtonPrimitive(Qt::Horizontal, parent)
{
    AddItem(new GraphicsTextPrimitive(text, GraphicsTextPrimitive::DefaultFlags, this), StretchPreferred);
    ApplyTheme(this, false);
}

CityChoiceSimpleButton::CityChoiceSimpleButton(QGraphicsItem* parent, const System::ISimpleButtonPtr& button)
    : QSimpleButtonGraphicsItem(Qt::Horizontal, parent, button)
{
    const QString caption = button ? button->Caption() : QString();
    // A button without a caption gets no text item; a null button is treated the same way here.
    if (!caption.isEmpty())
        AddItem(new GraphicsTextPrimitive(caption, GraphicsTextPrimitive::DefaultFlags, this), StretchPreferred);
    ApplyTheme(this, false);
}

// ---------------------------------------------------------------------------

ValidateDataFileDlg::ValidateDataFileDlg(const QString& caption, const QString& path, QObject* receiver,
                                         const char* slot)
    : GlassDlg(caption, QCoreApplication::translate("QObject", "Loading...", "ValidateDataFileDlg"),
               GlassDlg::LoadingCaption(), QCoreApplication::translate("QObject", "Cancel", "ValidateDataFileDlg"),
               QString(), true, true)
{
    // The screen manager's duration is read here, on the GUI thread that
    // owns it, and handed to the job.
    boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>();
    const int delay = manager ? manager->AnimationDuration() : 0;
    const QString file = path;
    // The job gets copies of the path and the delay and no pointer to the dialog, so its work does
    // not depend on the dialog's lifetime.
    job_.Start(
        [file, delay](int number, const System::JobCancelFlag& cancelled, ValidateData& payload) {
            return RunValidation(number, cancelled, payload, file, delay);
        },
        receiver, slot);
}

ValidateDataFileDlg::~ValidateDataFileDlg()
{
    // The cancel has to come first, since it acts on the current job, which the reset lets go of.
    job_.CancelCurrent();
    job_.current.reset();
}

// Runs as the job's body and leaves the outcome in the payload: 0 when the file passed, 1 when it
// failed or no data file service exists, 2 when it passed but the job had been cancelled
// meanwhile. The return value is true in all three cases, so readers must look at the payload.
bool ValidateDataFileDlg::RunValidation(int, const System::JobCancelFlag& cancelled, ValidateData& payload,
                                        const QString& path, int delayMs)
{
    // Waits for the animation's duration before the validation starts. The delay is in
    // milliseconds and usleep takes microseconds: 300 becomes 300100. The clamp keeps a negative
    // duration from turning into a huge unsigned wait.
    QThread::usleep(static_cast<unsigned long>(std::max(delayMs, 0)) * 1000 + 100);
    payload.path = path;
    // Set before the service is looked up, so that a missing service counts as a failure.
    payload.result = 1;
    if (boost::shared_ptr<Core::IDataFile> dataFile = NVComponentBase::Resolve<Core::IDataFile>())
        if (dataFile->ValidateDataFile(path, false, false, cancelled))
            payload.result = cancelled.load() ? 2 : 0;
    return true;
}

// Only asks the job to stop. The widget forgets the dialog through its own connection to LeftBtn,
// made in OnCityClicked().
void ValidateDataFileDlg::OnButton(PanelButton button)
{
    if (button == LeftButton)
        job_.CancelCurrent();
}

// ---------------------------------------------------------------------------

CityChoiceWidget::CityChoiceWidget()
    : GraphicsListWidget(nullptr, Qt::Vertical, 0)
{
    SetOption(true);
    ApplyTheme(this, false);
}

CityChoiceWidget::~CityChoiceWidget()
{
    // A box still open belongs to the screen manager; its job's late report
    // finds no widget.
    dialog_.clear();
}

// Builds the rows anew. The city buttons must be added before the others, because
// UpdateGroupPositions() takes the unbroken run of city buttons at the front as the first group.
// The hint pointer is reset with the rows, since the same method uses it to tell the hint from the
// buttons.
void CityChoiceWidget::Fill()
{
    Clear();
    hint_ = nullptr;
    int cities = 0;
    if (boost::shared_ptr<Core::IDataFileList> list = NVComponentBase::Resolve<Core::IDataFileList>()) {
        list->ResetFileList();
        const std::vector<Core::IDataFileList::FileInfo> files = list->GetFileList();
        // Goes over the unfiltered list, so that the log also names files that ListedCities()
        // drops.
        for (const Core::IDataFileList::FileInfo& info : files)
            if (info.state == Core::IDataFileList::FileArchitectureUnsupported)
                NVLOG(System::LogError, "CityChoiceWidget::Fill",
                      QStringLiteral("City file %1 left out: it is made for another platform")
                          .arg(QDir::toNativeSeparators(info.path)));
        for (const Core::IDataFileList::FileInfo& info : ListedCities(files)) {
            CityChoiceButton* button = new CityChoiceButton(this, info.name, DateOf(info.date), info.path);
            connect(button, &CityChoiceButton::SignalCitySelected, this, &CityChoiceWidget::OnCityClicked);
            // Files that are listed but not accepted stay visible and cannot be clicked.
            button->setEnabled(info.state == Core::IDataFileList::FileAccepted);
            AddItem(button);
            ++cities;
        }
    }
    // Also reached when the list service is missing, so the screen still explains itself and
    // offers the file chooser below.
    if (cities == 0) {
        // Nothing to choose: say where cities are looked for.
        hint_ = new GraphicsTextPrimitive(NoCitiesHint(CityFolders()), GraphicsTextPrimitive::DefaultFlags, this);
        hint_->setObjectName(QStringLiteral("CityChoiceWidget_hint"));
        ApplyTheme(hint_, false);
        AddItem(hint_);
    }
    CityChoiceSelectFileButton* select = new CityChoiceSelectFileButton(this, CityChoiceText::tr("Select from file"));
    connect(select, &GraphicsButtonPrimitive::SignalClicked, this, &CityChoiceWidget::OnSelectFromFileClicked);
    AddItem(select);

    std::list<System::ISimpleButtonPtr> extra =
        NVComponentBase::ResolveAll<System::ISimpleButton>("cat_city_choice_frame_button");
    std::vector<System::ISimpleButtonPtr> sorted(extra.begin(), extra.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const System::ISimpleButtonPtr& a, const System::ISimpleButtonPtr& b) {
        return a->OrderKey() < b->OrderKey();
    });
    // Visibility is asked once, here: a button that becomes visible later gets its row at the next
    // Fill().
    for (const System::ISimpleButtonPtr& button : sorted)
        if (button && button->IsVisible())
            AddItem(new CityChoiceSimpleButton(this, button));
}

// The city folder comes before the home folder, and empty settings are skipped. Without settings
// the list is empty, for which NoCitiesHint() has a text without folders.
QStringList CityChoiceWidget::CityFolders()
{
    QStringList folders;
    if (boost::shared_ptr<Core::ISettings> settings = NVComponentBase::Resolve<Core::ISettings>()) {
        for (const QString& folder : {settings->GetCityDir(), settings->GetHomeDir()})
            if (!folder.isEmpty())
                folders << QDir::toNativeSeparators(folder);
    }
    // Works on the converted paths, so that on Windows C:/Cities and C:\Cities count as one
    // folder.
    folders.removeDuplicates();
    return folders;
}

QString CityChoiceWidget::NoCitiesHint(const QStringList& folders)
{
    if (folders.isEmpty())
        return CityChoiceText::tr("No city files found.");
    return CityChoiceText::tr("No city files (*.nvdat) found in %1.").arg(folders.join(QStringLiteral(", ")));
}

// Tells each row where it stands in its group, so that groups can be drawn as blocks. Two cities
// followed by the file button alone give 1, 2 and 3.
void CityChoiceWidget::UpdateGroupPositions(const QList<QGraphicsWidget*>& allRows)
{
    // The hint is no button: it takes no part in the runs.
    QList<QGraphicsWidget*> rows = allRows;
    rows.removeAll(hint_);
    int cities = 0;
    while (cities < rows.size() && qobject_cast<CityChoiceButton*>(rows.at(cities)))
        ++cities;
    const std::vector<int> words = CityRowPositions(cities, rows.size() - cities);
    // The index runs over every row, also those that take no mode word, so that rows and words
    // stay in step.
    for (int i = 0; i < rows.size(); ++i)
        if (QGraphicsTarnWidget* row = qobject_cast<QGraphicsTarnWidget*>(rows.at(i)))
            row->SetModeWord(words[size_t(i)]);
}

void CityChoiceWidget::PostStatusMessage(QObject* receiver, int status)
{
    const QString message = DataFileStatusMessage(status);
    if (!receiver || message.isEmpty())
        return;
    // The slot is found by name at run time, so the receiver needs an invokable OnMessage(QString,
    // QString). Being queued, the box opens only after the calling handler has returned.
    QMetaObject::invokeMethod(receiver, "OnMessage", Qt::QueuedConnection,
                              Q_ARG(QString, CityChoiceText::tr("City choice")), Q_ARG(QString, message));
}

// Serves both the button's signal and the queued calls made by name in OnCityValidated() and
// OnFileSelected(); a new name or other parameter types would break those calls at run time, not
// when compiling.
void CityChoiceWidget::OnCityClicked(QString name, QString file_name)
{
    boost::shared_ptr<Core::IDataFile> dataFile = NVComponentBase::Resolve<Core::IDataFile>();
    if (!dataFile)
        return;
    // Nothing sets this flag, so the check made here, on the calling thread, runs to its end.
    const System::JobCancelFlag noAbort(false);
    if (dataFile->ValidateDataFile(file_name, false, true, noAbort)) {
        const int status = dataFile->OpenDataFile(file_name);
        // Status 1 means that the file is open; any other status goes to the user if it has a
        // text.
        if (status == 1) {
            if (boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>())
                manager->ShowMainMenu();
        } else {
            PostStatusMessage(this, status);
        }
        return;
    }
    if (dialog_)
        return; // one check at a time
    ValidateDataFileDlg* dialog = new ValidateDataFileDlg(name, file_name, this, SLOT(OnCityValidated(int)));
    // Kept for OnCityValidated(), which gets only a job number and needs both values to repeat the
    // click.
    validatingName_ = name;
    validatingPath_ = file_name;
    connect(dialog, &ValidateDataFileDlg::LeftBtn, this, &CityChoiceWidget::OnCityValidatedCancel);
    // A guarded pointer that does not own the dialog: it turns null by itself when the dialog is
    // destroyed, which also lets the next check start.
    dialog_ = dialog;
    System::IModalDialogPtr owned = System::MakeModalDialogPtr(dialog);
    if (boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>())
        manager->ShowModalDialog(owned);
}

// Takes the job's report. Result 0 repeats the click, 1 reports a damaged file, and 2, a cancelled
// check, ends without a message.
void CityChoiceWidget::OnCityValidated(int number)
{
    if (!dialog_)
        return;
    const ValidateDataFileDlg::ValidateData* data = dialog_->GetJob().Result(number);
    if (!data)
        return; // a stale report
    // The repeated click must be queued: called directly, it could still find dialog_ set and
    // return at once. The queued call holds copies of its arguments, so the members may be cleared
    // below.
    if (data->result == 0)
        QMetaObject::invokeMethod(this, "OnCityClicked", Qt::QueuedConnection, Q_ARG(QString, validatingName_),
                                  Q_ARG(QString, validatingPath_));
    else if (data->result == 1)
        QMetaObject::invokeMethod(this, "OnMessage", Qt::QueuedConnection,
                                  Q_ARG(QString, CityChoiceText::tr("Validating")),
                                  Q_ARG(QString, CityChoiceText::tr("The file damaged")));
    validatingPath_.clear();
    validatingName_.clear();
    // The member is cleared before Close(), so that whatever closing sets off already finds no
    // check under way. The job's data belongs with the dialog and is not read after this point.
    QPointer<ValidateDataFileDlg> dialog = dialog_;
    dialog_.clear();
    if (dialog)
        dialog->Close();
}

// Forgetting the dialog makes OnCityValidated() ignore a report that still arrives, and lets
// another city be clicked without waiting for the cancelled job.
void CityChoiceWidget::OnCityValidatedCancel()
{
    validatingPath_.clear();
    validatingName_.clear();
    dialog_.clear();
}

void CityChoiceWidget::OnMessage(QString caption, QString message)
{
    GlassDlg* box = new GlassDlg(caption, message, QString(), ModalDialogBase::BackText(), QString(), true, true);
    System::IModalDialogPtr owned = System::MakeModalDialogPtr(box);
    if (boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>())
        manager->ShowModalDialog(owned);
}

void CityChoiceWidget::OnSelectFromFileClicked()
{
    const QStringList filters{QStringLiteral("*.nvdat"), QStringLiteral("*.map"), QStringLiteral("*.dat")};
    boost::shared_ptr<Core::ISettings> settings = NVComponentBase::Resolve<Core::ISettings>();
    // Without settings the chooser gets an empty start folder.
    const QString cityFolder = settings ? settings->GetCityDir() : QString();
    SelectFileDlg* chooser = new SelectFileDlg(cityFolder, CityChoiceText::tr("Open KeloMobile map"), filters,
                                               QStringLiteral("Datafiles"), QString());
    // This local pointer keeps the chooser in existence until the connection below is made, even
    // when there is no screen manager to take it.
    System::IModalDialogPtr owned = System::MakeModalDialogPtr(chooser);
    if (boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>())
        manager->ShowModalDialog(owned);
    connect(chooser, &SelectFsDlg::Selected, this, &CityChoiceWidget::OnFileSelected);
}

// Tries to open the file directly, as a click on a city does. If the check fails, the file's name
// is fetched first, because the chooser delivers only a path and the validation dialog uses the
// name as its caption.
void CityChoiceWidget::OnFileSelected(QString file)
{
    boost::shared_ptr<Core::IDataFile> dataFile = NVComponentBase::Resolve<Core::IDataFile>();
    if (!dataFile)
        return;
    const System::JobCancelFlag noAbort(false);
    if (dataFile->ValidateDataFile(file, false, true, noAbort)) {
        const int status = dataFile->OpenDataFile(file);
        if (status == 1) {
            if (boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>())
                manager->ShowMainMenu();
        } else {
            PostStatusMessage(this, status);
        }
        return;
    }
    boost::shared_ptr<Core::IDataFileList> list = NVComponentBase::Resolve<Core::IDataFileList>();
    if (!list)
        return;
    Core::IDataFileList::FileInfo info;
    const int status = list->GetFileInfo(file, info);
    // Joins the path of a city click, which repeats the check and then starts the validation
    // dialog.
    if (status == 1)
        QMetaObject::invokeMethod(this, "OnCityClicked", Qt::QueuedConnection, Q_ARG(QString, info.name),
                                  Q_ARG(QString, file));
    else
        PostStatusMessage(this, status);
}

// ---------------------------------------------------------------------------

CityChoiceFrame::CityChoiceFrame()
    : ScreenFrame("CityChoiceFrame")
{
}

void CityChoiceFrame::Initialize()
{
    ScreenFrame::Initialize();
    // Registered under this name, the frame can be found as the startup screen without its type
    // being known.
    RegisterInterfaceAndNames<CityChoiceFrame>(this, {"startup_screen"});
}

void CityChoiceFrame::Activate()
{
    System::ComponentEntry entry;
    entry.caption = QCoreApplication::translate("CityChoiceFrame", "Exit", "caption");
    entry.shortCaption = QCoreApplication::translate("CityChoiceFrame", "EXIT", "short caption");
    // Ties the Exit button to the context that GetPanelButtonIds() adds only while no data file is
    // open; the suffix must be the same in both places.
    entry.contextNames = {GetContextPanelName() + "_Initial"};
    AddComponent(new System::SimpleButton(this, SLOT(OnAppExit()), entry));
}

QString CityChoiceFrame::GetCaption() const
{
    return QCoreApplication::translate("CityChoiceFrame", "City select");
}

// Creates the widget on first need, still without rows: OnShowing() fills it.
QGraphicsWidget* CityChoiceFrame::GetWidget()
{
    if (!ScreenFrame::GetWidget())
        SetWidget(new CityChoiceWidget);
    return ScreenFrame::GetWidget();
}

// Unlike GetWidget(), this creates nothing and may answer null. The cast relies on GetWidget()
// setting no other type of widget.
CityChoiceWidget* CityChoiceFrame::Widget()
{
    return static_cast<CityChoiceWidget*>(ScreenFrame::GetWidget());
}

void CityChoiceFrame::GetPanelButtonIds(std::list<std::string>& ids)
{
    ScreenFrame::GetPanelButtonIds(ids);
    boost::shared_ptr<Core::IDataFile> dataFile = Resolve<Core::IDataFile>();
    if (!dataFile || !dataFile->GetDataFile()) {
        ids.push_back(GetContextPanelName() + "_Initial");
        ids.push_back("choice_city_init");
    }
}

void CityChoiceFrame::OnAppExit()
{
    // This only tells the event loop to end; the call itself returns to its caller.
    QCoreApplication::exit(0);
}

void CityChoiceFrame::OnShowing(const System::SwitchFrameContextPtr&)
{
    // Filling at each showing brings in changes to the city files and the extra buttons since the
    // last time.
    if (CityChoiceWidget* widget = static_cast<CityChoiceWidget*>(GetWidget()))
        widget->Fill();
}

void CityChoiceFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    // The next GetWidget() can then start with a fresh widget, so no state of the widget may be
    // expected to outlast a hiding.
    DisposeWidget();
}

} // namespace Shell

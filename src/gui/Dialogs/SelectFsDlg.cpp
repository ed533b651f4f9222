/*
 * Lets the user walk through folders and pick a file or a folder, held inside an optional root.
 * The constructor finds a usable start folder; from then on ChangeDir is the one way to move: it
 * checks the target, reads the folder and has the widget rebuild its rows. Taps on entry rows come
 * back to OnCd or OnSelect, which read the name from the sending row. While places_ is set, the
 * rows are drives instead of a folder's entries, which changes how names are read and disables the
 * right button.
 */
#include "gui/Dialogs/SelectFsDlg.h"

#include "core/ISettings.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "platform/special_folders.h"
#include "System/ComponentBase.h"

#include <QFileInfo>

namespace {

const int kWrappedCentred = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter;
const int kWrappedLeft = Qt::TextWordWrap | Qt::AlignLeft;

Core::ISettingEntryPtr Places()
{
    boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>();
    // The user's store: the last folders are the user's, and reads fall
    // back to machine-wide values.
    return settings ? settings->GetSettingEntry(QStringLiteral("Places"), Core::ISettings::EntryUser)
                    : Core::ISettingEntryPtr();
}

QStringList Components(const QString& canonical)
{
    return canonical.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool IsFileSystemRoot(const QDir& dir)
{
    return dir.isRoot();
}

} // namespace

// ---------------------------------------------------------------------------

SelectFsWidget::SelectFsWidget(SelectFsDlg* owner) : GraphicsListWidget(nullptr, Qt::Vertical, 0), owner_(owner)
{
    // The owner is still under construction here, because its base class makes this widget: the
    // pointer may be stored but not used yet.
    SetOption(true);
}

// The path text is item 0. The ".." button is inserted at 1 whatever its place among the entries,
// so it leads the rows.
void SelectFsWidget::Populate(const QString& pathText, const QList<Entry>& entries)
{
    Clear();
    GraphicsTextPrimitive* path = new GraphicsTextPrimitive;
    path->SetStyleName(QStringLiteral("SelectFsWidget_path"));
    path->SetText(pathText);
    AddItem(path);
    for (const Entry& entry : entries) {
        if (entry.name == QLatin1String("..")) {
            GraphicsTextButtonPrimitive* up = new GraphicsTextButtonPrimitive(entry.name, kWrappedCentred);
            connect(up, &GraphicsButtonPrimitive::SignalClicked, owner_, &SelectFsDlg::OnCd);
            InsertItem(1, up);
            continue;
        }
        GraphicsAdvButtonPrimitive* row =
            new GraphicsAdvButtonPrimitive(nullptr, Qt::Horizontal, new GraphicsImagePrimitive,
                                           GraphicsPanelPrimitive::StretchMinimal,
                                           new GraphicsTextPrimitive(entry.name, kWrappedLeft),
                                           GraphicsPanelPrimitive::StretchExpanding);
        if (entry.folder) {
            row->SetStyleName(QStringLiteral("SelectFsWidget_dirEntry"));
            connect(row, &GraphicsButtonPrimitive::SignalClicked, owner_, &SelectFsDlg::OnCd);
        } else {
            row->SetStyleName(QStringLiteral("SelectFsWidget_fileEntry"));
            connect(row, &GraphicsButtonPrimitive::SignalClicked, owner_, &SelectFsDlg::OnSelect);
        }
        AddItem(row);
    }
    // Item 1 is the ".." button or else the first entry; an empty folder at the dialog's root has
    // neither, and the focus is not set.
    if (QGraphicsWidget* first = ItemAt(1))
        first->setFocus(Qt::OtherFocusReason);
}

// The mode word tells a row its place in the group: 1 first, 2 last, 3 alone, 0 in between. Four
// rows get 1, 0, 0, 2. A row of another widget type is skipped but still counts as a position.
void SelectFsWidget::UpdateGroupPositions(const QList<QGraphicsWidget*>& rows)
{
    const int n = rows.size();
    for (int i = 0; i < n; ++i) {
        QGraphicsTarnWidget* row = qobject_cast<QGraphicsTarnWidget*>(rows.at(i));
        if (!row)
            continue;
        int position = 0;
        if (n == 1)
            position = 3;
        else if (i == 0)
            position = 1;
        else if (i == n - 1)
            position = 2;
        row->SetModeWord(position);
    }
}

// ---------------------------------------------------------------------------

SelectFsDlg::SelectFsDlg(const QString& startPath, const QString& caption, const QStringList& nameFilters,
                         bool folderMode, const QString& settingsKey, const QString& root, const QString& leftText,
                         const QString& rightText)
    : ModalDialogTP<SelectFsWidget, SelectFsDlg*>(this, caption, leftText, rightText, true, true),
      nameFilters_(nameFilters),
      folderMode_(folderMode),
      root_(root),
      settingsKey_(settingsKey)
{
    if (!root_.isEmpty() && !QFileInfo(root_).isDir())
        root_.clear();
    // Candidates in order: the remembered folder, startPath, then the root or, without one, the
    // home folder and "/". With the root "/media/card" a remembered "/home/user" fails LiesUnder
    // and startPath "/media/card/maps" is taken; a startPath outside the root gives way to the
    // root itself.
    QString folder;
    if (!settingsKey_.isEmpty()) {
        if (Core::ISettingEntryPtr places = Places()) {
            if (places->Contains(settingsKey_)) {
                const QString stored = places->StringValue(settingsKey_);
                if (LiesUnder(stored, root_))
                    folder = stored;
            }
        }
    }
    if (folder.isEmpty())
        folder = startPath;
    if (!LiesUnder(folder, root_)) {
        if (!root_.isEmpty()) {
            folder = root_;
        } else {
            boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>();
            folder = settings ? settings->GetHomeDir() : QString();
            if (folder.isEmpty() || !QFileInfo(folder).isDir())
                folder = QStringLiteral("/");
        }
    }
    current_ = QDir(QFileInfo(folder).absoluteFilePath());
    ChangeDir(current_.absolutePath());
}

// Compares canonical paths, so links and ".." are resolved first, and compares them part by part:
// "/data/maps2" does not lie under "/data/maps", though the text begins alike. The root itself
// passes. A missing folder fails even without a root.
bool SelectFsDlg::LiesUnder(const QString& folder, const QString& root)
{
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
    if (root.isEmpty())
        return true;
    const QString canonicalFolder = info.canonicalFilePath();
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalFolder.isEmpty() || canonicalRoot.isEmpty())
        return false;
    const QStringList inner = Components(canonicalFolder);
    const QStringList outer = Components(canonicalRoot);
    if (outer.size() > inner.size())
        return false;
    for (int i = 0; i < outer.size(); ++i)
        if (inner.at(i) != outer.at(i))
            return false;
    return true;
}

QStringList SelectFsDlg::Drives()
{
    QStringList drives{QStringLiteral("/")};
    for (const QString& volume : platform::SpecialFolders()->StorageCards()) {
        const QFileInfo info(volume);
        if (info.isDir() && info.isReadable() && !drives.contains(info.absoluteFilePath()))
            drives.append(info.absoluteFilePath());
    }
    return drives;
}

bool SelectFsDlg::IsButtonEnabled(PanelButton button) const
{
    // In the drive list current_ still holds the file system's root, so there is no chosen folder
    // to confirm.
    return !(button == RightButton && places_);
}

void SelectFsDlg::ChangeDir(const QString& name)
{
    SelectFsWidget* widget = Widget();
    if (!widget)
        return;
    // The file system's root has no parent, so ".." opens the drive list there. Only places_
    // changes; current_ stays as it is.
    if (!places_ && IsFileSystemRoot(current_) && name == QLatin1String("..")) {
        places_ = true;
        QList<SelectFsWidget::Entry> entries;
        for (const QString& drive : Drives())
            entries.append({drive, true});
        RequestUpdate(2);
        widget->Populate(QDir::toNativeSeparators(QStringLiteral("/")), entries);
        return;
    }
    // Works on a copy: when the move or the root check fails, current_, places_ and the rows stay
    // as they were. Drive rows carry absolute paths and are not resolved against current_.
    QDir next = current_;
    if (places_)
        next = QDir(name);
    else if (!next.cd(name))
        return;
    // The root is as far as the user may go, also through links.
    if (!LiesUnder(next.absolutePath(), root_))
        return;
    current_ = next;
    const QString pathText = QDir::toNativeSeparators(current_.absolutePath());

    QList<SelectFsWidget::Entry> entries;
    const QFileInfo here(current_.absolutePath());
    const bool atRoot = !root_.isEmpty() && here.canonicalFilePath() == QFileInfo(root_).canonicalFilePath();
    // Every folder but the dialog's root has a way up; from the file
    // system's root it leads to the drives.
    if (!atRoot)
        entries.append({QStringLiteral(".."), true});
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    // Folder mode lists only folders that can be both read and written. File mode lists folders
    // first, then the readable files that match the name filters.
    if (folderMode_) {
        for (const QFileInfo& info :
             current_.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable | QDir::Writable, order))
            entries.append({info.fileName(), true});
    } else {
        for (const QFileInfo& info : current_.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, order))
            entries.append({info.fileName(), true});
        for (const QFileInfo& info : current_.entryInfoList(nameFilters_, QDir::Files | QDir::Readable, order))
            entries.append({info.fileName(), false});
    }
    // The drive list is left only after the target passed the checks. The flag changes before the
    // request because IsButtonEnabled reads it.
    if (places_) {
        places_ = false;
        RequestUpdate(2);
    }
    widget->Populate(pathText, entries);
}

void SelectFsDlg::Remember(const QString& folder)
{
    if (settingsKey_.isEmpty())
        return;
    if (Core::ISettingEntryPtr places = Places())
        places->SetString(settingsKey_, folder);
}

void SelectFsDlg::OnCd()
{
    if (auto* row = qobject_cast<GraphicsAdvButtonPrimitive*>(sender()))
        ChangeDir(row->Text());
}

void SelectFsDlg::OnSelect()
{
    auto* row = qobject_cast<GraphicsAdvButtonPrimitive*>(sender());
    if (!row)
        return;
    // In "/data/maps" a tap on "a.map" remembers "/data/maps" and reports "/data/maps/a.map". A
    // row is no panel button, so the dialog has to ask for its own closing here.
    const QString name = row->Text();
    const QString folder = QDir::toNativeSeparators(current_.absolutePath());
    Remember(folder);
    Close();
    emit Selected(QDir::toNativeSeparators(current_.absoluteFilePath(name)));
}

void SelectFsDlg::OnButton(PanelButton button)
{
    // The left button picks nothing and leaves the remembered folder alone. Closing was already
    // requested by OnBtnClicked before this call.
    if (button != RightButton)
        return;
    const QString folder = QDir::toNativeSeparators(current_.absolutePath());
    Remember(folder);
    emit Selected(folder);
}

SelectFileDlg::SelectFileDlg(const QString& startPath, const QString& caption, const QStringList& nameFilters,
                             const QString& settingsKey, const QString& root)
    : SelectFsDlg(startPath, caption, nameFilters, false, settingsKey, root, CancelText(), QString())
{
}

// The name filters stay empty because folder mode lists no files; the right button reports the
// folder that is open.
SelectDirDlg::SelectDirDlg(const QString& startPath, const QString& caption, const QString& settingsKey,
                           const QString& root)
    : SelectFsDlg(startPath, caption, QStringList(), true, settingsKey, root, CancelText(), ApplyText())
{
}

#include "bookmarks/BookmarkManager.h"

#include "bookmarks/Bookmark.h"
#include "core/IDataFile.h"
#include "core/ISettings.h"
#include "core/Settings.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/SimpleButton.h"
#include "System/Logger.h"
#include "System/NotificationInterfaces.h"

#include <QCoreApplication>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace BookmarkManager_cpp {

const QString kGroup = QStringLiteral("Bookmarks");
const QString kStableString = QStringLiteral("StableString");

// A bookmark's place in the list: its creation time, read once, and its key.
struct SortEntry {
    qint64 msecs;
    bool valid;
    System::IActiveObjectPtr object;
    QString key;
};

// Newest first; a bookmark without a readable time after every other; equal
// times by key, so that the list has one order however it was filled.
bool CompareByCreationTime(const SortEntry& a, const SortEntry& b)
{
    if (a.valid != b.valid)
        return a.valid;
    if (a.valid && a.msecs != b.msecs)
        return b.msecs < a.msecs;
    return a.key < b.key;
}

QString EmptyText()
{
    const char* lines[] = {
        QT_TRANSLATE_NOOP("Mine::BookmarkManager", "You don't have any bookmarks at the moment."),
        "",
        QT_TRANSLATE_NOOP("Mine::BookmarkManager", "What is a bookmark?"),
        QT_TRANSLATE_NOOP("Mine::BookmarkManager", "You can add bookmark to any object on the map or any organization in the directory. To do this:"),
        QT_TRANSLATE_NOOP("Mine::BookmarkManager", "1. Open the map or directory"),
        QT_TRANSLATE_NOOP("Mine::BookmarkManager", "2. Select the object or organization you wish to bookmark"),
        QT_TRANSLATE_NOOP("Mine::BookmarkManager", "3. Open the \"Actions\" menu for organization or \"Point Context\" menu for map objects "),
        QT_TRANSLATE_NOOP("Mine::BookmarkManager", "4. Select \"Add bookmark\"."),
    };
    QStringList translated;
    for (const char* line : lines)
        translated << (*line ? QCoreApplication::translate("Mine::BookmarkManager", line) : QString());
    return translated.join(QLatin1Char('\n'));
}

} // namespace BookmarkManager_cpp

namespace Mine {

BookmarkManager::BookmarkManager()
    : System::ActiveObjectFactory<System::IActiveObjectFactory>("BookmarkManager")
    , types_{Bookmark::ClassId()}
    , random_([] { return std::rand(); })
{
}

void BookmarkManager::Initialize()
{
    System::ActiveObjectFactory<System::IActiveObjectFactory>::Initialize();
    RegisterInterface<IBookmarkManager>(this);
    RegisterInterface<BookmarkManager>(this);

    auto frame = Resolve<System::IScreenFrame>("mine_items_frame");
    if (!frame)
        return;
    System::ComponentEntryEx entry;
    entry.id = "bookmarks";
    entry.caption = QCoreApplication::translate("Mine::BookmarkManager", "Bookmark", "caption");
    entry.shortCaption = QCoreApplication::translate("Mine::BookmarkManager", "BOOKMARK", "short caption");
    entry.key = "100";
    entry.contextNames = {"mine_panel"};
    entry.screenId = frame->GetFrameId();
    entry.parameters.Set<int>("subsection_obj_type_id", Bookmark::ClassId());
    entry.parameters.Set<QString>("caption", QCoreApplication::translate("Mine::BookmarkManager", "Bookmarks"));
    entry.parameters.Set<QString>("remove_caption",
                                  QCoreApplication::translate("Mine::BookmarkManager", "Remove bookmarks"));
    entry.parameters.Set<QString>("empty_text", BookmarkManager_cpp::EmptyText());
    AddComponent(new System::ScreenActivatorButton(entry));
}

void BookmarkManager::Activate()
{
    if (auto dataFile = Resolve<Core::IDataFile>())
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileChanged()), this,
                                 SLOT(OnSignalDataFileChanged()), Qt::AutoConnection);
}

Core::ISettingEntryPtr BookmarkManager::Entry()
{
    return Core::Settings::GetSettingEntry(BookmarkManager_cpp::kGroup, Core::ISettings::EntryCity);
}

void BookmarkManager::LoadBookmarks()
{
    if (loaded_)
        return;
    Core::ISettingEntryPtr entry = Entry();
    if (!entry)
        return;
    // Every record read in one go. The store lists the groups in key order,
    // the map's own: each record goes in at the map's end.
    const bool fresh = bookmarks_.empty();
    for (const auto& record : entry->ChildGroupValues(BookmarkManager_cpp::kStableString)) {
        const QString& group = record.first;
        loaded_ = true;
        // A bookmark made before the read keeps its object.
        if (!fresh && bookmarks_.find(group) != bookmarks_.end())
            continue;
        auto bookmark = boost::make_shared<Bookmark>(record.second.toString());
        // A record that does not name this group as its key could be
        // neither saved nor removed again: it is left alone.
        if (group.isEmpty() || bookmark->GetKey() != group) {
            NVLOG(2, "Mine::BookmarkManager::LoadBookmarks",
                  QStringLiteral("Skipped a damaged bookmark record in group %1").arg(group));
            continue;
        }
        bookmarks_.emplace_hint(bookmarks_.end(), group, std::move(bookmark));
    }
}

QString BookmarkManager::MakeKey()
{
    Core::ISettingEntryPtr entry = Entry();
    for (;;) {
        const quint64 high = quint32(random_());
        const quint64 low = quint32(random_());
        const qint64 value = qint64((high << 32) | low);
        // The number as digits without a sign.
        QString key = QString::number(value < 0 ? quint64(value) & 0x7fffffffffffffffULL : quint64(value));
        // A key already in use (in the map or in the store) would overwrite
        // another bookmark: draw again.
        if (bookmarks_.count(key))
            continue;
        if (entry && entry->ChildGroups().contains(key))
            continue;
        return key;
    }
}

void BookmarkManager::AddAndEditBookmark(const System::IActiveObjectPtr& object)
{
    if (!object)
        return;
    LoadBookmarks();
    // The same place is the same target: equal stable strings.
    const QString wanted = object->Key();
    for (const auto& item : bookmarks_) {
        auto* bookmark = dynamic_cast<Bookmark*>(item.second.get());
        if (bookmark && !wanted.isEmpty() && bookmark->TargetStableString() == wanted) {
            bookmark->Edit();
            return;
        }
    }
    const QString key = MakeKey();
    auto bookmark = boost::shared_ptr<Bookmark>(new Bookmark(key, object));
    bookmarks_[bookmark->GetKey()] = bookmark;
    bookmark->Edit();
}

QList<System::IActiveObjectPtr> BookmarkManager::GetBookmarks()
{
    LoadBookmarks();
    std::vector<BookmarkManager_cpp::SortEntry> entries;
    entries.reserve(bookmarks_.size());
    for (const auto& item : bookmarks_) {
        BookmarkManager_cpp::SortEntry entry{0, false, item.second, item.first};
        if (auto* bookmark = dynamic_cast<Bookmark*>(item.second.get())) {
            entry.valid = bookmark->CreationMsecs(entry.msecs);
        } else if (auto* editable = dynamic_cast<System::IEditableActiveObject*>(item.second.get())) {
            const QDateTime created = editable->GetCreationTime();
            entry.valid = created.isValid();
            entry.msecs = entry.valid ? created.toMSecsSinceEpoch() : 0;
        }
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), BookmarkManager_cpp::CompareByCreationTime);
    QList<System::IActiveObjectPtr> list;
    list.reserve(int(entries.size()));
    for (const BookmarkManager_cpp::SortEntry& entry : entries)
        list.append(entry.object);
    return list;
}

QList<System::IActiveObjectPtr> BookmarkManager::AllObjects(const System::ActiveObjectType& type)
{
    if (type == Bookmark::ClassId() || type == -1)
        return GetBookmarks();
    return QList<System::IActiveObjectPtr>();
}

System::IActiveObjectPtr BookmarkManager::Restore(const QString& stableString)
{
    const QString key = Bookmark::KeyOfStableString(stableString);
    if (key.isEmpty())
        return System::IActiveObjectPtr();
    auto it = bookmarks_.find(key);
    if (it != bookmarks_.end())
        return it->second;
    LoadBookmarks();
    it = bookmarks_.find(key);
    return it != bookmarks_.end() ? it->second : System::IActiveObjectPtr();
}

System::IActiveObjectPtr BookmarkManager::GetObject(const System::ActiveObjectType& type,
                                                    const System::ActiveObjectId& id)
{
    if (type != Bookmark::ClassId() && type != -1)
        return System::IActiveObjectPtr();
    LoadBookmarks();
    for (const auto& item : bookmarks_)
        if (item.second->Id() == id)
            return item.second;
    return System::IActiveObjectPtr();
}

void BookmarkManager::SaveBookmark(Bookmark* bookmark)
{
    if (!bookmark || bookmark->GetKey().isEmpty())
        return;
    Core::ISettingEntryPtr entry = Entry();
    if (!entry)
        return;
    // The record replaces the old one in one write: a save cut short leaves
    // the bookmark as it was stored before.
    const QString key = bookmark->GetKey();
    if (entry->ReplaceGroup(key, {{BookmarkManager_cpp::kStableString, QVariant(bookmark->Key())}}))
        return;
    NVLOG(1, "Mine::BookmarkManager::SaveBookmark", QStringLiteral("The store did not take bookmark %1").arg(key));
    // The list shows what the store holds: the bookmark is read again from
    // it (a new one is gone, a renamed one has its old name).
    bookmarks_.erase(key);
    loaded_ = false;
    if (auto console = Resolve<INotificationConsole>()) {
        INotificationConsole::Notification notice;
        notice.text = QCoreApplication::translate("Mine::BookmarkManager", "The bookmark could not be saved.");
        notice.seconds = 5;
        console->AddNotification(notice);
    }
}

void BookmarkManager::RemoveBookmark(Bookmark* bookmark, bool unsavedOnly)
{
    // An empty key names the whole group: nothing to remove.
    if (!bookmark || bookmark->GetKey().isEmpty())
        return;
    const QString key = bookmark->GetKey();
    Core::ISettingEntryPtr entry = Entry();
    if (!unsavedOnly) {
        bookmarks_.erase(key);
        if (entry)
            entry->Remove(key);
        return;
    }
    if (!entry || !entry->Contains(key + QLatin1Char('/') + BookmarkManager_cpp::kStableString))
        bookmarks_.erase(key);
}

void BookmarkManager::OnSignalDataFileChanged()
{
    loaded_ = false;
    bookmarks_.clear();
}

} // namespace Mine

#pragma once
// The one store of bookmarks: reads the current city's bookmarks from the
// settings on first need, adds, saves and removes single bookmarks, lists them
// newest first and serves them as the factory of the bookmark class. It puts
// the "Bookmark" entry into the "Mine" menu.
#include "System/ActiveObjectFactory.h"
#include "System/DeviceInterfaces.h"
#include "core/ISettingEntry.h"

#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <set>

namespace Mine {

class Bookmark;

class BookmarkManager : public System::ActiveObjectFactory<System::IActiveObjectFactory>, public IBookmarkManager {
    Q_OBJECT
public:
    BookmarkManager();

    void Initialize() override;
    void Activate() override;

    // IBookmarkManager
    void AddAndEditBookmark(const System::IActiveObjectPtr& object) override;
    // Every bookmark, newest first (records without a readable time last).
    QList<System::IActiveObjectPtr> GetBookmarks();

    virtual void SaveBookmark(Bookmark* bookmark);
    // unsavedOnly: forget the bookmark only when the store holds no record of it.
    virtual void RemoveBookmark(Bookmark* bookmark, bool unsavedOnly);

    // IActiveObjectFactory
    const std::set<System::ActiveObjectType>& Types() const override { return types_; }
    QList<System::IActiveObjectPtr> Query(intptr_t, intptr_t, const System::ActiveObjectType&) override
    {
        return QList<System::IActiveObjectPtr>();
    }
    QList<System::IActiveObjectPtr> AllObjects(const System::ActiveObjectType& type) override;
    System::IActiveObjectPtr Restore(const QString& stableString) override;
    System::IActiveObjectPtr GetObject(const System::ActiveObjectType& type, const System::ActiveObjectId& id) override;

    // The source of the two random halves of a new key; tests replace it.
    void SetRandomSource(std::function<int()> source) { random_ = std::move(source); }

public Q_SLOTS:
    void OnSignalDataFileChanged();

private:
    void LoadBookmarks();
    QString MakeKey();
    static Core::ISettingEntryPtr Entry();

    std::set<System::ActiveObjectType> types_;
    bool loaded_ = false;
    std::map<QString, System::IActiveObjectPtr> bookmarks_;
    std::function<int()> random_;
};

} // namespace Mine

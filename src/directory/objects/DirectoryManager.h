#pragma once
// The directory's object factory: organisations, branches, rubrics, rubric
// adverts and rubric aliases by class id and row, kept in an active-object
// cache; keys back to objects; regrouping of mixed results; the advert
// warning texts; the screens that rubrics and branches open.
#include "System/ActiveObjectCache.h"
#include "System/ActiveObjectFactory.h"
#include "database/table_base.h"
#include "gui/Basic/LowMemory.h"

#include <QList>
#include <QObject>
#include <QString>

#include <list>
#include <mutex>
#include <set>
#include <utility>

namespace Directory {

class Organization;
class OrganizationFilial;
class OrganizationFilialObjectsGroup;

class IDirectoryObjectFactory : public System::IActiveObjectFactory {
public:
    virtual System::IActiveObjectPtr DefaultObject() = 0;
};

class DirectoryManager : public System::ActiveObjectFactory<IDirectoryObjectFactory>,
                         public System::ActiveObjectCache,
                         public System::IMemoryManagment::LowMemoryHandler {
    Q_OBJECT
public:
    DirectoryManager();
    ~DirectoryManager() override;

    // Register hook: filters, handled types, names and interfaces.
    void Initialize() override;
    // Initialise hook: cache limits, the data-file connection and the
    // low-memory handler (level 1).
    void Activate() override;
    void Deactivate() override;

    const std::set<System::ActiveObjectType>& Types() const override { return types_; }
    QList<System::IActiveObjectPtr> Query(intptr_t, intptr_t, const System::ActiveObjectType&) override;
    QList<System::IActiveObjectPtr> AllObjects(const System::ActiveObjectType& type) override;
    System::IActiveObjectPtr Restore(const QString& key) override;
    System::IActiveObjectPtr GetObject(const System::ActiveObjectType& type, const System::ActiveObjectId& id) override;
    QList<System::IActiveObjectPtr> Group(QList<System::IActiveObjectPtr> objects) override;
    System::IActiveObjectPtr DefaultObject() override { return System::IActiveObjectPtr(); }

    System::IActiveObject* Create(const System::ActiveObjectType& type, const System::ActiveObjectId& id) override;

    // Level 1 releases the idle objects.
    bool OnLowMemory(int level) override;

    QString GetAdWarning(int id);
    // Through the registered manager; empty for 0 or without one.
    static QString WarningText(int id);
    // The ids of the warning texts kept, most recently used first.
    QList<int> KeptWarningIds();

    QList<boost::shared_ptr<OrganizationFilial>> GetFilials(Organization& organization, bool onlyAlwaysShown);
    void OpenOrganizationFilials(int organizationId);
    boost::shared_ptr<OrganizationFilialObjectsGroup> NewFilialGroup();

    bool OpenRubric1(int id);
    bool OpenRubric2(int id);
    bool OpenRubric3(int id);
    bool OpenFilial(int id);

    // The next "|"-separated field, trimmed, taken off the text.
    static QString TakeNextField(QString& text);
    // The city's record that the next field of a key names by its uid (the
    // field is taken from the text); record 0 and no table when the field is
    // no uid or the open city has no such record.
    static TarnData::TableRecord TakeUidRecord(QString& text);

    // Registers the directory's list filters (done by the register hook).
    static void RegisterFilters();

public Q_SLOTS:
    void ClearCache();

private:
    std::set<System::ActiveObjectType> types_;
    std::recursive_mutex warningLock_;
    std::list<std::pair<int, QString>> warnings_;
};

typedef boost::shared_ptr<DirectoryManager> DirectoryManagerPtr;

// The registered manager, or empty.
DirectoryManagerPtr GetDirectoryManager();
// The manager; raises "DirectoryManager is absent" without one.
DirectoryManagerPtr RequireDirectoryManager();

} // namespace Directory

/*
 * Keeps the process-wide tables that map class names to numeric ids and back. GetClassId fills
 * both maps under one write lock, so GetClassName, and through it DefaultActiveObjectKey, finds
 * the name of an id that was handed out.
 */
#include "System/ActiveObject.h"

#include "System/qreadwritelock/qreadwritelock_ex.h"

#include <map>

namespace System {

namespace {

struct ClassTables {
    QReadWriteLockEx lock{QReadWriteLockEx::Recursive};
    std::map<std::string, ActiveObjectType> nameToId;
    std::map<ActiveObjectType, std::string> idToName;
    ActiveObjectType lastId = 1000;
};

ClassTables& Tables()
{
    // Built at the first call, so static initialisers elsewhere can use the tables whatever order
    // they run in.
    static ClassTables tables;
    return tables;
}

// Built during static initialisation, before any second thread exists.
[[maybe_unused]] const int kActiveObjectMetaTypeId = RegisterActiveObjectMetaType();

} // namespace

ActiveObjectType ClassRegistry::GetClassId(const std::string& name, bool onlyAsk)
{
    ClassTables& t = Tables();
    {
        QReadLocker read(&t.lock);
        auto it = t.nameToId.find(name);
        if (it != t.nameToId.end())
            return it->second;
    }
    if (onlyAsk)
        return kNoActiveObjectType;
    QWriteLocker write(&t.lock);
    // Another thread may have added the name between the two locks; without this second look one
    // name could get two ids.
    auto it = t.nameToId.find(name);
    if (it != t.nameToId.end())
        return it->second;
    const ActiveObjectType id = ++t.lastId;
    t.nameToId.emplace(name, id);
    t.idToName.emplace(id, name);
    return id;
}

std::string ClassRegistry::GetClassName(ActiveObjectType id)
{
    ClassTables& t = Tables();
    QReadLocker read(&t.lock);
    auto it = t.idToName.find(id);
    return it == t.idToName.end() ? std::string() : it->second;
}

QString DefaultActiveObjectKey(ActiveObjectType type, ActiveObjectId id)
{
    const std::string name = ClassRegistry::GetClassName(type);
    // An unregistered type has an empty name, so id 7 then gives the key "|7".
    return QString::fromLatin1(name.data(), int(name.size())) + QLatin1Char('|') + QString::number(id);
}

void ReportActiveObjectActivation(IActiveObject* object)
{
    Statistics::GetActiveObjectStat()->ReportActivation(object);
}

int RegisterActiveObjectMetaType()
{
    static const int id = qRegisterMetaType<IActiveObjectPtr>("System::IActiveObjectPtr");
    return id;
}

} // namespace System

#pragma once
// The map object factory ("CartoObjectFactory"): the one place that knows
// which object class serves which map layer and which city table. It makes
// map objects from a map object id of a layer, from a record of a
// map-backed table, from an object key (type name, "|", unique id) and from
// alias records; enumerates map objects of a class in a rectangle or at a
// point; finds buildings with addresses near a point; sorts objects into
// display groups; and translates between layer codes and class ids. As an
// active-object factory it is registered under "ActiveObjectFactory:" and
// each class id it serves.
#include "System/ActiveObjectFactory.h"
#include "System/ActiveObjectGroups.h"
#include "System/MapInterfaces.h"

#include <QMetaType>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace TarnData {
class table_base;
}

namespace Cartography {

// The group of address-like map objects: cities, districts, larial areas,
// territories, sights, streets, roads and buildings ("Addresses").
class AddressObjectsGroup : public System::ActiveObjectComplexGroup {
public:
    // Ids from a process-wide counter that starts at the meta-type number of
    // "Cartography::AddressObjectsGroupPtr".
    AddressObjectsGroup();

    System::ActiveObjectType Type() const override { return StaticType(); }
    QString Kind() const override;
    QString Caption() const override;

    // The class id of "AddressObjectsGroup".
    static const System::ActiveObjectType& StaticType();
};
typedef boost::shared_ptr<AddressObjectsGroup> AddressObjectsGroupPtr;

// The class of the search's house hits ("inf:building"): their ids are
// address element rows, made into buildings by the factory.
const System::ActiveObjectType& SearchHouseType();

class CartoObjectFactory : public System::ActiveObjectFactory<System::IActiveObjectFactory>,
                           public ICartoObjectFactory {
    Q_OBJECT
public:
    CartoObjectFactory();
    ~CartoObjectFactory() override;

    void Initialize() override;
    void Activate() override {}

    // ---- active-object factory
    const std::set<System::ActiveObjectType>& Types() const override { return served_; }
    // Map objects are enumerated through GetObjectsInRect.
    QList<System::IActiveObjectPtr> Query(intptr_t, intptr_t, const System::ActiveObjectType&) override
    {
        return QList<System::IActiveObjectPtr>();
    }
    QList<System::IActiveObjectPtr> AllObjects(const System::ActiveObjectType&) override
    {
        return QList<System::IActiveObjectPtr>();
    }
    System::IActiveObjectPtr Restore(const QString& key) override;
    System::IActiveObjectPtr GetObject(const System::ActiveObjectType& type, const System::ActiveObjectId& id) override
    {
        return CreateObjectByRecord(type, id);
    }
    QList<System::IActiveObjectPtr> Group(QList<System::IActiveObjectPtr> objects) override
    {
        return GroupObjects(objects);
    }

    // ---- map object factory
    System::IActiveObjectPtr CreateObject(const std::string& layer, uint32_t mapId) override;
    System::IActiveObjectPtr CreateMapObject(const char* layer, int mapId,
                                             const System::ISpatialObjectPtr& spatial) override;
    System::IActiveObjectPtr CreateObjectByRecord(const System::ActiveObjectType& type, const int& record) override;
    QList<System::IActiveObjectPtr> GetObjectsInRect(const System::SpatialRect& rect, int maxCount,
                                                     const System::ActiveObjectType& type) override;
    QList<System::IActiveObjectPtr> GetObjectsAtPoint(const System::SpatialPoint& point, int maxCount,
                                                      System::ActiveObjectType type) override;
    QList<System::IActiveObjectPtr> GetAddressObjectsNear(const System::SpatialPoint& point, int halfSide,
                                                          int maxCount) override;
    QList<System::IActiveObjectPtr> GroupObjects(QList<System::IActiveObjectPtr> objects) override;
    System::ActiveObjectType GetObjectType(const char* layerCode) override;
    const char* GetLayerCode(System::ActiveObjectType type) override;

    // Whether the table index (table -> class) is built (tests).
    bool HasTableIndex() const { return tableIndex_ != nullptr; }

public slots:
    void OnDataFileAboutToClose();

private:
    typedef boost::function<System::IActiveObjectPtr(int)> Creator;
    // Makes the object of a map id with the place it was found at (empty:
    // the object asks the map project when needed).
    typedef boost::function<System::IActiveObjectPtr(int, const System::ISpatialObjectPtr&)> MapCreator;
    struct ObjectTypeEntry {
        std::string layerCode;
        boost::function<TarnData::table_base*()> table;
        Creator byRecord;
        MapCreator byMapObject;
    };
    typedef std::map<const TarnData::table_base*, System::ActiveObjectType> TableIndex;

    template <class Object, class MapTable, class RecordTable>
    void AddHybrid(const char* layerCode);
    template <class Object, class Table>
    void AddSimple(const char* layerCode);
    template <class AliasTable>
    void AddAlias();
    template <class Object>
    static System::IActiveObjectPtr MakeByMapObject(int mapId, const System::ISpatialObjectPtr& spatial);
    void BuildTableIndex();

    std::set<System::ActiveObjectType> served_;
    std::map<System::ActiveObjectType, ObjectTypeEntry> types_;
    std::map<std::string, System::ActiveObjectType> layers_;
    std::shared_ptr<TableIndex> tableIndex_;
    std::map<System::ActiveObjectType, Creator> aliases_;
};

} // namespace Cartography

Q_DECLARE_METATYPE(Cartography::AddressObjectsGroupPtr)

#pragma once
// Public transport: stations and routes as active objects over the station
// and route tables, their factory, and the stop sequence of a route split
// into its forward and back directions.
#include "System/ActiveObjectCache.h"
#include "System/ActiveObjectFactory.h"
#include "gui/Basic/LowMemory.h"
#include "database/tbl_transport.h"
#include "directory/objects/TarnDataActiveObject.h"

#include <QList>
#include <QString>
#include <QVector>

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace Directory {

// The untranslated name of a route kind ("Bus" ... "Metro" for 1 to 5),
// empty for any other kind.
QString RouteKindName(int kind);

struct RouteInfo {
    int id = 0;
    int kind = 1000; // before the record is read
    QString caption;
    bool circular = false;
    QString firstName;
    int firstStation = 0;
    QString lastName;
    int lastStation = 0;
};

struct RouteStop {
    uint32_t platform = 0; // map id of the stopping platform
    uint32_t station = 0;
    QVector<uint32_t> pieces; // map ids of the line from the previous stop
};

// Splits the raw stop sequence of a route into its directions; both stay
// empty when either terminal station is missing. A circular route (first and
// last station equal) fills the forward direction only.
void SplitRouteStops(const std::vector<RouteStop>& raw, uint32_t firstStation, uint32_t lastStation,
                     std::vector<RouteStop>& forward, std::vector<RouteStop>& back, bool& circular);

class PublicTransportRoute
    : public Core::TarnDataActiveObject<System::ActiveObject<System::IActiveObject>, TarnData::tbl_tr_route> {
public:
    explicit PublicTransportRoute(int id, bool = true);

    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override;
    QString Caption() const override;
    QString Description() const override;
    System::ISpatialObjectPtr SpatialObject() const override;
    void Activate() override;
    void ShowOnMap() override;

    int RouteKind() const;
    static QString TypeAsString(int kind);
    bool IsCircular() const;
    RouteInfo Info() const;
    const std::vector<RouteStop>& Stops(bool back) const;
    // The stopping-platform objects of one direction, in stop order.
    QList<System::IActiveObjectPtr> Platforms(bool back) const;
    System::ISpatialObjectPtr PlatformsSpatialObject() const;
    int PlatformCount() const;
    int PlatformIndex(uint32_t platformMapId) const;
    System::IActiveObjectPtr PlatformAt(int index) const;
    QVector<uint32_t> PlatformIds() const;

private:
    void EnsureInfo() const;
    void EnsureStops() const;
    void EnsureGeometry() const;

    const int id_;
    mutable LazyFlag infoFlag_;
    mutable RouteInfo info_;
    mutable LazyFlag stopsFlag_;
    mutable std::vector<RouteStop> forward_, back_;
    mutable LazyFlag geometryFlag_;
    mutable System::ISpatialObjectPtr line_, platformsSpatial_;
    mutable QVector<uint32_t> platforms_;
    mutable std::mutex lateMutex_; // description and platform lists
    mutable QString description_;
    mutable bool descriptionMade_ = false;
    mutable bool platformListsMade_[2] = {false, false};
    mutable QList<System::IActiveObjectPtr> platformLists_[2];
};

class PublicTransportStation
    : public Core::TarnDataActiveObject<System::ActiveObject<System::IActiveObject>, TarnData::tbl_station_name>,
      public Core::TarnDataActiveObjectWithAliases<TarnData::tbl_station_alias> {
public:
    explicit PublicTransportStation(int id, bool = true);

    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override;
    QString Caption() const override;
    QStringList Aliases() const override { return LoadedAliases(); }
    System::ISpatialObjectPtr SpatialObject() const override { return Extent(); }
    void Activate() override;
    void ShowOnMap() override;
    int32_t AliasOwnerId() const override { return id_; }

    bool IsMetro() const;
    // The routes that serve the station, in ascending route id.
    QList<System::IActiveObjectPtr> Routes() const;
    // The stopping platforms, in ascending record id.
    QList<System::IActiveObjectPtr> Platforms() const;
    System::ISpatialObjectPtr Extent() const;

private:
    void EnsureRecord() const;
    void EnsureRoutes() const;
    void EnsurePlatforms() const;

    const int id_;
    mutable LazyFlag recordFlag_;
    mutable QString name_;
    mutable bool metro_ = false;
    mutable int weight_ = 0, importance_ = 0;
    mutable LazyFlag routesFlag_;
    mutable std::map<int, System::IActiveObjectPtr> routes_;
    mutable LazyFlag platformsFlag_;
    mutable std::map<int, System::IActiveObjectPtr> platforms_;
    mutable LazyFlag extentFlag_;
    mutable System::ISpatialObjectPtr extent_;
};

class PublicTransportFactory : public System::ActiveObjectFactory<System::IActiveObjectFactory>,
                               public System::ActiveObjectCache,
                               public System::IMemoryManagment::LowMemoryHandler {
    Q_OBJECT
public:
    PublicTransportFactory();
    ~PublicTransportFactory() override;

    void Initialize() override;
    void Activate() override;
    void Deactivate() override;

    const std::set<System::ActiveObjectType>& Types() const override { return types_; }
    QList<System::IActiveObjectPtr> Query(intptr_t, intptr_t, const System::ActiveObjectType&) override
    {
        return QList<System::IActiveObjectPtr>();
    }
    QList<System::IActiveObjectPtr> AllObjects(const System::ActiveObjectType&) override
    {
        return QList<System::IActiveObjectPtr>();
    }
    System::IActiveObjectPtr GetObject(const System::ActiveObjectType& type, const System::ActiveObjectId& id) override;
    QList<System::IActiveObjectPtr> Group(QList<System::IActiveObjectPtr> objects) override;
    System::IActiveObject* Create(const System::ActiveObjectType& type, const System::ActiveObjectId& id) override;

    bool OnLowMemory(int level) override;

public Q_SLOTS:
    void ClearCache();

private:
    std::set<System::ActiveObjectType> types_;
};

} // namespace Directory

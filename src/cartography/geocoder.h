#pragma once
// The geocoder ("geocoder"): what lies at a point of the map. It asks the
// map object factory for the named map objects of the kinds a mode looks
// for around the point, takes the nearest by a weighted distance and
// captions the point with its name; with nothing named near enough, with
// the point's coordinates in degrees, minutes and seconds. It is also the
// factory of the user's map points (ActiveGeocodedPoint), made from a
// position or restored from their saved text.
#include "System/ActiveObjectFactory.h"
#include "System/LocationInterfaces.h"

#include <QString>

#include <mutex>

namespace Cartography {

// Degrees, minutes, seconds and hundredths of a second of |value|, the
// hundredths rounded and carried upward.
struct DegreeParts {
    int degrees = 0, minutes = 0, seconds = 0, hundredths = 0;
};
DegreeParts SplitDegrees(double value);
// "D°M'S.H''" (minutes, seconds and hundredths right-aligned in two
// places), followed by the suffix of the value's sign when it is not empty.
QString FormatDegrees(double value, const QString& positiveSuffix = QString(),
                      const QString& negativeSuffix = QString());

class Geocoder : public System::ActiveObjectFactory<System::IActiveObjectFactory>, public IGeocoder {
    Q_OBJECT
public:
    // The search square is the point +- this many map units.
    static constexpr int kSearchHalfSide = 15000;
    // Objects asked of the factory per query.
    static constexpr int kQueryLimit = 48;
    // Objects at this weighted distance or farther do not name the point.
    static constexpr double kMaxDistance = 30000.0;

    Geocoder();

    void Initialize() override;
    void Activate() override {}

    // ---- active-object factory of map points
    const std::set<System::ActiveObjectType>& Types() const override { return types_; }
    QList<System::IActiveObjectPtr> Query(intptr_t, intptr_t, const System::ActiveObjectType&) override
    {
        return QList<System::IActiveObjectPtr>();
    }
    QList<System::IActiveObjectPtr> AllObjects(const System::ActiveObjectType&) override
    {
        return QList<System::IActiveObjectPtr>();
    }
    System::IActiveObjectPtr Restore(const QString& key) override;
    System::IActiveObjectPtr GetObject(const System::ActiveObjectType&, const System::ActiveObjectId&) override
    {
        return System::IActiveObjectPtr();
    }

    // ---- geocoder
    System::IActiveObjectPtr MakeGeocodedPoint(const Position& position, int mode, int routeEnd) override;
    GeocodedPoint Geocode(const Position& position, int mode, int routeEnd) override;
    GeocodedPoint DescribeObject(const System::IActiveObjectPtr& object, int routeEnd) override;

    // The degrees caption of a position, latitude first (raw numbers when
    // local units cannot be converted).
    static QString CoordinateText(const Position& position);
    // The position in local map units (x and y truncated when it cannot be
    // converted).
    static System::SpatialPoint ToLocalPoint(const Position& position);

private:
    std::set<System::ActiveObjectType> types_;
};

// A point picked on the map, or the user's position, as an active object:
// its caption is what the geocoder found there.
class ActiveGeocodedPoint : public System::ActiveObject<System::IActiveObject> {
public:
    ActiveGeocodedPoint(const Position& position, int mode);
    // Restores a point from its saved text (Key()).
    explicit ActiveGeocodedPoint(const QString& savedText);

    // The class id of "ActiveGeocodedPoint".
    static const System::ActiveObjectType& StaticType();

    GeocodedPoint GetGeocodedPoint() const { return point_; }

    System::ActiveObjectType Type() const override { return StaticType(); }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QStringLiteral("ActiveGeocodedPoint"); }
    QString Caption() const override { return point_.caption; }
    QString Description() const override { return point_.caption; }
    // Ten fields separated by "|": type name, mode, x, y, kind, scale,
    // rotation, name, caption and the key of the named object. A "|" or a
    // backslash inside the name or the caption is written after a
    // backslash.
    QString Key() const override;
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override;
    void Activate() override;
    void ShowOnMap() override;

private:
    System::ActiveObjectId id_;
    GeocodedPoint point_;
    mutable std::mutex spatialMutex_;
    mutable boost::shared_ptr<System::ISpatialObject> spatial_;
};

} // namespace Cartography

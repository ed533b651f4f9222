// The coordinate transformation component ("CoordinateTransformation"):
// geographic and UTM coordinates to local map units of the current city.
#pragma once

#include "System/ComponentBase.h"
#include "core/CoordinateTransformationMath.h"

#include <QByteArray>

namespace Core {

// The corners may be given in either order; GeoRectToLocal returns the smaller values in x1, y1
// and the larger in x2, y2.
struct LocalRect { int x1 = 0, y1 = 0, x2 = 0, y2 = 0; };
// Angles in degrees; LocalRectToGeo puts the minima in the first pair and the maxima in the
// second.
struct GeoRect { double longitude1 = 0, latitude1 = 0, longitude2 = 0, latitude2 = 0; };
using nvCoordinateTransformation::GeoPoint;
using nvCoordinateTransformation::LocalPoint;
using nvCoordinateTransformation::UtmPoint;

// False means there is no projection or the input cannot be converted. LocalToGeo may have written
// to out by then, so use out only after true.
class ICoordinateTransformationGeo
{
public:
    virtual ~ICoordinateTransformationGeo() {}
    virtual bool LocalRectToGeo(const LocalRect& in, GeoRect& out) = 0;
    virtual bool LocalToGeo(const LocalPoint& in, GeoPoint& out) = 0;
    virtual bool GeoRectToLocal(const GeoRect& in, LocalRect& out) = 0;
    virtual bool GeoToLocal(const GeoPoint& in, LocalPoint& out) = 0;
    virtual QByteArray GetGeoSystemName() = 0;
};

// UTM coordinates are whole numbers here, so LocalToUtm drops the remainder left by the scale.
class ICoordinateTransformationUtm
{
public:
    virtual ~ICoordinateTransformationUtm() {}
    virtual bool LocalToUtm(const LocalPoint& in, UtmPoint& out) = 0;
    virtual bool UtmToLocal(const UtmPoint& in, LocalPoint& out) = 0;
    // Zone number and hemisphere letter, such as 36N; empty while no projection is in force.
    virtual QByteArray GetZoneName() = 0;
};

class CoordinateTransformation : public System::NVComponentBase,
                                 public ICoordinateTransformationGeo,
                                 public ICoordinateTransformationUtm
{
    Q_OBJECT

public:
    CoordinateTransformation();

    void Initialize() override;
    // Follows the current data file from the first lookup on.
    void Activate() override;

    bool LocalRectToGeo(const LocalRect& in, GeoRect& out) override;
    bool LocalToGeo(const LocalPoint& in, GeoPoint& out) override;
    bool GeoRectToLocal(const GeoRect& in, LocalRect& out) override;
    bool GeoToLocal(const GeoPoint& in, LocalPoint& out) override;
    QByteArray GetGeoSystemName() override;
    bool LocalToUtm(const LocalPoint& in, UtmPoint& out) override;
    bool UtmToLocal(const UtmPoint& in, LocalPoint& out) override;
    QByteArray GetZoneName() override;

    // Gives out the member itself, valid as long as the component lives; a projection set through
    // it lasts only until the next data file change.
    nvCoordinateTransformation::NvCoordinateTransformation& Transformation() { return transformation; }

public Q_SLOTS:
    void OnSignalDataFileChanged();

private:
    nvCoordinateTransformation::NvCoordinateTransformation transformation;
};

} // namespace Core

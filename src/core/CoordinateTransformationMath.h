// Transverse Mercator zone maths and the conversion between geographic
// coordinates, UTM metres and local map units of a city.
#pragma once

#include <QByteArray>

#include <memory>
#include <string>

namespace TarnCommon {

// One Transverse Mercator zone on one ellipsoid.
class CUtm
{
public:
    // Parses the coordinate-system text (SPHEROID and PROJCS sections of the
    // well-known-text form). Throws unicore::exception("Invalid format!").
    explicit CUtm(const std::string& wkt);

    // Geographic degrees to zone metres (not truncated). False when the
    // latitude is outside -90..90 or the result is not a finite number.
    bool Forward(double longitude, double latitude, double& easting, double& northing) const;
    // Zone metres to geographic degrees. False when the result lies outside
    // the longitude and latitude ranges.
    bool Inverse(double easting, double northing, double& longitude, double& latitude) const;

    double MeridionalArc(double phi) const;
    double FalseEasting() const;
    double FalseNorthing() const;

    double semiMajorAxis = 0;
    double semiMinorAxis = 0;
    double flattening = 0;
    double eccentricitySquared = 0;
    double secondEccentricitySquared = 0;
    int zone = 0;
    double centralMeridian = 0;
    double falseNorthing = 0;
    int south = 0;

private:
    void PrepareSeries();
    double ArcFromDoubleAngle(double phi, double sin2, double cos2) const;

    // Coefficients of the meridional arc and of the footpoint latitude
    // series, fixed by the ellipsoid.
    double arc0_ = 0, arc2_ = 0, arc4_ = 0, arc6_ = 0, inverseArc0_ = 0;
    double foot2_ = 0, foot4_ = 0, foot6_ = 0, foot8_ = 0;
};

} // namespace TarnCommon

namespace nvCoordinateTransformation {

struct LocalPoint { int x = 0; int y = 0; };
struct UtmPoint { int easting = 0; int northing = 0; };
struct GeoPoint { double longitude = 0; double latitude = 0; };

class INVCoordinateTransformationGeo
{
public:
    virtual ~INVCoordinateTransformationGeo() = default;
    virtual bool LocalToGeo(const LocalPoint& in, GeoPoint& out) const = 0;
    virtual bool GeoToLocal(const GeoPoint& in, LocalPoint& out) const = 0;
    virtual QByteArray GetGeoSystemName() const = 0;
};

class INVCoordinateTransformationUtm
{
public:
    virtual ~INVCoordinateTransformationUtm() = default;
    virtual bool LocalToUtm(const LocalPoint& in, UtmPoint& out) const = 0;
    virtual bool UtmToLocal(const UtmPoint& in, LocalPoint& out) const = 0;
    virtual QByteArray GetZoneName() const = 0;
};

// The projection in force: the zone and the four integers that tie local map
// units to zone metres. Never changed once made; replaced as a whole.
struct Projection
{
    std::shared_ptr<const TarnCommon::CUtm> utm;
    int scaleX = 0;
    int scaleY = 0;
    int offsetX = 0;
    int offsetY = 0;
};

class NvCoordinateTransformation : public INVCoordinateTransformationGeo, public INVCoordinateTransformationUtm
{
public:
    NvCoordinateTransformation() = default;

    // Sets up the projection; does nothing when a scale is 0. Throws
    // unicore::exception("Invalid format!") for a malformed text, leaving
    // the projection in force unchanged.
    void SetProjection(const std::string& wkt, int scaleX, int scaleY, int offsetX, int offsetY);
    // Drops the projection: every conversion fails until the next set-up.
    void ClearProjection();
    std::shared_ptr<const Projection> CurrentProjection() const;

    bool LocalToGeo(const LocalPoint& in, GeoPoint& out) const override;
    bool GeoToLocal(const GeoPoint& in, LocalPoint& out) const override;
    QByteArray GetGeoSystemName() const override;

    bool LocalToUtm(const LocalPoint& in, UtmPoint& out) const override;
    bool UtmToLocal(const UtmPoint& in, LocalPoint& out) const override;
    QByteArray GetZoneName() const override;

    static bool LocalToUtm(const Projection& p, const LocalPoint& in, UtmPoint& out);
    static bool UtmToLocal(const Projection& p, const UtmPoint& in, LocalPoint& out);

private:
    std::shared_ptr<const Projection> projection_; // accessed with std::atomic_load/store
};

} // namespace nvCoordinateTransformation

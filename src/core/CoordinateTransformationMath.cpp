/*
 * Converts between degrees, UTM and integer local coordinates, using the ellipsoid and zone named
 * in a projection text. CUtm parses the text once, prepares its series coefficients and then
 * offers Forward and Inverse as pure calculations. NvCoordinateTransformation adds the integer
 * steps: geographic input goes through Forward, truncation, scale and offset, and local input
 * takes the way back. The current projection is published by an atomic store as a shared object
 * that is not changed afterwards; each conversion works on the one snapshot it loaded, so it
 * cannot mix two projections.
 */
#include "core/CoordinateTransformationMath.h"

#include "unicore/exception.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace TarnCommon {
namespace {

const double kDegToRad = 0.017453292519943295;
const double kRadToDeg = 57.29577951308232;
// The UTM scale factor on the central meridian. Inverse spells this value and its reciprocal out
// as literals, so a change here must be made there too.
const double k0 = 0.9996;

[[noreturn]] void InvalidFormat()
{
    throw unicore::exception("Invalid format!");
}

// Runs of separators yield no empty tokens, so SPHEROID["WGS_1984",6378137,298.257] becomes four
// tokens: the keyword, the name and two numbers. Nesting is lost, and the constructor finds values
// by their distance from a keyword.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> result;
    std::string current;
    for (char c : text) {
        switch (c) {
        case ' ': case '[': case ']': case ',': case '\n': case '\r': case '\t': case '"':
            if (!current.empty())
                result.push_back(current);
            current.clear();
            break;
        default:
            current += c;
        }
    }
    if (!current.empty())
        result.push_back(current);
    return result;
}

} // namespace

// Throws when a section is missing or cut short or the zone lies outside 1 to 60, so a constructed
// object has its zone and series set. The two sections may come in either order.
CUtm::CUtm(const std::string& wkt)
{
    const std::vector<std::string> tokens = Tokens(wkt);
    bool haveSpheroid = false;
    bool haveProjection = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == "SPHEROID") {
            if (i + 3 >= tokens.size())
                InvalidFormat();
            semiMajorAxis = std::strtod(tokens[i + 2].c_str(), nullptr);
            const double inverseFlattening = std::strtod(tokens[i + 3].c_str(), nullptr);
            flattening = 1.0 / inverseFlattening;
            semiMinorAxis = semiMajorAxis * (1.0 - flattening);
            eccentricitySquared = 2.0 * flattening - flattening * flattening;
            secondEccentricitySquared = eccentricitySquared / (1.0 - eccentricitySquared);
            haveSpheroid = true;
            i += 3;
        } else if (tokens[i] == "PROJCS") {
            if (i + 1 >= tokens.size())
                InvalidFormat();
            const std::string& name = tokens[i + 1];
            // The zone is read from what follows the last underscore: WGS_1984_UTM_Zone_36N leaves
            // 36N, strtol stops at the letter and gives 36, and the final N marks the northern
            // hemisphere.
            const size_t underscore = name.rfind('_');
            const std::string tail = underscore == std::string::npos ? name : name.substr(underscore + 1);
            errno = 0;
            const long z = std::strtol(tail.c_str(), nullptr, 10);
            if (z < 1 || z > 60)
                InvalidFormat();
            zone = static_cast<int>(z);
            // Zones are six degrees wide: zone 36 gives 6 * 36 - 183 = 33 degrees east.
            centralMeridian = (6.0 * zone - 183.0) * kDegToRad;
            south = name.back() == 'N' ? 0 : 1;
            falseNorthing = south ? 10000000.0 : 0.0;
            haveProjection = true;
            i += 1;
        }
    }
    // Both sections are needed: a zone without an ellipsoid (or the reverse)
    // cannot convert anything.
    if (!haveSpheroid || !haveProjection)
        InvalidFormat();
    PrepareSeries();
}

// Southern zones take both false offsets negated (easting -500000, northing
// -10000000). Local coordinates of the city files of the southern hemisphere
// were computed this way, so the offsets must stay as they are.
double CUtm::FalseEasting() const
{
    return south ? -500000.0 : 500000.0;
}

double CUtm::FalseNorthing() const
{
    return south ? -falseNorthing : falseNorthing;
}

double CUtm::MeridionalArc(double phi) const
{
    const double sin2 = std::sin(2.0 * phi);
    const double cos2 = std::cos(2.0 * phi);
    return ArcFromDoubleAngle(phi, sin2, cos2);
}

// The meridional arc from the latitude and the sine and cosine of its double:
// the sines of four and six times the latitude follow from those two by the
// multiple-angle identities instead of two more sines.
double CUtm::ArcFromDoubleAngle(double phi, double sin2, double cos2) const
{
    const double sin4 = 2.0 * sin2 * cos2;
    const double sin6 = sin2 * (4.0 * cos2 * cos2 - 1.0);
    return arc0_ * phi - arc2_ * sin2 + arc4_ * sin4 - arc6_ * sin6;
}

// Computes once what depends only on the ellipsoid, so that the conversions need not repeat it. It
// reads the axis and the squared eccentricity, which must be set before.
void CUtm::PrepareSeries()
{
    const double e2 = eccentricitySquared;
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double a = semiMajorAxis;
    arc0_ = a * (1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0);
    arc2_ = a * (3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0);
    arc4_ = a * (15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0);
    arc6_ = a * (35.0 * e6 / 3072.0);

    const double root = std::sqrt(1.0 - e2);
    const double e1 = (1.0 - root) / (1.0 + root);
    const double e1_2 = e1 * e1;
    const double e1_3 = e1_2 * e1;
    const double e1_4 = e1_3 * e1;
    foot2_ = 3.0 * e1 / 2.0 - 27.0 * e1_3 / 32.0;
    foot4_ = 21.0 * e1_2 / 16.0 - 55.0 * e1_4 / 32.0;
    foot6_ = 151.0 * e1_3 / 96.0;
    foot8_ = 1097.0 * e1_4 / 512.0;
    inverseArc0_ = 1.0 / arc0_;
}

// Evaluates the transverse Mercator series in A, the longitude difference from the central
// meridian times the cosine of the latitude. The series is cut off after the sixth power, so
// accuracy falls with the distance from the meridian. On it A is 0: in zone 36N, 33 east on the
// equator gives easting 500000 and northing 0.
bool CUtm::Forward(double longitude, double latitude, double& easting, double& northing) const
{
    // The range test is negated so that NaN, which fails every comparison, is refused too.
    if (!(latitude >= -90.0 && latitude <= 90.0) || !std::isfinite(longitude))
        return false;
    double lon = longitude;
    if (!(lon >= -180.0 && lon <= 180.0)) {
        // fmod keeps the sign and leaves a value between -360 and 360, so one correction is
        // enough: 190 becomes -170 and -190 becomes 170.
        lon = std::fmod(longitude, 360.0);
        if (lon < -180.0)
            lon += 360.0;
        if (lon > 180.0)
            lon -= 360.0;
    }
    const double lambda = lon * kDegToRad;
    const double phi = latitude * kDegToRad;

    const double e2 = eccentricitySquared;
    const double ep2 = secondEccentricitySquared;
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double tanPhi = sinPhi / cosPhi;
    const double N = semiMajorAxis / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
    const double T = tanPhi * tanPhi;
    const double C = ep2 * cosPhi * cosPhi;
    const double A = (lambda - centralMeridian) * cosPhi;
    // sin 2phi and cos 2phi from the sine and cosine of the latitude.
    const double M = ArcFromDoubleAngle(phi, 2.0 * sinPhi * cosPhi, 1.0 - 2.0 * sinPhi * sinPhi);
    const double A2 = A * A;
    const double A3 = A2 * A;
    const double A4 = A3 * A;
    const double A5 = A4 * A;
    const double A6 = A5 * A;

    constexpr double kSixth = 1.0 / 6.0, k120th = 1.0 / 120.0, k24th = 1.0 / 24.0, k720th = 1.0 / 720.0;
    easting = k0 * N * (A + (1.0 - T + C) * A3 * kSixth + (5.0 - 18.0 * T + T * T + 72.0 * C - 58.0 * ep2) * A5 * k120th)
              + FalseEasting();
    northing = k0 * (M + N * tanPhi * (A2 * 0.5 + (5.0 - T + 9.0 * C + 4.0 * C * C) * A4 * k24th
                                       + (61.0 - 58.0 * T + T * T + 600.0 * C - 330.0 * ep2) * A6 * k720th))
               + FalseNorthing();
    return std::isfinite(easting) && std::isfinite(northing);
}

// Starts from phi1, the latitude whose meridional arc equals the unscaled northing, then corrects
// it and the central meridian by series in D, the unscaled easting divided by N1. The outputs are
// written before the final range check, so they change even when the result is false.
bool CUtm::Inverse(double x, double y, double& longitude, double& latitude) const
{
    const double e2 = eccentricitySquared;
    const double ep2 = secondEccentricitySquared;
    // The factor is 1 / 0.9996 and undoes k0 without a division.
    const double M = (y - FalseNorthing()) * 1.0004001600640255;
    const double mu = M * inverseArc0_;
    // The sines of 2, 4, 6 and 8 times mu from one sine and cosine.
    const double s2 = std::sin(2.0 * mu);
    const double c2 = std::cos(2.0 * mu);
    const double s4 = 2.0 * s2 * c2;
    const double c4 = 1.0 - 2.0 * s2 * s2;
    const double s6 = s4 * c2 + c4 * s2;
    const double s8 = 2.0 * s4 * c4;
    const double phi1 = mu + foot2_ * s2 + foot4_ * s4 + foot6_ * s6 + foot8_ * s8;

    const double sinPhi1 = std::sin(phi1);
    const double cosPhi1 = std::cos(phi1);
    const double tanPhi1 = sinPhi1 / cosPhi1;
    const double T1 = tanPhi1 * tanPhi1;
    const double C1 = ep2 * cosPhi1 * cosPhi1;
    const double w = 1.0 - e2 * sinPhi1 * sinPhi1;
    const double rootW = std::sqrt(w);
    const double N1 = semiMajorAxis / rootW;
    // N1 tan(phi1) / R1, with R1 = a (1 - e2) / w^1.5.
    const double NOverR = w * tanPhi1 / (1.0 - e2);
    const double D = (x - FalseEasting()) / (N1 * 0.9996);
    const double D2 = D * D;
    const double D3 = D2 * D;
    const double D4 = D3 * D;
    const double D5 = D4 * D;
    const double D6 = D5 * D;

    constexpr double kSixth = 1.0 / 6.0, k120th = 1.0 / 120.0, k24th = 1.0 / 24.0, k720th = 1.0 / 720.0;
    const double phi = phi1 - NOverR
                                  * (D2 * 0.5 - (5.0 + 3.0 * T1 + 10.0 * C1 - 4.0 * C1 * C1 - 9.0 * ep2) * D4 * k24th
                                     + (61.0 + 90.0 * T1 + 298.0 * C1 + 45.0 * T1 * T1 - 252.0 * ep2 - 3.0 * C1 * C1)
                                           * D6 * k720th);
    const double lambda = centralMeridian
                          + (D - (1.0 + 2.0 * T1 + C1) * D3 * kSixth
                             + (5.0 - 2.0 * C1 + 28.0 * T1 - 3.0 * C1 * C1 + 8.0 * ep2 + 24.0 * T1 * T1) * D5 * k120th)
                                / cosPhi1;
    longitude = lambda * kRadToDeg;
    latitude = phi * kRadToDeg;
    return longitude >= -180.0 && longitude <= 180.0 && latitude >= -90.0 && latitude <= 90.0;
}

} // namespace TarnCommon

namespace nvCoordinateTransformation {
namespace {

bool ToInt32(double v, int& out)
{
    // The open bounds lie one beyond the int range because truncation brings 2147483647.9 back to
    // 2147483647. Casting a value outside them would be undefined; NaN is refused as well.
    if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0))
        return false;
    out = static_cast<int>(v); // toward zero
    return true;
}

// Local arithmetic runs in uint32_t, where overflow wraps instead of being undefined as it is for
// int. This turns the result back into a signed value: 4294967295 becomes -1.
int Wrap(uint32_t v)
{
    return static_cast<int>(v);
}

} // namespace

void NvCoordinateTransformation::SetProjection(const std::string& wkt, int scaleX, int scaleY, int offsetX,
                                               int offsetY)
{
    // LocalToUtm divides by the scales. A zero leaves the projection in force as it was.
    if (scaleX == 0 || scaleY == 0)
        return;
    auto next = std::make_shared<Projection>();
    next->utm = std::make_shared<const TarnCommon::CUtm>(wkt); // throws before anything changes
    next->scaleX = scaleX;
    next->scaleY = scaleY;
    next->offsetX = offsetX;
    next->offsetY = offsetY;
    // Readers get either the old pointer or the finished new one, and a conversion that still
    // holds the old projection keeps it alive until it ends.
    std::atomic_store(&projection_, std::shared_ptr<const Projection>(std::move(next)));
}

void NvCoordinateTransformation::ClearProjection()
{
    std::atomic_store(&projection_, std::shared_ptr<const Projection>());
}

std::shared_ptr<const Projection> NvCoordinateTransformation::CurrentProjection() const
{
    return std::atomic_load(&projection_);
}

bool NvCoordinateTransformation::UtmToLocal(const Projection& p, const UtmPoint& in, LocalPoint& out)
{
    if (!p.utm)
        return false;
    out.x = Wrap(static_cast<uint32_t>(p.offsetX) + static_cast<uint32_t>(in.easting) * static_cast<uint32_t>(p.scaleX));
    out.y = Wrap(static_cast<uint32_t>(p.offsetY)
                 + static_cast<uint32_t>(in.northing) * static_cast<uint32_t>(p.scaleY));
    return true;
}

bool NvCoordinateTransformation::LocalToUtm(const Projection& p, const LocalPoint& in, UtmPoint& out)
{
    if (!p.utm || p.scaleX == 0 || p.scaleY == 0)
        return false;
    // The difference wraps in 32 bits and is then widened to 64, because -2147483648 divided by a
    // scale of -1 does not fit an int.
    const int64_t dx = Wrap(static_cast<uint32_t>(in.x) - static_cast<uint32_t>(p.offsetX));
    const int64_t dy = Wrap(static_cast<uint32_t>(in.y) - static_cast<uint32_t>(p.offsetY));
    // Division truncates toward zero. With offset 1000 and scale 10, easting 500 becomes local
    // 6000, and both 6000 and 6009 come back as 500.
    out.easting = Wrap(static_cast<uint32_t>(dx / p.scaleX));
    out.northing = Wrap(static_cast<uint32_t>(dy / p.scaleY));
    return true;
}

bool NvCoordinateTransformation::UtmToLocal(const UtmPoint& in, LocalPoint& out) const
{
    const auto p = CurrentProjection();
    return p && UtmToLocal(*p, in, out);
}

bool NvCoordinateTransformation::LocalToUtm(const LocalPoint& in, UtmPoint& out) const
{
    const auto p = CurrentProjection();
    return p && LocalToUtm(*p, in, out);
}

bool NvCoordinateTransformation::GeoToLocal(const GeoPoint& in, LocalPoint& out) const
{
    const auto p = CurrentProjection();
    if (!p || !p->utm)
        return false;
    double e = 0, n = 0;
    if (!p->utm->Forward(in.longitude, in.latitude, e, n))
        return false;
    UtmPoint utm;
    // Whole UTM units are taken before scaling, so a larger scale does not add precision to the
    // local point. A coordinate outside the int range fails here instead of wrapping.
    if (!ToInt32(e, utm.easting) || !ToInt32(n, utm.northing))
        return false;
    return UtmToLocal(*p, utm, out);
}

bool NvCoordinateTransformation::LocalToGeo(const LocalPoint& in, GeoPoint& out) const
{
    const auto p = CurrentProjection();
    if (!p || !p->utm)
        return false;
    UtmPoint utm;
    // The overload that takes the projection is used so that the integer step and Inverse work on
    // the same snapshot.
    if (!LocalToUtm(*p, in, utm))
        return false;
    return p->utm->Inverse(utm.easting, utm.northing, out.longitude, out.latitude);
}

QByteArray NvCoordinateTransformation::GetGeoSystemName() const
{
    return QByteArrayLiteral("WGS1984");
}

QByteArray NvCoordinateTransformation::GetZoneName() const
{
    const auto p = CurrentProjection();
    if (!p || !p->utm)
        return QByteArray();
    return QByteArray::number(p->utm->zone) + (p->utm->south ? "S" : "N");
}

} // namespace nvCoordinateTransformation

/*
 * Turns a map position into a name and a caption, and keeps the result as an active object that
 * can be saved, restored and shown on the map. Geocode converts the position to local units and
 * runs object queries in a fixed order, entering at the point the mode selects and stopping at the
 * first that yields a near enough named object; otherwise the coordinates become the text. A point
 * made from a position asks the registered IGeocoder, so the geocoder must be initialised first. A
 * point restored from saved text takes its stored name and caption without geocoding again.
 * Position kind 0 means longitude in x and latitude in y; kind 1 means local map units.
 */
#include "cartography/geocoder.h"

#include <QCoreApplication>

#include <atomic>
#include <cmath>

#include "System/PropertyList.h"
#include "cartography/carto_objects.h"
#include "core/CoordinateTransformation.h"
#include "directory/objects/DirectoryManager.h"
#include "directory/objects/MapElements.h"
#include "directory/objects/TarnDataActiveObject.h"

namespace Cartography {

namespace {

// Marks a coordinate as unknown; DescribeObject refuses an object whose centre has this value in
// both x and y.
constexpr int32_t geoUnsetCoordinate = 2147483647;

int32_t geoTruncated(double v)
{
    // The comparison is negated so that NaN lands here too and becomes INT32_MAX; casting an
    // out-of-range double to int32_t would be undefined. Within range the fraction is cut toward
    // zero, so -3.9 gives -3.
    if (!(std::fabs(v) < 2147483647.0))
        return v < 0 ? INT32_MIN : INT32_MAX;
    return int32_t(v);
}

QString geoShortNumber(double v)
{
    return QString::number(v, 'g', 6);
}

// An empty result means no route wording, and callers then use their text unchanged.
QString geoRouteFormat(int routeEnd)
{
    if (routeEnd == 1)
        return QCoreApplication::translate("QObject", "From: %1");
    if (routeEnd == 2)
        return QCoreApplication::translate("QObject", "To: %1");
    return QString();
}

// Expects a non-null object. geoChooseObject uses this to pass over objects that have nothing to
// caption a point with.
bool geoHasName(const System::IActiveObjectPtr& object)
{
    if (auto map = boost::dynamic_pointer_cast<CartoObjectBase>(object))
        return !map->Title().isEmpty() || !map->Description().isEmpty();
    return !object->Description().isEmpty() || !object->Caption().isEmpty();
}

QString geoGeocodedName(const System::IActiveObjectPtr& object)
{
    if (auto map = boost::dynamic_pointer_cast<CartoObjectBase>(object)) {
        const QString kind = map->ShortTypeName();
        // The two-argument arg fills both places in one pass, so a caption that itself contains
        // "%1" stays intact.
        if (!kind.isEmpty())
            return QCoreApplication::translate("GeocodedName", "%1 %2").arg(kind, map->Caption());
    }
    return object->Caption();
}

// A description wins over the composed name. With route end 1, the description "Main St" gives
// "From: Main St" before translation.
QString geoRouteCaption(const System::IActiveObjectPtr& object, int routeEnd)
{
    const QString description = object->Description();
    const QString text = description.isEmpty() ? geoGeocodedName(object) : description;
    const QString format = geoRouteFormat(routeEnd);
    return format.isEmpty() ? text : format.arg(text);
}

// Picks the named object of the list nearest to p (weighted); fills the
// answer and says whether one was near enough.
bool geoChooseObject(const QList<System::IActiveObjectPtr>& list, const System::SpatialPoint& p, int mode, int routeEnd,
                  GeocodedPoint& answer)
{
    if (list.isEmpty())
        return false;
    System::IActiveObjectPtr best;
    int64_t bestDistance = 0;
    for (const System::IActiveObjectPtr& o : list) {
        if (!o)
            continue;
        const System::ISpatialObjectPtr spatial = o->SpatialObject();
        if (!spatial)
            continue;
        int64_t d = spatial->DistanceTo(p);
        if (auto map = boost::dynamic_pointer_cast<CartoObjectBase>(o)) {
            // Dividing by the squared weight makes heavier objects seem nearer: at distance 20000,
            // weight 2 gives 5000 and beats an unweighted object at 6000. A weight of 0 gives
            // infinity or NaN, which becomes INT64_MAX and so fails the distance limit below.
            const float w = map->DistanceWeight();
            const float weighted = float(d) / (w * w);
            d = std::isfinite(weighted) ? int64_t(weighted) : INT64_MAX;
        }
        // An equal distance does not replace the current best, so on a tie the earlier list entry
        // wins. Names are tested after this, and a nameless object never becomes best, so a
        // farther named one can still be chosen.
        if (best && d >= bestDistance)
            continue;
        if (geoHasName(o)) {
            best = o;
            bestDistance = d;
        }
    }
    // The limit is exclusive: a weighted distance of 30000 is refused. The answer is still
    // untouched at this point, which lets Geocode pass the same one to its next query.
    if (!best || !(double(bestDistance) < Geocoder::kMaxDistance))
        return false;
    answer.object = best;
    answer.mode = mode;
    answer.name = geoGeocodedName(best);
    answer.caption = geoRouteCaption(best, routeEnd);
    return true;
}

// Restores an object from its key: the factory of the key's first field.
System::IActiveObjectPtr geoObjectFromKey(const QString& key)
{
    const int bar = key.indexOf(QLatin1Char('|'));
    const QString name = (bar < 0 ? key : key.left(bar)).trimmed();
    if (name.isEmpty())
        return System::IActiveObjectPtr();
    const System::ActiveObjectType type = System::ClassRegistry::GetClassId(name.toStdString(), true);
    if (type == System::kNoActiveObjectType)
        return System::IActiveObjectPtr();
    System::IActiveObjectFactoryPtr factory = System::GetActiveObjectFactory(type);
    // The factory gets the full key, type name included, because Geocoder::Restore reads that name
    // again.
    return factory ? factory->Restore(key) : System::IActiveObjectPtr();
}

// A text field with "|" and "\" written after a backslash.
QString escapedField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // The backslash needs escaping as well as the bar: a text ending in a bare backslash would
        // otherwise swallow the separator that follows it when read back.
        if (c == QLatin1Char('|') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Takes the next text field up to an unescaped "|"; "\|" and "\\" stand for
// "|" and "\", a backslash before anything else is kept (texts saved
// without escaping read as they were written).
QString takeEscapedField(QString& text)
{
    QString field;
    int i = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('|'))
            break;
        // From "a\|b|c" this yields the field "a|b" and leaves "c" in the text. A backslash at the
        // very end has no next character and is kept.
        if (c == QLatin1Char('\\') && i + 1 < text.size() &&
            (text[i + 1] == QLatin1Char('|') || text[i + 1] == QLatin1Char('\\'))) {
            field += text[++i];
            continue;
        }
        field += c;
    }
    // Removes the separator together with the field; when there is none, the text is used up and
    // becomes empty.
    text.remove(0, i < text.size() ? i + 1 : i);
    return field.trimmed();
}

// Both constructors of ActiveGeocodedPoint draw from this counter. The id is not part of Key(), so
// a restored point gets a new one.
std::atomic<int>& geoPointIds()
{
    static std::atomic<int> next(1);
    return next;
}

} // namespace

DegreeParts SplitDegrees(double value)
{
    const double a = std::fabs(value);
    DegreeParts p;
    double r = a;
    p.degrees = int(std::floor(r));
    r = (a - p.degrees) * 60;
    p.minutes = int(std::floor(r));
    r = (r - p.minutes) * 60;
    p.seconds = int(std::floor(r));
    r = (r - p.seconds) * 100 + 0.5;
    p.hundredths = int(std::floor(r));
    // Rounding can push the hundredths to 100, so the carry runs from the smallest unit up, as
    // each step may fill the next. 29.99999999 first splits into 29, 59, 59 and 100, and ends as
    // 30 degrees with zeros below.
    if (p.hundredths >= 100) {
        p.hundredths = 0;
        ++p.seconds;
    }
    if (p.seconds >= 60) {
        p.seconds = 0;
        ++p.minutes;
    }
    if (p.minutes >= 60) {
        p.minutes = 0;
        ++p.degrees;
    }
    return p;
}

QString FormatDegrees(double value, const QString& positiveSuffix, const QString& negativeSuffix)
{
    // Zero takes the positive suffix. The digits come from the absolute value, so the suffix is
    // what tells the two signs apart.
    const QString& suffix = value >= 0 ? positiveSuffix : negativeSuffix;
    const DegreeParts p = SplitDegrees(value);
    QString text = QStringLiteral("%1%2%3'%4.%5''")
                       .arg(p.degrees)
                       .arg(QChar(0x00B0))
                       .arg(p.minutes, 2, 10, QLatin1Char(' '))
                       .arg(p.seconds, 2, 10, QLatin1Char(' '))
                       .arg(p.hundredths, 2, 10, QLatin1Char(' '));
    if (!suffix.isEmpty())
        text += suffix;
    return text;
}

// Geocoder

Geocoder::Geocoder() : System::ActiveObjectFactory<System::IActiveObjectFactory>("geocoder")
{
    types_.insert(ActiveGeocodedPoint::StaticType());
}

void Geocoder::Initialize()
{
    System::ActiveObjectFactory<System::IActiveObjectFactory>::Initialize();
    // Points made from a position resolve this interface in their constructor; without it they
    // keep default values.
    RegisterInterface<IGeocoder>(this);
}

System::IActiveObjectPtr Geocoder::Restore(const QString& key)
{
    // Works on a copy, since TakeNextField cuts the field off and the constructor needs the whole
    // key with its type name.
    QString text = key;
    const QString name = Directory::DirectoryManager::TakeNextField(text);
    if (System::ClassRegistry::GetClassId(name.toStdString(), true) != ActiveGeocodedPoint::StaticType())
        return System::IActiveObjectPtr();
    return System::IActiveObjectPtr(new ActiveGeocodedPoint(key));
}

// The route end is not used: the new point geocodes itself with route end 0, so its caption has no
// "From" or "To".
System::IActiveObjectPtr Geocoder::MakeGeocodedPoint(const Position& position, int mode, int)
{
    return System::IActiveObjectPtr(new ActiveGeocodedPoint(position, mode));
}

System::SpatialPoint Geocoder::ToLocalPoint(const Position& position)
{
    System::SpatialPoint p(geoUnsetCoordinate, geoUnsetCoordinate);
    if (position.kind != 0)
        return System::SpatialPoint(geoTruncated(position.x), geoTruncated(position.y));
    if (auto geo = Resolve<Core::ICoordinateTransformationGeo>()) {
        Core::GeoPoint in;
        in.longitude = position.x;
        in.latitude = position.y;
        Core::LocalPoint out;
        if (geo->GeoToLocal(in, out))
            return System::SpatialPoint(out.x, out.y);
    }
    // Reached when there is no converter or it refuses the position; the degrees are then cut to
    // whole numbers, so longitude 37.6 becomes x = 37.
    return System::SpatialPoint(geoTruncated(position.x), geoTruncated(position.y));
}

QString Geocoder::CoordinateText(const Position& position)
{
    if (position.kind == 0)
        return FormatDegrees(position.y) + QStringLiteral("; ") + FormatDegrees(position.x);
    if (auto geo = Resolve<Core::ICoordinateTransformationGeo>()) {
        Core::LocalPoint in;
        in.x = geoTruncated(position.x);
        in.y = geoTruncated(position.y);
        Core::GeoPoint out;
        if (geo->LocalToGeo(in, out))
            return FormatDegrees(out.latitude) + QStringLiteral("; ") + FormatDegrees(out.longitude);
    }
    return QStringLiteral("%1; %2").arg(geoShortNumber(position.x), geoShortNumber(position.y));
}

GeocodedPoint Geocoder::Geocode(const Position& position, int mode, int routeEnd)
{
    const System::SpatialPoint p = ToLocalPoint(position);
    GeocodedPoint answer;
    // Copies the Position part first, so the caller's coordinates come back unchanged whatever the
    // search finds. Without an object factory this is the whole answer, with no name or caption.
    static_cast<Position&>(answer) = position;
    auto factory = Resolve<ICartoObjectFactory>();
    if (!factory)
        return answer;
    // Adds in 64 bits and clamps, so a square near the edge of the coordinate range does not wrap:
    // 2147483000 + 15000 stays at 2147483647.
    const auto widen = [](int32_t v, int64_t d) {
        return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t(v) + d)));
    };
    const System::SpatialRect square(widen(p.x, -kSearchHalfSide), widen(p.y, -kSearchHalfSide),
                                     widen(p.x, kSearchHalfSide), widen(p.y, kSearchHalfSide));
    const System::SpatialPoint centre = System::SpatialCenter(square);
    QList<System::IActiveObjectPtr> list;
    // Modes 2, 3 and 4 enter one chain at different points and fall through while nothing suitable
    // is found. A match in an earlier query wins even if a later one would be nearer, and the
    // answer records the mode asked for, not the step that matched. Other modes go straight to the
    // coordinate text.
    switch (mode) {
    case 2:
        // These three lists are pooled before choosing, so their objects compete by weighted
        // distance with no order of preference between kinds.
        list = factory->GetObjectsInRect(square, kQueryLimit, Core::InfoTypeId<TarnData::tbl_geo_umlrostp>());
        list += factory->GetObjectsInRect(square, kQueryLimit, Core::InfoTypeId<TarnData::tbl_jdstan>());
        list += factory->GetAddressObjectsNear(centre, kSearchHalfSide, kQueryLimit);
        if (geoChooseObject(list, p, mode, routeEnd, answer))
            return answer;
        [[fallthrough]];
    case 3:
        list = factory->GetObjectsInRect(square, kQueryLimit, Core::InfoTypeId<TarnData::tbl_street>());
        if (geoChooseObject(list, p, mode, routeEnd, answer))
            return answer;
        [[fallthrough]];
    case 4:
        // This query takes the exact point, unlike the square used by its neighbours.
        list = factory->GetObjectsAtPoint(p, kQueryLimit, Core::InfoTypeId<TarnData::tbl_district>());
        if (geoChooseObject(list, p, mode, routeEnd, answer))
            return answer;
        list = factory->GetObjectsInRect(square, kQueryLimit, Core::InfoTypeId<TarnData::tbl_larial>());
        if (geoChooseObject(list, p, mode, routeEnd, answer))
            return answer;
        list = factory->GetObjectsInRect(square, kQueryLimit, Core::InfoTypeId<TarnData::tbl_city>());
        if (geoChooseObject(list, p, mode, routeEnd, answer))
            return answer;
        break;
    default:
        break;
    }
    // Here the route wording goes into the name as well as the caption, while a found object's
    // name stays plain. The answer's object and mode keep their defaults.
    const QString text = CoordinateText(position);
    const QString format = geoRouteFormat(routeEnd);
    answer.name = format.isEmpty() ? text : format.arg(text);
    answer.caption = answer.name;
    return answer;
}

GeocodedPoint Geocoder::DescribeObject(const System::IActiveObjectPtr& object, int routeEnd)
{
    GeocodedPoint answer;
    const System::ISpatialObjectPtr spatial = object ? object->SpatialObject() : System::ISpatialObjectPtr();
    if (!spatial)
        return answer;
    const System::SpatialPoint c = spatial->GetCenter();
    // An ActiveGeocodedPoint whose position could not be converted has a rectangle made of this
    // marker, so it must not be taken for a real place.
    if (c.x == geoUnsetCoordinate && c.y == geoUnsetCoordinate)
        return answer;
    answer.x = c.x;
    answer.y = c.y;
    answer.kind = 1;
    answer.mode = 1;
    answer.object = object;
    answer.name = object->Caption();
    answer.caption = geoRouteCaption(object, routeEnd);
    return answer;
}

// Map points

const System::ActiveObjectType& ActiveGeocodedPoint::StaticType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("ActiveGeocodedPoint");
    return id;
}

ActiveGeocodedPoint::ActiveGeocodedPoint(const Position& position, int mode) : id_(geoPointIds().fetch_add(1))
{
    if (auto geocoder = System::NVComponentBase::Resolve<IGeocoder>())
        point_ = geocoder->Geocode(position, mode, 0);
}

// Reads the fields in the order Key() writes them; a change to one needs the same change in the
// other.
ActiveGeocodedPoint::ActiveGeocodedPoint(const QString& savedText) : id_(geoPointIds().fetch_add(1))
{
    using Directory::DirectoryManager;
    QString text = savedText;
    DirectoryManager::TakeNextField(text);  // the type name
    point_.mode = DirectoryManager::TakeNextField(text).toInt();
    point_.x = DirectoryManager::TakeNextField(text).toDouble();
    point_.y = DirectoryManager::TakeNextField(text).toDouble();
    point_.kind = DirectoryManager::TakeNextField(text).toInt();
    const QString scale = DirectoryManager::TakeNextField(text);
    // An empty field leaves the value unset, which Key() keeps distinct from a stored 0.
    if (!scale.isEmpty())
        point_.scale = scale.toInt();
    const QString rotation = DirectoryManager::TakeNextField(text);
    if (!rotation.isEmpty())
        point_.rotation = rotation.toDouble();
    point_.name = takeEscapedField(text);
    point_.caption = takeEscapedField(text);
    // The named object's key comes last and is taken whole, because it may contain bars of its
    // own. If it cannot be restored, the saved name and caption still stand.
    if (!text.trimmed().isEmpty())
        point_.object = geoObjectFromKey(text.trimmed());
}

QString ActiveGeocodedPoint::Key() const
{
    const QString bar = QStringLiteral("|");
    QStringList fields;
    // Unset values are written as empty fields so that later ones keep their positions.
    fields << QString::fromStdString(System::ClassRegistry::GetClassName(Type())) << QString::number(point_.mode)
           << geoShortNumber(point_.x) << geoShortNumber(point_.y) << QString::number(point_.kind)
           << (point_.scale ? QString::number(*point_.scale) : QString())
           << (point_.rotation ? geoShortNumber(*point_.rotation) : QString()) << escapedField(point_.name)
           << escapedField(point_.caption) << (point_.object ? point_.object->Key() : QString());
    return fields.join(bar);
}

boost::shared_ptr<System::ISpatialObject> ActiveGeocodedPoint::SpatialObject() const
{
    // The rectangle is built on first use inside a const method, so the lock keeps two threads
    // from building it at once.
    std::lock_guard<std::mutex> lock(spatialMutex_);
    if (spatial_)
        return spatial_;
    boost::shared_ptr<System::SpatialObject> made(new System::SpatialObject());
    made->SetRect(System::SpatialRect(geoUnsetCoordinate, geoUnsetCoordinate, geoUnsetCoordinate, geoUnsetCoordinate));
    // Stored before the conversion is tried, so a failed attempt is kept too, with its rectangle
    // of unset coordinates, and later calls return it without trying again.
    spatial_ = made;
    bool known = false;
    System::SpatialPoint p;
    if (point_.kind == 1) {
        p = System::SpatialPoint(geoTruncated(point_.x), geoTruncated(point_.y));
        known = true;
    } else if (point_.kind == 0) {
        if (auto geo = System::NVComponentBase::Resolve<Core::ICoordinateTransformationGeo>()) {
            Core::GeoPoint in;
            in.longitude = point_.x;
            in.latitude = point_.y;
            Core::LocalPoint out;
            if (geo->GeoToLocal(in, out)) {
                p = System::SpatialPoint(out.x, out.y);
                known = true;
            }
        }
    }
    if (known) {
        const auto widen = [](int32_t v, int64_t d) {
            return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t(v) + d)));
        };
        // Gives the point an extent of 1000 units each way: (5000, 7000) becomes 4000 to 6000 by
        // 6000 to 8000.
        made->SetRect(System::SpatialRect(widen(p.x, -1000), widen(p.y, -1000), widen(p.x, 1000), widen(p.y, 1000)));
    }
    return spatial_;
}

void ActiveGeocodedPoint::Activate()
{
    System::ReportActiveObjectActivation(this);
    ShowOnMap();
}

void ActiveGeocodedPoint::ShowOnMap()
{
    System::PropertyList options;
    // When the point was named after a map object, that object is selected along with the
    // position; otherwise the position alone is passed.
    if (auto map = boost::dynamic_pointer_cast<CartoObjectBase>(point_.object)) {
        options.Set<bool>("carto_view_need_scale", false);
        options.Set<bool>("carto_view_need_callaut", false);
        MapObject object;
        object.id = map->MapOid();
        object.layerCode = map->LayerCode();
        options.Set<QList<MapObject>>("carto_view_select_map_objects", QList<MapObject>{object});
    }
    options.Set<Position>("carto_view_select_position", static_cast<const Position&>(point_));
    Directory::ShowOnMap(options, 1, QVariant());
}

} // namespace Cartography

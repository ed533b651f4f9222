#include "location/network/LocationReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTextCodec>

#include <algorithm>
#include <cmath>

namespace Location {
namespace location_reply_detail {

// The first value of the key: the object's own member, else the first found
// in its members' values in turn (depth first), at most 32 levels deep.
QJsonValue Find(const QJsonValue& value, const QString& key, int depth = 0)
{
    if (depth > 32)
        return QJsonValue(QJsonValue::Undefined);
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const auto own = object.constFind(key);
        if (own != object.constEnd())
            return *own;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QJsonValue found = Find(*it, key, depth + 1);
            if (!found.isUndefined())
                return found;
        }
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            const QJsonValue found = Find(item, key, depth + 1);
            if (!found.isUndefined())
                return found;
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

boost::optional<double> Number(const QJsonValue& root, const char* key)
{
    const QJsonValue value = Find(root, QString::fromLatin1(key));
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return boost::none;
    return value.toDouble();
}

} // namespace location_reply_detail

nvLocation::Data::Location ParseLocationReply(const QByteArray& bytes, bool& ok)
{
    using location_reply_detail::Number;
    const LocationParams& params = GetLocationParams();
    nvLocation::Data::Location location;
    const int zero = bytes.indexOf('\0');
    const QByteArray narrow = zero < 0 ? bytes : bytes.left(zero);
    QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    const QString text = codec ? codec->toUnicode(narrow) : QString::fromLatin1(narrow);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    QJsonValue root;
    if (document.isObject())
        root = document.object();
    else if (document.isArray())
        root = document.array();
    location.latitude = Number(root, "latitude");
    location.longitude = Number(root, "longitude");
    location.altitude = Number(root, "altitude");
    const boost::optional<double> reported = Number(root, "accuracy");
    if (!reported) {
        location.accuracy = double(params.defaultNetworkAccuracy);
    } else {
        const QJsonValue referenceValue = location_reply_detail::Find(root, QStringLiteral("reference"));
        const QString reference = referenceValue.isString() ? referenceValue.toString() : QString();
        int lower = params.minAccuracyOther;
        if (reference == QLatin1String("gps"))
            lower = params.minAccuracyGps;
        else if (reference == QLatin1String("wifi"))
            lower = params.minAccuracyWifi;
        else if (reference == QLatin1String("gsm") || reference == QLatin1String("cell"))
            lower = params.minAccuracyCell;
        else if (reference == QLatin1String("ip") || reference == QLatin1String("geoip"))
            lower = params.minAccuracyIp;
        location.accuracy = std::min(std::max(*reported, double(lower)), double(params.maxNetworkAccuracy));
        location.verticalAccuracy = *reported;
    }
    ok = location.latitude && location.longitude;
    return location;
}

} // namespace Location

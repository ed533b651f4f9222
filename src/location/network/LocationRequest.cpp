/*
 * Builds the JSON body of a network location request and decides whether one is worth sending.
 * Build collects the GPS fix, the backend, the serving cell and the Wi-Fi list in turn, comparing
 * each radio part and the backend with what the previous calls stored and noting any change. An
 * empty byte array means that nothing is to be sent. SetBackend, ForgetRadio and Force alter the
 * remembered state that the next Build call compares against.
 */
#include "location/network/LocationRequest.h"

#include "System/ComponentBase.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace Location {
namespace location_request_detail {

// A real written with the given decimals, as the protocol's text had it.
double Decimals(double value, int decimals)
{
    // The value goes through text and back, so it is rounded to the given decimals: 12.34 with 1
    // decimal becomes "12.3" and then 12.3.
    return QString::number(value, 'f', decimals).toDouble();
}

QString Tr(const char* text)
{
    return QCoreApplication::translate("Location::CorvaleLocationService", text);
}

} // namespace location_request_detail

using location_request_detail::Decimals;

QMap<QString, QString> LocationRequestWriter::Backends()
{
    QMap<QString, QString> backends;
    backends.insert(QString(), location_request_detail::Tr("Default"));
    backends.insert(QStringLiteral("altergeo"), location_request_detail::Tr("AlterGeo"));
    backends.insert(QStringLiteral("geolocationapi"), location_request_detail::Tr("Google"));
    return backends;
}

bool LocationRequestWriter::SetBackend(const QString& backend)
{
    // The table's default entry has a null string as its key. Qt compares null and empty strings
    // as equal, so either one selects the default.
    const QString key = backend.isNull() ? QString() : backend;
    if (!Backends().contains(key))
        return false;
    backend_ = key;
    return true;
}

void LocationRequestWriter::ForgetRadio()
{
    // With the stored scene emptied, a cell or access point list found by the next Build differs
    // from it and counts as changed.
    lastCell_ = Mobility::CellData();
    lastWifi_.clear();
}

QByteArray LocationRequestWriter::Build(int kind, bool enabled, nvLocation::ILocationService* gps, bool replyValid)
{
    if (!enabled)
        return QByteArray();
    const LocationParams& params = GetLocationParams();
    QJsonObject body;
    body.insert(QStringLiteral("version"), 1);
    bool changed = false;

    // The GPS sample.
    bool sample = gps && gps->IsEnabled();
    nvLocation::Data::Location fix;
    if (sample) {
        fix = gps->GetLocation();
        // A fix less accurate than the limit is treated like no fix at all. IsValid comes first,
        // because accuracy is dereferenced right after it.
        sample = fix.IsValid() && *fix.accuracy <= params.teachMaxGpsAccuracy;
    }
    // Teaching needs a position to teach, so it ends here without one, while Locate goes on with
    // the radio data alone.
    if (!sample && kind == Teach)
        return QByteArray();
    // The distance is measured from the last fix put into a body, by either kind of request, so a
    // receiver at rest does not teach the same place repeatedly.
    if (sample && kind == Teach && fix.DistanceTo(lastGps_) < params.teachMinDistance)
        return QByteArray();
    if (sample) {
        QJsonObject location;
        location.insert(QStringLiteral("latitude"), Decimals(*fix.latitude, 15));
        location.insert(QStringLiteral("longitude"), Decimals(*fix.longitude, 15));
        location.insert(QStringLiteral("accuracy"), Decimals(*fix.accuracy, 1));
        if (fix.speed)
            location.insert(QStringLiteral("speed"), Decimals(*fix.speed, 1));
        if (fix.course)
            location.insert(QStringLiteral("direction"), Decimals(*fix.course, 1));
        body.insert(QStringLiteral("location"), location);
        lastGps_ = fix;
        // A usable fix counts as a change by itself, so a Locate request with one is sent even if
        // the radio scene is the same.
        changed = true;
    }

    if (backend_ != lastBackend_) {
        lastBackend_ = backend_;
        changed = true;
    }
    if (!backend_.isEmpty())
        body.insert(QStringLiteral("backend"), backend_);

    Mobility::CellData cell;
    auto cells = System::NVComponentBase::Resolve<System::IDataProvider<Mobility::CellData>>();
    if (!cells || !cells->GetData(cell)) {
        // Losing the cell is not marked as a change, but clearing the stored one makes its return
        // count as one.
        lastCell_ = Mobility::CellData();
    } else {
        if (!cell.Equal(lastCell_, false)) {
            lastCell_ = cell;
            changed = true;
        }
        QJsonObject tower;
        tower.insert(QStringLiteral("age"), 0);
        const struct {
            const char* key;
            std::int32_t value;
        } members[] = {{"cell_id", cell.cellId},
                       {"location_area_code", cell.locationAreaCode},
                       {"mobile_country_code", cell.mobileCountryCode},
                       {"mobile_network_code", cell.mobileNetworkCode},
                       {"signal_strength", cell.signalStrength},
                       {"timing_advance", cell.timingAdvance}};
        // Zero members are left out of the tower: a timingAdvance of 0 gives no "timing_advance"
        // key.
        for (const auto& m : members)
            if (m.value != 0)
                tower.insert(QString::fromLatin1(m.key), m.value);
        body.insert(QStringLiteral("cell_towers"), QJsonArray{tower});
    }

    Mobility::WifiDataList wifi;
    auto points = System::NVComponentBase::Resolve<System::IDataProvider<Mobility::WifiDataList>>();
    if (!points || !points->GetData(wifi) || wifi.empty()) {
        lastWifi_.clear();
    } else {
        if (!wifi.Equal(lastWifi_, false)) {
            lastWifi_ = wifi;
            changed = true;
        }
        QJsonArray towers;
        for (const Mobility::WifiData& w : wifi) {
            QJsonObject tower;
            tower.insert(QStringLiteral("age"), 0);
            tower.insert(QStringLiteral("mac_address"), w.MacAddressText(QLatin1Char('-')));
            tower.insert(QStringLiteral("signal_strength"), w.signalStrength);
            towers.append(tower);
        }
        body.insert(QStringLiteral("wifi_towers"), towers);
    }

    // An unchanged scene is asked about again while the last reply gave no position. A pending
    // Force survives this and the earlier empty returns, because it is cleared just before a body
    // is returned.
    if (!changed && !force_ && replyValid)
        return QByteArray();
    force_ = false;
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace Location

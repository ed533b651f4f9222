#pragma once
// The request of the network location protocol: a JSON document with the
// current GPS position (for teaching the server), the chosen backend, the
// serving cell tower and the visible Wi-Fi access points. It remembers what
// it sent, so that an unchanged radio scene is not asked about again.
#include "System/LocationInterfaces.h"
#include "location/device/DataProviders.h"
#include "location/gps/LocationProviders.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace Location {

class LocationRequestWriter {
public:
    enum Kind { Locate = 0, Teach = 1 };

    // Backend identifier -> display name ("" Default, "altergeo" AlterGeo,
    // "geolocationapi" Google).
    static QMap<QString, QString> Backends();
    // Takes a backend of the table; false (and no change) for another.
    bool SetBackend(const QString& backend);
    const QString& Backend() const { return backend_; }

    // The body of a request, or empty when nothing is to be sent. enabled:
    // the provider's permission; gps: the GPS provider or null; replyValid:
    // the provider's last reply gave a position.
    QByteArray Build(int kind, bool enabled, nvLocation::ILocationService* gps, bool replyValid);
    // The next request counts the cell and Wi-Fi as changed (start, a
    // request asked for afresh).
    void ForgetRadio();
    // The next request is sent even when nothing changed.
    void Force() { force_ = true; }

private:
    QString backend_;
    nvLocation::Data::Location lastGps_;
    Mobility::CellData lastCell_;
    Mobility::WifiDataList lastWifi_;
    QString lastBackend_;
    bool force_ = false;
};

} // namespace Location

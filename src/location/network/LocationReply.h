#pragma once
// The network location service's reply: a JSON document with "latitude",
// "longitude", "altitude", "accuracy" and the accuracy's "reference". The
// accuracy is bounded below by what the reference can give and above by
// the largest network accuracy.
#include "System/LocationInterfaces.h"

#include <QByteArray>

namespace Location {

// The reply's bytes up to the first zero byte, read as Windows-1251 text
// holding JSON. ok: latitude and longitude were both numbers.
nvLocation::Data::Location ParseLocationReply(const QByteArray& bytes, bool& ok);

} // namespace Location

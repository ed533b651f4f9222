#include "unicore/exception.h"

#include <QString>

namespace unicore {

exception::exception(const QString& message) : message_(message.toStdString()) {}

} // namespace unicore

/*
 * Converts the message to UTF-8 for the standard error's text.
 */
#include "unicore/exception.h"

#include <QString>

namespace unicore {

exception::exception(const QString& message) : std::runtime_error(message.toStdString()) {}

} // namespace unicore

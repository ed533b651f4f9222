#include "database/errors.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

namespace vstd {

const char* uexception::what() const noexcept
{
    try {
        const std::u16string text = message();
        if (text.empty()) {
            narrow_.clear();
        } else {
            const QString q = QString::fromUtf16(text.data(), int(text.size()));
            QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
            const QByteArray bytes = codec ? codec->fromUnicode(q) : q.toLatin1();
            narrow_.assign(bytes.constData(), std::size_t(bytes.size()));
        }
    } catch (...) {
        narrow_.clear();
    }
    return narrow_.c_str();
}

} // namespace vstd

namespace TarnData {

const char* const msg_read_beyond_eof = "read beyond EOF";
const char* const msg_unavailable_part = "unavailable part requested: ";
const char* const msg_crc_failed = "crc check failed";
const char* const msg_crc_canceled = "crc check canceled";
const char* const msg_integer_overflow = "integer overflow";
const char* const msg_invalid_compressed = "invalid compressed integral format";
const char* const msg_invalid_bounds = "invalid file view bounds";

void throw_read_beyond_eof() { throw std::runtime_error(msg_read_beyond_eof); }

void throw_unavailable_part(const std::string& name)
{
    throw std::runtime_error(std::string(msg_unavailable_part) + name);
}

void throw_data_corrupted() { throw vstd::umsgexception(u"data corrupted"); }

void throw_invalid_directory_size() { throw vstd::umsgexception(u"invalid directory size"); }

} // namespace TarnData

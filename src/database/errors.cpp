/*
 * Holds the error texts, the functions that throw them, and the conversion that lets a wide
 * message pass through the narrow what() of standard exceptions. Narrow texts are thrown as
 * std::runtime_error and wide ones as umsgexception, so a handler for std::exception catches both.
 */
#include "database/errors.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

namespace vstd {

// The text is converted anew at each call and kept in narrow_, so the returned pointer lasts until
// the next call or the end of the exception.
const char* uexception::what() const noexcept
{
    try {
        const std::u16string text = message();
        if (text.empty()) {
            narrow_.clear();
        } else {
            const QString q = QString::fromUtf16(text.data(), int(text.size()));
            QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
            // Without the codec the text still comes out, as Latin-1.
            const QByteArray bytes = codec ? codec->fromUnicode(q) : q.toLatin1();
            narrow_.assign(bytes.constData(), std::size_t(bytes.size()));
        }
    } catch (...) {
        // what() must not throw: a failure while building the text gives an empty string.
        narrow_.clear();
    }
    return narrow_.c_str();
}

} // namespace vstd

namespace TarnData {

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be local to its source file.
const char* const msg_file_empty = "File is empty or did not open";
const char* const msg_header_read_error = "File header read error";
const char* const msg_bad_signature = "Invalid file format (bad signature)";
// A format string: %u takes one unsigned argument.
const char* const msg_bad_file_size = "Invalid file format (bad file size: %u bytes)";
const char* const msg_file_too_short = "file is too short";
const char* const msg_unsupported_header = "unsupported header version";
// Ends in a space because the part's name is appended.
const char* const msg_unavailable_part = "unavailable part requested: ";
const char* const msg_crc_failed = "crc check failed";
const char* const msg_crc_canceled = "crc check canceled";
const char* const msg_aligned_data_absent = "aligneddata block is absent";
const char* const msg_no_address_table = "no address table";
const char16_t* const msg_data_corrupted = u"data corrupted";
const char16_t* const msg_invalid_directory_size = u"invalid directory size";

void throw_read_beyond_eof() { throw std::runtime_error(msg_read_beyond_eof); }

void throw_unavailable_part(const std::string& name)
{
    throw std::runtime_error(std::string(msg_unavailable_part) + name);
}

void throw_data_corrupted() { throw vstd::umsgexception(msg_data_corrupted); }

void throw_invalid_directory_size() { throw vstd::umsgexception(msg_invalid_directory_size); }

} // namespace TarnData

#pragma once
// Errors of the directory tables: the wide-text exception pair and the fixed
// messages of the container, readers and tables.
#include "unicore/read_errors.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace vstd {

// An exception whose text is wide; what() gives it in the system's
// multibyte code page (Windows-1251).
class uexception : public std::exception {
public:
    uexception() = default;
    uexception(const uexception& other) : narrow_(other.narrow_) {}
    uexception& operator=(const uexception& other)
    {
        narrow_ = other.narrow_;
        return *this;
    }
    ~uexception() override = default;
    const char* what() const noexcept override;
    virtual std::u16string message() const = 0;

private:
    mutable std::string narrow_;
};

class umsgexception : public uexception {
public:
    explicit umsgexception(std::u16string text) : text_(std::move(text)) {}
    umsgexception(const umsgexception&) = default;
    std::u16string message() const override { return text_; }

private:
    std::u16string text_;
};

} // namespace vstd

namespace TarnData {

// Exact message texts; those of the reading layer are unicore's own.
using unicore::msg_integer_overflow;
using unicore::msg_invalid_bounds;
using unicore::msg_invalid_compressed;
using unicore::msg_read_beyond_eof;
extern const char* const msg_file_empty;           // "File is empty or did not open"
extern const char* const msg_header_read_error;    // "File header read error"
extern const char* const msg_bad_signature;        // "Invalid file format (bad signature)"
extern const char* const msg_bad_file_size;        // "Invalid file format (bad file size: %u bytes)"
extern const char* const msg_file_too_short;       // "file is too short"
extern const char* const msg_unsupported_header;   // "unsupported header version"
extern const char* const msg_unavailable_part;     // "unavailable part requested: "
extern const char* const msg_crc_failed;           // "crc check failed"
extern const char* const msg_crc_canceled;         // "crc check canceled"
extern const char* const msg_aligned_data_absent;  // "aligneddata block is absent"
extern const char* const msg_no_address_table;     // "no address table"
extern const char16_t* const msg_data_corrupted;   // u"data corrupted"
extern const char16_t* const msg_invalid_directory_size; // u"invalid directory size"

[[noreturn]] void throw_read_beyond_eof();
[[noreturn]] void throw_unavailable_part(const std::string& name);
[[noreturn]] void throw_data_corrupted();
[[noreturn]] void throw_invalid_directory_size();

} // namespace TarnData

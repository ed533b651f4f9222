#pragma once
// Errors of the directory tables: the wide-text exception pair and the fixed
// messages of the container, readers and tables.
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

// Exact message texts.
extern const char* const msg_read_beyond_eof;      // "read beyond EOF"
extern const char* const msg_unavailable_part;     // "unavailable part requested: "
extern const char* const msg_crc_failed;           // "crc check failed"
extern const char* const msg_crc_canceled;         // "crc check canceled"
extern const char* const msg_integer_overflow;     // "integer overflow"
extern const char* const msg_invalid_compressed;   // "invalid compressed integral format"
extern const char* const msg_invalid_bounds;       // "invalid file view bounds"

[[noreturn]] void throw_read_beyond_eof();
[[noreturn]] void throw_unavailable_part(const std::string& name);
[[noreturn]] void throw_data_corrupted();
[[noreturn]] void throw_invalid_directory_size();

} // namespace TarnData

#pragma once
// The program's exception: a message text, thrown by the application layers
// and caught at every thread entry.
#include <exception>
#include <string>

class QString;

namespace unicore {

class exception : public std::exception {
public:
    exception() = default;
    explicit exception(std::string message) : message_(std::move(message)) {}
    explicit exception(const char* message) : message_(message ? message : "") {}
    explicit exception(const QString& message);

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

} // namespace unicore

#pragma once
// The program's exception: a message text, thrown by the application layers
// and caught at every thread entry. It is a std::runtime_error, so a caller
// that catches the standard errors and shows their text gets ours unchanged.
#include <stdexcept>
#include <string>

class QString;

namespace unicore {

class exception : public std::runtime_error {
public:
    exception() : std::runtime_error(std::string()) {}
    explicit exception(const std::string& message) : std::runtime_error(message) {}
    explicit exception(const char* message) : std::runtime_error(message ? message : "") {}
    explicit exception(const QString& message);

    std::string message() const { return what(); }
};

} // namespace unicore

/*
 * Defines the logging interface, an implementation that reports through events, and the severity
 * scale used for filtering. A message travels from an EngineLog function to the installed ILogger;
 * CLogger drops it when it is below the threshold and otherwise wraps it in an SEvent for its
 * receiver. The installed logger and the receiver are plain pointers, so their owners must keep
 * them alive while they are set.
 */
#pragma once
// The engine's logger and the free functions engine code logs through.
#include <cstdint>

#include "engine/foundation/reference_counted.h"
#include "engine/foundation/vxstring.h"

namespace vxe {

// The order matters, since filtering compares the numbers. As a threshold, none drops the other
// three levels.
enum class LogLevel : int32_t { information = 0, warning = 1, error = 2, none = 3 };

// Event handed to an event receiver; the engine's logger only makes log
// text events.
enum EventType : int32_t { EET_LOG_TEXT_EVENT = 4 };

struct SLogEvent {
    // Borrowed; a receiver that wants the text after OnEvent returns must copy it.
    const char* Text;
    LogLevel Level;
};

struct SEvent {
    int32_t EventType;
    SLogEvent LogEvent;
};

class IEventReceiver {
public:
    virtual ~IEventReceiver() = default;
    // True when the event was consumed.
    virtual bool OnEvent(const SEvent& event) = 0;
};

// Inherits virtually so that a class combining several such interfaces has a single
// IReferenceCounted base.
class ILogger : public virtual IReferenceCounted {
public:
    virtual LogLevel getLogLevel() const = 0;
    virtual void setLogLevel(LogLevel level) = 0;
    virtual void log(const char16_t* text, LogLevel level) = 0;
    virtual void log(const char16_t* text, const char16_t* hint, LogLevel level) = 0;
    virtual void log(const char* text, const char16_t* hint, LogLevel level) = 0;
    virtual void log(const char* text, const char* hint, LogLevel level) = 0;
    virtual void log(const char* text, LogLevel level) = 0;
};

class CLogger : public ILogger {
public:
    explicit CLogger(IEventReceiver* receiver);
    ~CLogger() override;

    LogLevel getLogLevel() const override { return level_; }
    void setLogLevel(LogLevel level) override { level_ = level; }
    void log(const char16_t* text, LogLevel level) override;
    void log(const char16_t* text, const char16_t* hint, LogLevel level) override;
    void log(const char* text, const char16_t* hint, LogLevel level) override;
    void log(const char* text, const char* hint, LogLevel level) override;
    void log(const char* text, LogLevel level) override;

    void setReceiver(IEventReceiver* receiver) { receiver_ = receiver; }
    IEventReceiver* getReceiver() const { return receiver_; }

private:
    // With level_ at warning (1), information (0) is dropped while warning and error (2) pass.
    bool passes(LogLevel level) const { return static_cast<int32_t>(level) >= static_cast<int32_t>(level_); }

    LogLevel level_ = LogLevel::information;
    // Neither grabbed nor dropped here, and may be null.
    IEventReceiver* receiver_;
};

namespace EngineLog {
// The process-wide logger; the pointer holds no reference of its own.
void setLogger(ILogger* logger);
// Null until a logger is set, and again after the installed CLogger is destroyed.
ILogger* getLogger();

// The write functions do nothing when no logger is installed, so callers need no check of their
// own.
void write(const char* text, LogLevel level);
void writeWide(const char16_t* text, LogLevel level);
void writeWithArgument(const char* text, const char* hint, LogLevel level);
void writeWithHint(const char* text, const stringw& hint, LogLevel level);
} // namespace EngineLog

} // namespace vxe

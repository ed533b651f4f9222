/*
 * Turns log calls into events for a receiver and holds the process-wide logger that the EngineLog
 * functions forward to. Overloads taking wide text or a hint convert or join their strings and
 * pass the result on until it reaches log(const char*, LogLevel), the one place that calls
 * OnEvent. Without a logger or a receiver a message goes nowhere.
 */
#include "engine/foundation/engine_log.h"

namespace vxe {

namespace {
ILogger*& installedLogger()
{
    static ILogger* logger = nullptr;
    return logger;
}
} // namespace

CLogger::CLogger(IEventReceiver* receiver) : receiver_(receiver) {}

CLogger::~CLogger()
{
    // Keeps EngineLog from calling a destroyed logger; a different logger installed in the
    // meantime stays.
    if (installedLogger() == this)
        installedLogger() = nullptr;
}

void CLogger::log(const char16_t* text, LogLevel level)
{
    // Tested before converting, so a filtered message costs no string; the overload called below
    // tests again.
    if (!passes(level))
        return;
    const stringc s(text);
    log(s.c_str(), level);
}

void CLogger::log(const char16_t* text, const char16_t* hint, LogLevel level)
{
    if (!passes(level))
        return;
    const stringc t(text);
    const stringc h(hint);
    log(t.c_str(), h.c_str(), level);
}

void CLogger::log(const char* text, const char16_t* hint, LogLevel level)
{
    if (!passes(level))
        return;
    const stringc h(hint);
    log(text, h.c_str(), level);
}

void CLogger::log(const char* text, const char* hint, LogLevel level)
{
    if (!passes(level))
        return;
    // "Cannot open" with the hint "a.png" becomes "Cannot open: a.png".
    stringc s(text);
    s.append(": ");
    s.append(hint);
    log(s.c_str(), level);
}

void CLogger::log(const char* text, LogLevel level)
{
    if (!passes(level))
        return;
    if (receiver_) {
        SEvent event;
        event.EventType = EET_LOG_TEXT_EVENT;
        // May point into a temporary stringc of another overload, which is gone once the call
        // returns.
        event.LogEvent.Text = text;
        event.LogEvent.Level = level;
        if (receiver_->OnEvent(event))
            return;
    }
    // Fallback output: unconsumed messages are discarded.
}

namespace EngineLog {

void setLogger(ILogger* logger) { installedLogger() = logger; }
ILogger* getLogger() { return installedLogger(); }

void write(const char* text, LogLevel level)
{
    if (ILogger* l = installedLogger())
        l->log(text, level);
}

void writeWide(const char16_t* text, LogLevel level)
{
    if (ILogger* l = installedLogger())
        l->log(text, level);
}

void writeWithArgument(const char* text, const char* hint, LogLevel level)
{
    if (ILogger* l = installedLogger())
        l->log(text, hint, level);
}

void writeWithHint(const char* text, const stringw& hint, LogLevel level)
{
    if (ILogger* l = installedLogger())
        l->log(text, hint.c_str(), level);
}

} // namespace EngineLog
} // namespace vxe

/*
 * Keeps log messages in memory so a test can check their text and level. The constructor points a
 * CLogger at this object and installs it, and each event that logger passes on is appended to the
 * lines in order of arrival.
 */
#pragma once
// Installs a logger whose receiver keeps every message, for the life of the object.
#include <string>
#include <vector>

#include "engine/foundation/engine_log.h"

namespace vxetest {

struct CapturedLine {
    std::string text;
    vxe::LogLevel level;
};

class LogCapture : public vxe::IEventReceiver {
public:
    explicit LogCapture(vxe::LogLevel minimum = vxe::LogLevel::information)
    {
        logger_ = new vxe::CLogger(this);
        logger_->setLogLevel(minimum);
        vxe::EngineLog::setLogger(logger_);
    }
    ~LogCapture() override
    {
        // Uninstalled before the drop, so EngineLog is not left holding a released logger. No
        // logger is installed afterwards, not even one that was there before.
        vxe::EngineLog::setLogger(nullptr);
        logger_->drop();
    }
    bool OnEvent(const vxe::SEvent& event) override
    {
        lastType = event.EventType;
        lines.push_back({event.LogEvent.Text, event.LogEvent.Level});
        return true;
    }
    bool contains(const std::string& text) const
    {
        for (const auto& l : lines)
            if (l.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<CapturedLine> lines;
    int lastType = 0;
    vxe::CLogger* logger_;
};

} // namespace vxetest

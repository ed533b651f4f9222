#pragma once
// The GPS byte stream: a line splitter, and the NMEA 0183 filter on top of it
// that checks each sentence and builds position records (RMC, GGA, GSA) and
// satellite lists (GSV) from them.
#include "System/LocationInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Cuts a byte stream into lines at CR and LF. The text before the first line
// end is dropped (a stream usually starts inside a line); consecutive line
// ends make no empty lines. A line longer than the limit is dropped whole.
class CStreamLineFilter {
public:
    // 0: no limit; a limit from 1 to 256 is raised to 256.
    explicit CStreamLineFilter(std::uint32_t maxLineLength = 0);
    virtual ~CStreamLineFilter();

    void Feed(const char* bytes, std::size_t count);

protected:
    virtual void OnLine(const std::string& line) = 0;

private:
    std::uint32_t maxLineLength_;
    std::string buffer_;
    bool skip_ = true;
};

namespace nvLocation {

class CGPSFilter : public CStreamLineFilter {
public:
    // NMEA sentences are at most 82 characters: lines are limited to 256
    // bytes, so a port that never ends a line cannot grow the buffer.
    enum : std::uint32_t { kLineLimit = 256 };

    CGPSFilter();
    ~CGPSFilter() override;

    // Set by the first line that passes the checksum test, never cleared.
    bool SentenceSeen() const { return sentenceSeen_; }

    // The checksum test alone: "$GP...*hh" with a matching checksum.
    static bool IsValidSentence(const std::string& line);

protected:
    void OnLine(const std::string& line) override;
    // A complete satellite cycle and how many of its satellites the fix uses.
    virtual void OnSatellites(const Data::SignalSources& satellites, int usedCount);
    // A complete position.
    virtual void OnLocation(const Data::Location& location);

private:
    void HandleLine(const std::string& line);
    void ParseRmc(std::string_view body);
    void ParseGga(std::string_view body);
    void ParseGsa(std::string_view body);
    void ParseGsv(std::string_view body);
    void Publish();
    void ClearRecord();

    bool sentenceSeen_ = false;
    std::int32_t satellitesInView_ = 0;
    bool satellitesComplete_ = false;
    bool position_ = false;
    Data::SignalSources pending_;
    Data::Location record_;
    std::vector<std::int32_t> used_;
};

} // namespace nvLocation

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

    // The checksum test alone: "$ttSSS...*hh" from a satellite-system
    // talker (GP, GN, GL, GA, GB, BD, GQ, GI) with a matching checksum.
    static bool IsValidSentence(const std::string& line);

protected:
    void OnLine(const std::string& line) override;
    // The satellites in view of one epoch (every system's cycle) and how
    // many of them the fix uses; -1 while the receiver has sent no used
    // list, which says nothing about use.
    virtual void OnSatellites(const Data::SignalSources& satellites, int usedCount);
    // How many satellites the fix uses, from the fix data, while the
    // receiver has not sent both satellite lists and used lists.
    virtual void OnSatellitesInUse(int count);
    // The status of each recommended-minimum sentence (true: a valid fix)
    // while the receiver has sent neither a used list nor a count of
    // satellites in use: then nothing else tells whether its fixes hold.
    virtual void OnFixStatus(bool valid);
    // A complete position.
    virtual void OnLocation(const Data::Location& location);

private:
    enum class Kind : std::uint8_t { None, Rmc, Gga, Gsa, Gsv, Other };

    // One satellite of a cycle, with the system its talker names (0: not
    // known, as for the combined talker).
    struct Satellite {
        Data::SignalSource source;
        std::int32_t number; // -1: not named
        std::uint16_t talker;
        std::uint8_t system;
    };
    // A satellite cycle under way or complete: one talker's run of
    // messages, for one signal or (numbered as one run) for several.
    struct Cycle {
        std::uint16_t talker = 0;
        std::int32_t signal = -1;     // of its first message; -1: none
        std::int32_t lastSignal = -1; // of the message before the next one
        int messages = 0;
        int next = 0; // the message expected next
        int inView = 0;
        bool signalChanged = false;
        bool shortMessage = false; // the last message had fewer than four
        std::vector<Satellite> satellites;
    };
    // A satellite the fix uses.
    struct Used {
        std::uint8_t system;
        std::int32_t number;
    };

    void HandleLine(const std::string& line);
    void ParseRmc(std::uint16_t talker, std::string_view body);
    void ParseGga(std::string_view body);
    void ParseGsa(std::uint16_t talker, std::string_view body);
    void ParseGsv(std::uint16_t talker, std::string_view body);
    void CycleComplete(Cycle& cycle);
    void CloseEpoch();
    void PublishSatellites();
    void Publish();
    void ClearRecord();

    bool sentenceSeen_ = false;
    Kind last_ = Kind::None; // the sentence before the one under way
    bool position_ = false;
    Data::Location record_;
    // Since the last position: a GSA came; GGA's horizontal dilution and
    // the largest count of satellites in use it gave.
    bool gsaSinceFix_ = false;
    boost::optional<double> ggaDilution_;
    int ggaInUse_ = 0;
    // The talker and the time and date values of the last fix published
    // (-1: none).
    std::uint16_t fixTalker_ = 0;
    std::int64_t fixTime_ = -1;
    std::int64_t fixDate_ = -1;
    // The receiver has sent an RMC / a complete satellite cycle / a used
    // list / a count of satellites in use / a dilution of precision.
    bool rmcSeen_ = false;
    bool cyclesSeen_ = false;
    bool usedSeen_ = false;
    bool ggaCountSeen_ = false;
    bool dilutionSeen_ = false;
    // Cycles under way, one per talker and signal.
    std::vector<Cycle> cycles_;
    // The epoch's complete cycles: it is open while satellite messages
    // follow each other; the talkers and signals of the last closed epoch
    // tell when the next one has them all.
    std::vector<Cycle> epoch_;
    bool epochOpen_ = false;
    bool epochUnpublished_ = false;
    std::vector<std::pair<std::uint16_t, std::int32_t>> lastEpochKeys_;
    // The epoch's used satellites: the GSAs that follow each other.
    std::vector<Used> used_;
};

} // namespace nvLocation

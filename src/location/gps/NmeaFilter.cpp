#include "location/gps/NmeaFilter.h"

#include "location/gps/GpsClock.h"

#include <algorithm>
#include <exception>

CStreamLineFilter::CStreamLineFilter(std::uint32_t maxLineLength)
    : maxLineLength_(maxLineLength != 0 && maxLineLength < 256 ? 256 : maxLineLength)
{
}

CStreamLineFilter::~CStreamLineFilter() = default;

void CStreamLineFilter::Feed(const char* bytes, std::size_t count)
{
    if (!bytes)
        return;
    const char* const end = bytes + count;
    for (const char* p = bytes;;) {
        // The bytes up to the next line end (or the end of the input) belong
        // to the line under way; a line that outgrows the limit is skipped
        // up to its end.
        const char* stop = p;
        while (stop != end && *stop != '\n' && *stop != '\r')
            ++stop;
        const std::size_t n = std::size_t(stop - p);
        if (!skip_ && maxLineLength_ != 0 && buffer_.size() + n > maxLineLength_)
            skip_ = true;
        if (stop == end) {
            if (!skip_)
                buffer_.append(p, n);
            return;
        }
        if (skip_) {
            buffer_.clear();
            skip_ = false;
        } else {
            buffer_.append(p, n);
            if (!buffer_.empty()) {
                // The buffer keeps its room for the next line, and is
                // empty again whatever the handler does.
                struct Emptied {
                    std::string& line;
                    ~Emptied() { line.clear(); }
                } emptied{buffer_};
                OnLine(buffer_);
            }
        }
        p = stop + 1;
    }
}

namespace nvLocation {
namespace nmea_filter_detail {

// The text of one sentence after its name, read field by field. A field
// ends at "," or at the end; reading past the end gives empty fields.
class FieldCursor {
public:
    explicit FieldCursor(std::string_view text) : text_(text) {}

    static std::size_t CountFields(std::string_view text)
    {
        return std::size_t(std::count(text.begin(), text.end(), ',')) + 1;
    }

    bool AtDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }

    // Up to k digits; stays in the field.
    std::int32_t Integer(int k, int* consumed = nullptr)
    {
        std::int32_t value = 0;
        int n = 0;
        while (n < k && AtDigit()) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++n;
        }
        if (consumed)
            *consumed = n;
        return value;
    }

    // Past the next ",".
    void NextField()
    {
        while (pos_ < text_.size() && text_[pos_] != ',')
            ++pos_;
        if (pos_ < text_.size())
            ++pos_;
    }

    void Skip(int fields)
    {
        for (int i = 0; i < fields; ++i)
            NextField();
    }

    // hhmmss or ddmmyy: valid when six digits came (a fraction is ignored).
    bool Triple(int& a, int& b, int& c)
    {
        bool valid = false;
        if (AtDigit()) {
            int n1 = 0, n2 = 0, n3 = 0;
            a = Integer(2, &n1);
            b = Integer(2, &n2);
            c = Integer(2, &n3);
            valid = n1 + n2 + n3 == 6;
        }
        NextField();
        return valid;
    }

    // d degree digits, two minute digits, then a minute fraction; none for
    // an empty field (a receiver without a position sends no coordinates)
    // and for any field that is not digits with a decimal fraction or
    // without ("-", ".", a blank, letters, a sign): such a field is no value
    // either, not a coordinate of 0.
    boost::optional<double> Coordinate(int degreeDigits)
    {
        if (!IsUnsignedDecimal(Peek())) {
            NextField();
            return boost::none;
        }
        const double degrees = Integer(degreeDigits);
        double minutes = Integer(2);
        Fraction(minutes);
        NextField();
        return minutes * 0.016666666666666666 + degrees;
    }

    // A decimal number with an optional leading "-".
    double Number()
    {
        bool negative = false;
        if (pos_ < text_.size() && text_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        double value = 0;
        for (int n = 0; n < 100 && AtDigit(); ++n)
            value = value * 10 + (text_[pos_++] - '0');
        Fraction(value);
        NextField();
        return negative ? -value : value;
    }

    // A decimal number, or none for an empty field.
    boost::optional<double> OptionalNumber()
    {
        if (AtFieldEnd()) {
            NextField();
            return boost::none;
        }
        return Number();
    }

    // The field under way, left unread.
    std::string_view Peek() const
    {
        const std::size_t from = std::min(pos_, text_.size());
        return text_.substr(from, std::min(text_.find(',', from), text_.size()) - from);
    }

    bool AtFieldEnd() const { return pos_ >= text_.size() || text_[pos_] == ','; }

    std::string_view Text()
    {
        const std::size_t end = std::min(text_.find(',', pos_), text_.size());
        const std::string_view field = text_.substr(std::min(pos_, text_.size()), end - std::min(pos_, end));
        NextField();
        return field;
    }

private:
    // One digit or more, then optionally "." and more digits.
    static bool IsUnsignedDecimal(std::string_view field)
    {
        const std::size_t point = field.find('.');
        const std::string_view whole = field.substr(0, point);
        const std::string_view fraction =
            point == std::string_view::npos ? std::string_view() : field.substr(point + 1);
        const auto digits = [](std::string_view text) {
            return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        return !whole.empty() && digits(whole) && digits(fraction);
    }

    void Fraction(double& value)
    {
        if (pos_ + 1 < text_.size() && text_[pos_] == '.' && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9') {
            ++pos_;
            double scale = 0.1;
            while (AtDigit()) {
                value += (text_[pos_++] - '0') * scale;
                scale *= 0.1;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Metres of horizontal or vertical accuracy from a dilution of precision.
double FromDilution(double dilution)
{
    const double factor = 1 + 0.95;
    return factor * dilution * 5.0;
}

// Receivers stop reporting above 1,000 knots; a larger speed is noise.
constexpr double kMaxKnots = 1000.0;
// Metres: from the deepest sea floor to the edge of space.
constexpr double kLowestAltitude = -11000.0;
constexpr double kHighestAltitude = 100000.0;
// The dilution fields carry at most two integer digits.
constexpr double kDilutionLimit = 100.0;

bool InRange(double value, double low, double high)
{
    return value >= low && value <= high; // false for NaN
}

// hhmmss with an optional fraction of a second, as milliseconds of the
// day (a fraction finer than a millisecond is cut); -1 when the field is
// no such time.
std::int64_t TimeOfDayMs(std::string_view field)
{
    const auto digit = [&field](std::size_t i) { return i < field.size() && field[i] >= '0' && field[i] <= '9'; };
    for (std::size_t i = 0; i < 6; ++i) {
        if (!digit(i))
            return -1;
    }
    const auto two = [&field](std::size_t i) { return (field[i] - '0') * 10 + (field[i + 1] - '0'); };
    std::int64_t ms = ((std::int64_t(two(0)) * 60 + two(2)) * 60 + two(4)) * 1000;
    if (field.size() > 6 && field[6] == '.') {
        std::int64_t scale = 100;
        for (std::size_t i = 7; digit(i) && scale > 0; ++i, scale /= 10)
            ms += (field[i] - '0') * scale;
    }
    return ms;
}

// Receivers that say nothing of their precision (no GSA, no GGA dilution):
// a valid fix of theirs is taken as this many metres accurate.
constexpr double kAccuracyWithoutDilution = 100.0;

// A number as decimal digits without leading zeros.
std::u16string DecimalText(std::int32_t number)
{
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

// The two letters of a talker as one word.
constexpr std::uint16_t Talker(char a, char b)
{
    return std::uint16_t((std::uint8_t(a) << 8) | std::uint8_t(b));
}

// Satellite systems as receivers number them in the used lists.
enum SatelliteSystem : std::uint8_t { Unknown = 0, Gps = 1, Glonass = 2, Galileo = 3, Beidou = 4, Qzss = 5, Navic = 6 };

// The system of a satellite-system talker: the combined talker GN names
// none. -1: not a satellite-system talker (an instrument, say).
int TalkerSystem(std::uint16_t talker)
{
    switch (talker) {
    case Talker('G', 'P'):
        return Gps;
    case Talker('G', 'L'):
        return Glonass;
    case Talker('G', 'A'):
        return Galileo;
    case Talker('G', 'B'):
    case Talker('B', 'D'):
        return Beidou;
    case Talker('G', 'Q'):
        return Qzss;
    case Talker('G', 'I'):
        return Navic;
    case Talker('G', 'N'):
        return Unknown;
    default:
        return -1;
    }
}

// A used satellite of a system matches a satellite in view of the same
// system with the same number; where either system is not known, the
// number alone decides.
bool SameSystem(std::uint8_t a, std::uint8_t b)
{
    return a == b || a == Unknown || b == Unknown;
}

} // namespace nmea_filter_detail

using nmea_filter_detail::FieldCursor;

CGPSFilter::CGPSFilter() : CStreamLineFilter(kLineLimit)
{
    ClearRecord();
}

CGPSFilter::~CGPSFilter() = default;

void CGPSFilter::ClearRecord()
{
    record_.Reset();
    record_.accuracy = 0.0;
    record_.verticalAccuracy = 0.0;
}

bool CGPSFilter::IsValidSentence(const std::string& line)
{
    const std::size_t n = line.size();
    if (n < 8 || line[0] != '$' || nmea_filter_detail::TalkerSystem(nmea_filter_detail::Talker(line[1], line[2])) < 0 ||
        line[n - 3] != '*')
        return false;
    const int high = nmea_filter_detail::HexValue(line[n - 2]);
    const int low = nmea_filter_detail::HexValue(line[n - 1]);
    if (high < 0 || low < 0)
        return false;
    unsigned char sum = 0;
    for (std::size_t i = 1; i < n - 3; ++i)
        sum ^= static_cast<unsigned char>(line[i]);
    return sum == high * 16 + low;
}

void CGPSFilter::OnLine(const std::string& line)
{
    try {
        HandleLine(line);
    } catch (const std::exception&) {
        // A sentence that cannot be handled is dropped; the next line is read.
    }
}

void CGPSFilter::HandleLine(const std::string& line)
{
    if (!IsValidSentence(line))
        return;
    sentenceSeen_ = true;
    const std::size_t n = line.size();
    const std::uint16_t talker = nmea_filter_detail::Talker(line[1], line[2]);
    Kind kind = Kind::Other;
    std::string_view body;
    if (n >= 10 && line[6] == ',') {
        const std::string_view name = std::string_view(line).substr(3, 4);
        body = std::string_view(line).substr(7, n - 3 - 7);
        if (name == "RMC,")
            kind = Kind::Rmc;
        else if (name == "GGA,")
            kind = Kind::Gga;
        else if (name == "GSV,")
            kind = Kind::Gsv;
        else if (name == "GSA,")
            kind = Kind::Gsa;
    }
    // Any other sentence ends the run of satellite messages of an epoch.
    if (kind != Kind::Gsv)
        CloseEpoch();
    switch (kind) {
    case Kind::Rmc:
        ParseRmc(talker, body);
        break;
    case Kind::Gga:
        ParseGga(body);
        break;
    case Kind::Gsa:
        ParseGsa(talker, body);
        break;
    case Kind::Gsv:
        ParseGsv(talker, body);
        break;
    default:
        break;
    }
    last_ = kind;
    Publish();
}

void CGPSFilter::ParseRmc(std::uint16_t talker, std::string_view body)
{
    if (FieldCursor::CountFields(body) < 11)
        return;
    FieldCursor f(body);
    int hour = 0, minute = 0, second = 0;
    const std::string_view timeField = f.Peek();
    const bool timeValid = f.Triple(hour, minute, second);
    const std::string_view status = f.Text();
    // A value outside its range leaves its member unset, as an empty field
    // does; without latitude and longitude the record is no valid position.
    using nmea_filter_detail::InRange;
    const auto coordinate = [&f](int degreeDigits, std::string_view negative, double limit) {
        boost::optional<double> value = f.Coordinate(degreeDigits);
        if (f.Text() == negative && value)
            value = -*value;
        return value && InRange(*value, -limit, limit) ? value : boost::none;
    };
    const boost::optional<double> latitude = coordinate(2, "S", 90.0);
    const boost::optional<double> longitude = coordinate(3, "W", 180.0);
    // An empty field is no value: a receiver standing still sends no course.
    const boost::optional<double> knots = f.OptionalNumber();
    const boost::optional<double> course = f.OptionalNumber();
    int day = 0, month = 0, year = 0;
    bool dateValid = false;
    if (timeValid) {
        dateValid = f.Triple(day, month, year);
        // Two-digit years: 80 to 99 are 1980 to 1999, the rest 2000 to 2079.
        year += year < 80 ? 2000 : 1900;
    }
    // A receiver that tells neither how many satellites it uses nor which
    // (over a whole epoch: since its previous RMC): its fix status alone
    // tells whether its fixes hold. A status A without a position is no fix.
    const bool silentEpoch = rmcSeen_;
    rmcSeen_ = true;
    if (silentEpoch && !usedSeen_ && !ggaCountSeen_)
        OnFixStatus(status == "A" && latitude && longitude);
    if (status != "A")
        return;
    if (timeValid && dateValid) {
        // Receivers that send their combined fix under two talkers give the
        // same time and date twice: the second one is the same fix, however
        // each talker writes the seconds ("123519" and "123519.00").
        const std::int64_t time = nmea_filter_detail::TimeOfDayMs(timeField);
        const std::int64_t date = (std::int64_t(year) * 100 + month) * 100 + day;
        if (talker != fixTalker_ && time == fixTime_ && date == fixDate_)
            return;
        fixTime_ = time;
        fixDate_ = date;
    } else {
        fixTime_ = fixDate_ = -1;
    }
    fixTalker_ = talker;
    record_.course = course && InRange(*course, 0.0, 360.0) ? course : boost::optional<double>();
    record_.latitude = latitude;
    record_.longitude = longitude;
    record_.speed = knots && InRange(*knots, 0.0, nmea_filter_detail::kMaxKnots)
                        ? boost::optional<double>(*knots * 1.852)
                        : boost::optional<double>();
    if (timeValid && dateValid) {
        // The receiver's time is UTC: read as such, no hour of it is moved
        // or lost at the local clock's daylight-saving change, and no time
        // zone is looked up.
        // A leap second is shown as the last second of its minute; an hour,
        // minute or second past its range makes no time at all.
        const double variant = FieldsToVariant(year, month, day, hour, minute, second == 60 ? 59 : second);
        if (variant != 0)
            record_.time = variant;
    }
    // A receiver that sends no GSA (or not every second) gives the
    // accuracy through GGA's horizontal dilution.
    if (!gsaSinceFix_ && ggaDilution_)
        record_.accuracy = nmea_filter_detail::FromDilution(*ggaDilution_);
    else if (silentEpoch && !usedSeen_ && !dilutionSeen_)
        record_.accuracy = nmea_filter_detail::kAccuracyWithoutDilution;
    record_.receivedAt = LocalNowVariant();
    position_ = true;
}

void CGPSFilter::ParseGga(std::string_view body)
{
    if (FieldCursor::CountFields(body) < 7)
        return;
    FieldCursor f(body);
    f.Skip(6);
    // An empty count is not known, not none.
    int digits = 0;
    const int inUse = f.Integer(3, &digits);
    f.NextField();
    const boost::optional<double> dilution = f.OptionalNumber();
    const double altitude = f.Number();
    using nmea_filter_detail::InRange;
    record_.altitude = InRange(altitude, nmea_filter_detail::kLowestAltitude, nmea_filter_detail::kHighestAltitude)
                           ? boost::optional<double>(altitude)
                           : boost::none;
    ggaDilution_ = dilution && InRange(*dilution, 0.0, nmea_filter_detail::kDilutionLimit) &&
                           *dilution < nmea_filter_detail::kDilutionLimit
                       ? dilution
                       : boost::optional<double>();
    dilutionSeen_ = dilutionSeen_ || ggaDilution_;
    // Receivers that send a GGA per system (GPGGA, GLGGA) count the
    // satellites of each: the largest count of the run stands.
    if (last_ != Kind::Gga)
        ggaInUse_ = 0;
    if (digits == 0)
        return;
    ggaCountSeen_ = true;
    ggaInUse_ = std::max(ggaInUse_, inUse);
    if (!(cyclesSeen_ && usedSeen_))
        OnSatellitesInUse(ggaInUse_);
}

void CGPSFilter::ParseGsa(std::uint16_t talker, std::string_view body)
{
    const std::size_t fields = FieldCursor::CountFields(body);
    if (fields < 15)
        return;
    // One GSA per system: the GSAs that follow each other make one list.
    // A run that never ends cannot grow it past sixteen systems.
    if (last_ != Kind::Gsa || used_.size() >= 16 * 12)
        used_.clear();
    FieldCursor f(body);
    f.Skip(2);
    std::int32_t numbers[12];
    for (std::int32_t& number : numbers) {
        number = f.Integer(3);
        f.NextField();
    }
    f.Skip(1);
    using nmea_filter_detail::InRange;
    const double horizontal = f.Number();
    const double vertical = f.Number();
    // The combined talker names the system in a field of its own (NMEA 4.10).
    int system = nmea_filter_detail::TalkerSystem(talker);
    if (system == nmea_filter_detail::Unknown && fields >= 18) {
        const int id = f.Integer(2);
        if (id >= nmea_filter_detail::Gps && id <= nmea_filter_detail::Navic)
            system = id;
    }
    for (std::int32_t number : numbers) {
        if (number > 0)
            used_.push_back({std::uint8_t(system), number});
    }
    const double limit = nmea_filter_detail::kDilutionLimit;
    record_.accuracy = InRange(horizontal, 0.0, limit) && horizontal < limit
                           ? boost::optional<double>(nmea_filter_detail::FromDilution(horizontal))
                           : boost::none;
    record_.verticalAccuracy = InRange(vertical, 0.0, limit) && vertical < limit
                                   ? boost::optional<double>(nmea_filter_detail::FromDilution(vertical))
                                   : boost::none;
    gsaSinceFix_ = true;
    usedSeen_ = true;
    dilutionSeen_ = true;
}

void CGPSFilter::ParseGsv(std::uint16_t talker, std::string_view body)
{
    // Three fields, four per satellite block, and NMEA 4.10's signal field;
    // a receiver that sees none may send the three fields alone.
    const std::size_t fields = FieldCursor::CountFields(body);
    if (fields < 3)
        return;
    const std::size_t blocks = (fields - 3) / 4;
    const bool hasSignal = (fields - 3) % 4 == 1;
    if ((fields - 3) % 4 > 1 || blocks > 4)
        return;
    FieldCursor f(body);
    const int messages = f.Integer(1);
    f.NextField();
    const int message = f.Integer(1);
    f.NextField();
    const int inView = f.Integer(2);
    f.NextField();
    if (messages < 1 || message < 1 || message > messages)
        return;
    std::vector<Satellite> satellites;
    const int system = nmea_filter_detail::TalkerSystem(talker);
    bool padding = false;
    for (std::size_t b = 0; b < blocks; ++b) {
        const bool unnamed = f.AtFieldEnd();
        const std::int32_t number = f.Integer(3);
        f.NextField();
        bool empty = unnamed && f.AtFieldEnd();
        const int elevation = f.Integer(2);
        f.NextField();
        empty = empty && f.AtFieldEnd();
        const int azimuth = f.Integer(3);
        f.NextField();
        empty = empty && f.AtFieldEnd();
        const int snr = f.Integer(2);
        f.NextField();
        // Empty blocks pad the last message; nothing real follows them.
        if (empty) {
            padding = true;
            continue;
        }
        if (padding)
            return;
        Satellite satellite{Data::SignalSource(), unnamed ? -1 : number, talker, std::uint8_t(system)};
        Data::SignalSource& source = satellite.source;
        source.id = unnamed ? std::u16string() : nmea_filter_detail::DecimalText(number);
        source.kind = 0;
        if (elevation <= 90)
            source.elevation = elevation;
        if (azimuth < 360)
            source.azimuth = azimuth;
        source.snr = snr;
        source.used = false;
        satellites.push_back(std::move(satellite));
    }
    std::int32_t signal = -1;
    if (hasSignal) {
        const std::string_view field = f.Peek();
        if (field.size() == 1 && nmea_filter_detail::HexValue(field[0]) >= 0)
            signal = nmea_filter_detail::HexValue(field[0]);
    }
    // A message carries four satellites, fewer only where its run or (in a
    // run numbered over several signals) its signal ends, whether it names
    // its signal or not: the next message of the run then brings another
    // signal, or the run is broken. The one message of a receiver that sees
    // none carries none.
    const bool last = message == messages;
    const std::size_t count = satellites.size();
    if (count == 0 && !(messages == 1 && inView == 0))
        return;

    const auto continues = [&](const Cycle& c) {
        return c.talker == talker && c.messages == messages && c.next == message;
    };
    auto cycle = std::find_if(cycles_.begin(), cycles_.end(),
                              [&](const Cycle& c) { return c.talker == talker && c.signal == signal; });
    if (message == 1) {
        if (cycle == cycles_.end()) {
            cycles_.emplace_back();
            cycle = cycles_.end() - 1;
            cycle->talker = talker;
            cycle->signal = signal;
        }
        cycle->messages = messages;
        cycle->inView = inView;
        cycle->signalChanged = false;
        cycle->satellites.clear();
    } else {
        // The run of this signal, or a run of the talker whose signal
        // changes here.
        if (cycle == cycles_.end() || !continues(*cycle) || cycle->lastSignal != signal)
            cycle = std::find_if(cycles_.begin(), cycles_.end(),
                                 [&](const Cycle& c) { return continues(c) && c.lastSignal != signal; });
        const bool broken =
            cycle == cycles_.end() || cycle->inView != inView || (cycle->shortMessage && cycle->lastSignal == signal);
        if (broken) {
            // A cycle whose start was not seen, or that lost a message, is
            // never published.
            cycles_.erase(std::remove_if(cycles_.begin(), cycles_.end(),
                                         [&](const Cycle& c) {
                                             return c.talker == talker
                                                    && (c.signal == signal || (continues(c) && c.lastSignal != signal));
                                         }),
                          cycles_.end());
            return;
        }
        cycle->signalChanged = cycle->signalChanged || cycle->lastSignal != signal;
    }
    cycle->next = message + 1;
    cycle->lastSignal = signal;
    cycle->shortMessage = count < 4;
    for (Satellite& satellite : satellites)
        cycle->satellites.push_back(std::move(satellite));
    if (!last)
        return;
    Cycle complete = std::move(*cycle);
    cycles_.erase(cycle);
    // The run carries the satellites its count announced. Over several
    // signals the count is of the blocks or of the satellites.
    std::size_t distinct = complete.satellites.size();
    if (complete.signalChanged) {
        distinct = 0;
        for (std::size_t i = 0; i < complete.satellites.size(); ++i) {
            const Satellite& s = complete.satellites[i];
            distinct += std::none_of(complete.satellites.begin(), complete.satellites.begin() + std::ptrdiff_t(i),
                                     [&s](const Satellite& o) { return s.number >= 0 && o.number == s.number; });
        }
    }
    if (complete.satellites.size() != std::size_t(inView) && distinct != std::size_t(inView))
        return;
    CycleComplete(complete);
}

void CGPSFilter::CycleComplete(Cycle& cycle)
{
    const auto sameKey = [&cycle](const Cycle& c) { return c.talker == cycle.talker && c.signal == cycle.signal; };
    // A talker's second cycle begins the next epoch.
    if (epochOpen_ && std::any_of(epoch_.begin(), epoch_.end(), sameKey))
        CloseEpoch();
    if (!epochOpen_) {
        epoch_.clear();
        epochOpen_ = true;
    }
    epoch_.push_back(std::move(cycle));
    epochUnpublished_ = true;
    cyclesSeen_ = true;
    // Once the epoch has every cycle the last one had, it is published at
    // once (and again for each further cycle); else when its run ends.
    const bool hasAll =
        std::all_of(lastEpochKeys_.begin(), lastEpochKeys_.end(), [this](const std::pair<std::uint16_t, std::int32_t>& key) {
            return std::any_of(epoch_.begin(), epoch_.end(),
                               [&key](const Cycle& c) { return c.talker == key.first && c.signal == key.second; });
        });
    if (hasAll)
        PublishSatellites();
}

void CGPSFilter::CloseEpoch()
{
    if (!epochOpen_)
        return;
    if (epochUnpublished_)
        PublishSatellites();
    lastEpochKeys_.clear();
    for (const Cycle& c : epoch_)
        lastEpochKeys_.emplace_back(c.talker, c.signal);
    epochOpen_ = false;
}

void CGPSFilter::PublishSatellites()
{
    epochUnpublished_ = false;
    // The union of the epoch's cycles in the order they came; a satellite
    // that a talker lists again for another signal is listed once.
    std::vector<const Satellite*> all;
    for (const Cycle& cycle : epoch_) {
        for (const Satellite& satellite : cycle.satellites) {
            const bool again =
                satellite.number >= 0 && std::any_of(all.begin(), all.end(), [&satellite](const Satellite* other) {
                    return other->talker == satellite.talker && other->number == satellite.number;
                });
            if (!again)
                all.push_back(&satellite);
        }
    }
    std::vector<Used> used = used_;
    int usedCount = 0;
    Data::SignalSources satellites;
    satellites.reserve(all.size());
    for (const Satellite* satellite : all) {
        satellites.push_back(satellite->source);
        for (auto it = used.begin(); it != used.end(); ++it) {
            if (it->number == satellite->number && nmea_filter_detail::SameSystem(it->system, satellite->system)) {
                satellites.back().used = true;
                ++usedCount;
                used.erase(it);
                break;
            }
        }
    }
    // Without a used list the epoch says nothing about use.
    OnSatellites(satellites, usedSeen_ ? usedCount : -1);
}

void CGPSFilter::Publish()
{
    if (position_) {
        position_ = false;
        const Data::Location published = record_;
        ClearRecord();
        gsaSinceFix_ = false;
        ggaDilution_ = boost::none;
        OnLocation(published);
    }
}

void CGPSFilter::OnSatellites(const Data::SignalSources&, int) {}

void CGPSFilter::OnSatellitesInUse(int) {}

void CGPSFilter::OnFixStatus(bool) {}

void CGPSFilter::OnLocation(const Data::Location&) {}

} // namespace nvLocation

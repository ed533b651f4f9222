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

    // d degree digits, two minute digits, then a minute fraction.
    double Coordinate(int degreeDigits)
    {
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

    std::string_view Text()
    {
        const std::size_t end = std::min(text_.find(',', pos_), text_.size());
        const std::string_view field = text_.substr(std::min(pos_, text_.size()), end - std::min(pos_, end));
        NextField();
        return field;
    }

private:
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

// A number as decimal digits without leading zeros.
std::u16string DecimalText(std::int32_t number)
{
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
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
    if (n < 8 || line.compare(0, 3, "$GP") != 0 || line[n - 3] != '*')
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
    if (n >= 10 && line[6] == ',') {
        const std::string_view name = std::string_view(line).substr(3, 4);
        const std::string_view body = std::string_view(line).substr(7, n - 3 - 7);
        if (name == "RMC,")
            ParseRmc(body);
        else if (name == "GGA,")
            ParseGga(body);
        else if (name == "GSV,")
            ParseGsv(body);
        else if (name == "GSA,")
            ParseGsa(body);
    }
    Publish();
}

void CGPSFilter::ParseRmc(std::string_view body)
{
    if (FieldCursor::CountFields(body) < 11)
        return;
    FieldCursor f(body);
    int hour = 0, minute = 0, second = 0;
    const bool timeValid = f.Triple(hour, minute, second);
    const std::string_view status = f.Text();
    double latitude = f.Coordinate(2);
    if (f.Text() == "S")
        latitude = -latitude;
    double longitude = f.Coordinate(3);
    if (f.Text() == "W")
        longitude = -longitude;
    const double knots = f.Number();
    const double course = f.Number();
    int day = 0, month = 0, year = 0;
    bool dateValid = false;
    if (timeValid) {
        dateValid = f.Triple(day, month, year);
        // Two-digit years: 80 to 99 are 1980 to 1999, the rest 2000 to 2079.
        year += year < 80 ? 2000 : 1900;
    }
    if (status != "A")
        return;
    // A value outside its range leaves its member unset; without latitude
    // and longitude the record is no valid position.
    using nmea_filter_detail::InRange;
    record_.course = InRange(course, 0.0, 360.0) ? boost::optional<double>(course) : boost::none;
    record_.latitude = InRange(latitude, -90.0, 90.0) ? boost::optional<double>(latitude) : boost::none;
    record_.longitude = InRange(longitude, -180.0, 180.0) ? boost::optional<double>(longitude) : boost::none;
    record_.speed = InRange(knots, 0.0, nmea_filter_detail::kMaxKnots) ? boost::optional<double>(knots * 1.852)
                                                                        : boost::none;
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
    record_.receivedAt = LocalNowVariant();
    position_ = true;
}

void CGPSFilter::ParseGga(std::string_view body)
{
    if (FieldCursor::CountFields(body) < 7)
        return;
    FieldCursor f(body);
    f.Skip(8);
    const double altitude = f.Number();
    record_.altitude = nmea_filter_detail::InRange(altitude, nmea_filter_detail::kLowestAltitude,
                                                   nmea_filter_detail::kHighestAltitude)
                           ? boost::optional<double>(altitude)
                           : boost::none;
}

void CGPSFilter::ParseGsa(std::string_view body)
{
    if (FieldCursor::CountFields(body) < 15)
        return;
    FieldCursor f(body);
    f.Skip(2);
    used_.clear();
    for (int i = 0; i < 12; ++i) {
        const std::int32_t number = f.Integer(2);
        f.NextField();
        if (number > 0)
            used_.push_back(number);
    }
    f.Skip(1);
    using nmea_filter_detail::InRange;
    const double horizontal = f.Number();
    const double vertical = f.Number();
    const double limit = nmea_filter_detail::kDilutionLimit;
    record_.accuracy = InRange(horizontal, 0.0, limit) && horizontal < limit
                           ? boost::optional<double>(nmea_filter_detail::FromDilution(horizontal))
                           : boost::none;
    record_.verticalAccuracy = InRange(vertical, 0.0, limit) && vertical < limit
                                   ? boost::optional<double>(nmea_filter_detail::FromDilution(vertical))
                                   : boost::none;
}

void CGPSFilter::ParseGsv(std::string_view body)
{
    const std::size_t fields = FieldCursor::CountFields(body);
    if (fields < 4)
        return;
    FieldCursor f(body);
    const int messages = f.Integer(1);
    f.NextField();
    const int message = f.Integer(1);
    f.NextField();
    satellitesInView_ = f.Integer(2);
    f.NextField();
    // A new cycle starts afresh: what a broken earlier cycle left is dropped.
    if (message == 1)
        pending_.clear();
    int count = 4;
    const bool last = message == messages;
    if (last && satellitesInView_ % 4 != 0)
        count = satellitesInView_ % 4;
    if (fields != std::size_t(3 + 4 * count))
        return;
    // A cycle of n messages announces at most 4 n satellites: a stream that
    // never starts a cycle again cannot grow the pending list past that.
    if (pending_.size() + std::size_t(count) > std::size_t(4 * messages)) {
        pending_.clear();
        return;
    }
    for (int i = 0; i < count; ++i) {
        Data::SignalSource satellite;
        const std::int32_t number = f.Integer(2);
        f.NextField();
        satellite.id = nmea_filter_detail::DecimalText(number);
        satellite.kind = 0;
        const int elevation = f.Integer(2);
        f.NextField();
        const int azimuth = f.Integer(3);
        f.NextField();
        if (elevation <= 90)
            satellite.elevation = elevation;
        if (azimuth < 360)
            satellite.azimuth = azimuth;
        satellite.snr = f.Integer(2);
        f.NextField();
        satellite.used = false;
        pending_.push_back(satellite);
    }
    if (last)
        satellitesComplete_ = true;
}

void CGPSFilter::Publish()
{
    if (satellitesComplete_) {
        std::vector<std::int32_t> used = used_;
        int usedCount = 0;
        for (Data::SignalSource& satellite : pending_) {
            for (auto it = used.begin(); it != used.end(); ++it) {
                if (nmea_filter_detail::DecimalText(*it) == satellite.id) {
                    satellite.used = true;
                    ++usedCount;
                    used.erase(it);
                    break;
                }
            }
        }
        Data::SignalSources satellites;
        satellites.swap(pending_);
        satellitesComplete_ = false;
        OnSatellites(satellites, usedCount);
    }
    if (position_) {
        position_ = false;
        const Data::Location published = record_;
        ClearRecord();
        OnLocation(published);
    }
}

void CGPSFilter::OnSatellites(const Data::SignalSources&, int) {}

void CGPSFilter::OnLocation(const Data::Location&) {}

} // namespace nvLocation

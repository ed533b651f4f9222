// Phone numbers: the normal form, the layout along a template, and the
// rewriting of a number's beginning before it is dialled.
#include "database/phone_number.h"

#include <QString>

#include <gtest/gtest.h>

using namespace TarnData;

TEST(PhoneNumber, NormalFormAndTemplate)
{
    struct row {
        const char16_t* phone;
        const char16_t* format;
        const char16_t* normal;
        const char16_t* result;
    };
    const row rows[] = {
        {u"+1 (234) 123-45-67", u"000-00-00", u"+1 (234) 1234567", u"+1 (234) 123-45-67"},
        {u"1234567", u"000-00-00", u"1234567", u"123-45-67"},
        {u"0 (234) 123-45-67", u"000-00-00", u"(234) 1234567", u"(234) 123-45-67"},
        {u"1234567", u"00-00", u"1234567", u"12345-67"},
        {u"12345", u"000-00-00", u"12345", u"1-23-45"},
        {u"+1 234 123-45-67", u"000-00-00", u"+1 2341234567", u"+1 234123-45-67"},
        {u"тел. нет", u"000-00-00", u"", u""},
        {u"", u"00", u"", u""},
        {u"+7 (4012) 55-12-34", u"", u"+7 (4012) 551234", u"+7 (4012) 551234"},
        // A '+' after the first digit is no leading plus.
        {u"8+7 123", u"000", u"87123", u"87123"},
        // No ')' after the digits of the area code: the digits only.
        {u"(495 123", u"000", u"495123", u"495123"},
        {u"+7(495)", u"000", u"+7 (495)", u"+7 (495)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(QString::fromStdU16String(r.phone).toUtf8().constData()));
        EXPECT_EQ(normalize_phone_number(r.phone), r.normal);
        EXPECT_EQ(format_phone_number(r.phone, r.format), r.result);
    }
}

TEST(PhoneNumber, DialledNumberRewriting)
{
    const std::vector<std::pair<std::u16string, std::u16string>> rules{
        {u"8", u"+7"}, {u"00", u"+"}, {u"9", u"+7 9"}, {u"7", u"(7)"}, {u"5", u""}};
    struct row {
        const char16_t* number;
        const char16_t* dialled;
    };
    const row rows[] = {
        {u"84012551234", u"+74012551234"},
        {u"0049301234", u"+49301234"},
        {u"4012551234", u"4012551234"},
        // Results that would hold anything but digits after a leading '+'
        // leave the number as it was.
        {u"9161234567", u"9161234567"},
        {u"7123", u"7123"},
        {u"5", u"5"},
        {u"8-4012", u"8-4012"},
        {u"00", u"00"}, // a lone '+' is no number
        {u"", u""},
    };
    for (const row& r : rows)
        EXPECT_EQ(rewrite_dialled_number(rules, r.number), r.dialled);
    EXPECT_EQ(rewrite_dialled_number({}, u"8123"), u"8123");
}

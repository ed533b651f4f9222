/*
 * Exercises the narrow and wide string classes: buffer growth, termination, conversion between
 * 8-bit and 16-bit text, searching and comparing. usedCount() includes the terminating zero, so a
 * two-character string reports 3. Wide results pass through u(), which lets gtest compare and
 * print them as std::u16string. The last test leaves strings and checks the reference-counting
 * base through Counted.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/vxstring.h"
#include "log_capture.h"

using vxe::stringc;
using vxe::stringw;

namespace {

std::u16string u(const stringw& s) { return std::u16string(s.c_str()); }

// Makes destruction observable: the destructor sets a bool owned by the test, which must therefore
// outlive the object.
class Counted : public vxe::IReferenceCounted {
public:
    explicit Counted(bool* destroyed) : destroyed_(destroyed) {}
    ~Counted() override { *destroyed_ = true; }
    bool* destroyed_;
};

} // namespace

TEST(EngineString, NewStringHoldsOneZero)
{
    stringc s;
    EXPECT_EQ(s.usedCount(), 1u);
    EXPECT_EQ(s.allocatedCount(), 1u);
    EXPECT_EQ(s[0], 0);
    stringw w;
    EXPECT_EQ(w.usedCount(), 1u);
    EXPECT_EQ(w.allocatedCount(), 1u);
}

TEST(EngineString, NullTextKeepsBuffer)
{
    stringc s("0123456789012345678901234567890123456789"); // 40 characters + terminator
    // The text and its terminator need 41 elements. After the cut to 40 there is no room for the
    // terminator, so validate() has to follow to put one back.
    s.resizeBuffer(40);
    s.validate();
    ASSERT_EQ(s.allocatedCount(), 40u);
    // A null pointer empties the text but keeps the 40-element buffer; the one used element is the
    // terminator.
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s.allocatedCount(), 40u);
    EXPECT_EQ(s.usedCount(), 1u);
    EXPECT_STREQ(s.c_str(), "");
}

TEST(EngineString, AssignmentAndAppendAllocateExactly)
{
    stringc s("xy");
    EXPECT_EQ(s.usedCount(), 3u);
    EXPECT_EQ(s.allocatedCount(), 3u);
    // Growth is exact: 3 used elements plus 3 new characters make 6, because both texts share one
    // terminator.
    s.append("abc");
    EXPECT_STREQ(s.c_str(), "xyabc");
    EXPECT_EQ(s.usedCount(), 6u);
    EXPECT_EQ(s.allocatedCount(), 6u);

    stringw w(u"xy");
    w.append(stringw(u"abc"));
    EXPECT_EQ(u(w), u"xyabc");
    EXPECT_EQ(w.usedCount(), 6u);
    EXPECT_EQ(w.allocatedCount(), 6u);
    w.append(u'!');
    EXPECT_EQ(u(w), u"xyabc!");
    EXPECT_EQ(w.allocatedCount(), 7u);
    s.append(static_cast<const char*>(nullptr));
    EXPECT_STREQ(s.c_str(), "xyabc");
}

TEST(EngineString, AppendToItselfStaysTerminated)
{
    stringc s("ab");
    // Source and destination are the same buffer here, so growing must not lose the source. "ab"
    // doubled gives "abab"; its tail from index 1, "bab", then gives "ababbab".
    s.append(s);
    EXPECT_STREQ(s.c_str(), "abab");
    s.append(s.c_str() + 1);
    EXPECT_STREQ(s.c_str(), "ababbab");
    EXPECT_EQ(s.size(), 7u);
}

TEST(EngineString, WidthConversion)
{
    // A byte that is not part of a UTF-8 sequence is widened with its sign.
    const char lone[] = {static_cast<char>(0xE9), 0};
    // 0xE9 would open a three-byte sequence, but the terminator follows it. As a signed byte it is
    // -23, which is 0xFFE9 in 16 bits.
    stringw w(lone);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], 0xFFE9);
    // The low byte comes back on narrowing.
    EXPECT_EQ(static_cast<uint8_t>(vxe::narrow(w)[0]), 0xE9);

    const char16_t wide[] = {0x0439, 0};
    // This constructor does not encode UTF-8; it keeps the low byte of each unit, so 0x0439
    // becomes 0x39.
    stringc n(wide);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0], 0x39);

    // UTF-8 text (a Cyrillic path) decodes to UTF-16.
    stringw path("/карты/Москва.zip");
    EXPECT_EQ(u(path), u"/карты/Москва.zip");
    // These four bytes are U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits 0x3D give
    // 0xD83D and lower ten bits 0x200 give 0xDE00.
    stringw astral("\xF0\x9F\x98\x80");
    ASSERT_EQ(astral.size(), 2u);
    EXPECT_EQ(astral[0], 0xD83D);
    EXPECT_EQ(astral[1], 0xDE00);
    // An overlong form and a cut sequence are not UTF-8.
    stringw bad("\xC0\xAF" "a\xD0");
    // Each undecodable byte becomes one unit, so four bytes give four units. The literal is split
    // before the a because \xAF would otherwise take it as another hex digit.
    ASSERT_EQ(bad.size(), 4u);
    EXPECT_EQ(bad[0], 0xFFC0);
    EXPECT_EQ(bad[1], 0xFFAF);
    EXPECT_EQ(bad[2], u'a');
    EXPECT_EQ(bad[3], 0xFFD0);
    // Overlong three- and four-byte forms fall back byte by byte; the
    // smallest proper forms decode.
    const struct {
        // E0 9F BF would mean 0x7FF, which fits two bytes, while E0 A0 80 is 0x800, the first
        // value that needs three. Likewise F0 8F BF BF would mean 0xFFFF, and F0 90 80 80 is
        // 0x10000.
        const char* text;
        std::u16string wide;
    } overlong[] = {
        {"\xE0\x9F\xBF", {0xFFE0, 0xFF9F, 0xFFBF}},
        {"\xE0\xA0\x80", {0x0800}},
        {"\xF0\x8F\xBF\xBF", {0xFFF0, 0xFF8F, 0xFFBF, 0xFFBF}},
        {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},
    };
    for (const auto& c : overlong)
        EXPECT_EQ(u(stringw(c.text)), c.wide) << c.text;
}

TEST(EngineString, Substring)
{
    stringw s(u"abcdef");
    // The count is cut to what is left: from index 2 of 6 characters, 100 becomes 4, plus the
    // terminator.
    stringw a = s.substring(2, 100);
    EXPECT_EQ(u(a), u"cdef");
    EXPECT_EQ(a.usedCount(), 5u);
    EXPECT_EQ(a.allocatedCount(), 5u);
    EXPECT_TRUE(s.substring(6, 1).empty());
    EXPECT_TRUE(s.substring(0, 0).empty());
    EXPECT_TRUE(s.substring(-1, 3).empty());
    EXPECT_EQ(u(s.substring(1, 2)), u"bc");
    stringc n("abcdef");
    EXPECT_STREQ(n.substring(4, 9).c_str(), "ef");
}

TEST(EngineString, IntegerText)
{
    struct Case {
        // INT32_MIN matters because its magnitude does not fit in int32_t, so plain negation would
        // overflow.
        int32_t value;
        const char* text;
    } cases[] = {{-45, "-45"}, {0, "0"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}, {7, "7"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(stringc(c.value).c_str(), c.text);
        EXPECT_EQ(vxe::narrow(stringw(c.value)), stringc(c.text));
    }
    stringw w(u"n=");
    w.appendInt(-12);
    // The explicit int32_t selects the number overload, which adds the digit 3 and not the
    // character with code 3.
    w.append(int32_t{3});
    EXPECT_EQ(u(w), u"n=-123");
}

TEST(EngineString, Comparisons)
{
    stringc a("abc");
    EXPECT_TRUE(a == "abc");
    EXPECT_FALSE(a == "ab");
    EXPECT_FALSE(a == "abcd");
    EXPECT_FALSE(a == static_cast<const char*>(nullptr));
    EXPECT_TRUE(a == stringc("abc"));
    EXPECT_FALSE(a == stringc("abd"));
    EXPECT_FALSE(a == stringc("ab"));

    stringw w(u"abcdef");
    EXPECT_TRUE(w.equalsn(stringw(u"abcxyz"), 3));
    EXPECT_FALSE(w.equalsn(stringw(u"abx"), 3));
    // A text that ends before the third character does not match a longer one, but two equal texts
    // shorter than the limit do.
    EXPECT_FALSE(w.equalsn(stringw(u"ab"), 3));
    EXPECT_TRUE(stringw(u"ab").equalsn(stringw(u"ab"), 5));

    stringw m(u"MiXeD");
    m.toLowerAscii();
    EXPECT_EQ(u(m), u"mixed");
}

TEST(EngineString, ValidateAfterDirectWrite)
{
    stringw s;
    s.resizeBuffer(8);
    s[0] = u'h';
    s[1] = u'i';
    s[2] = 0;
    // Writing through the index operator does not update the used count; validate() finds the
    // first zero, at index 2, and counts 3.
    s.validate();
    EXPECT_EQ(s.usedCount(), 3u);
    for (int i = 0; i < 8; ++i)
        s[i] = u'x';
    // With no zero in the 8 elements, validate() overwrites the last one, leaving 7 characters.
    s.validate();
    EXPECT_EQ(s.usedCount(), 8u);
    EXPECT_EQ(s[7], 0);
}

TEST(EngineString, FindLastAndExtensions)
{
    stringw s(u"a/b.c/d.txt");
    EXPECT_EQ(s.findLast(u'.'), 7);
    // The second argument is where the backward search starts: from 6 the dot at 7 is passed over
    // and the one at 3 is found. A start beyond the end is accepted.
    EXPECT_EQ(s.findLast(u'.', 6), 3);
    EXPECT_EQ(s.findLast(u'q'), -1);
    EXPECT_EQ(s.findLast(u'a', 100), 0);

    using vxe::vxl::matchFileExtension;
    // The result is the 1-based position of the matching extension, or 0 for none. ASCII case is
    // ignored, and just the part after the last dot counts.
    EXPECT_EQ(matchFileExtension(stringw(u"x.ZIP"), stringw(u"zip"), stringw(u"gz"), stringw(u"pk3")), 1);
    EXPECT_EQ(matchFileExtension(stringw(u"x.gz"), stringw(u"zip"), stringw(u"gz"), stringw(u"pk3")), 2);
    EXPECT_EQ(matchFileExtension(stringw(u"x.Pk3"), stringw(u"zip"), stringw(u"gz"), stringw(u"pk3")), 3);
    EXPECT_EQ(matchFileExtension(stringw(u"zip"), stringw(u"zip"), stringw(u"gz"), stringw(u"pk3")), 0);
    EXPECT_EQ(matchFileExtension(stringw(u"a.zip.bak"), stringw(u"zip"), stringw(u"gz"), stringw(u"pk3")), 0);
    EXPECT_EQ(matchFileExtension(stringw(u"a."), stringw(u"zip"), stringw(u""), stringw(u"pk3")), 2);
}

TEST(ReferenceCounted, DropDestroysAtZeroAndWarnsWhenStillReferenced)
{
    vxetest::LogCapture log;
    bool destroyed = false;
    auto* o = new Counted(&destroyed);
    EXPECT_EQ(o->getReferenceCount(), 1);
    o->grab();
    // drop() returns true when it destroyed the object. The count goes 1, 2, 1, 0, and o must not
    // be used after the second drop().
    EXPECT_FALSE(o->drop());
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(o->drop());
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(log.lines.empty());

    destroyed = false;
    auto* p = new Counted(&destroyed);
    p->grab();
    // A direct delete at count 2 bypasses drop(); the object still dies, and the base class logs
    // the message.
    delete p;
    EXPECT_TRUE(destroyed);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "Destruction of referenced object!");
    EXPECT_EQ(log.lines[0].level, vxe::LogLevel::information);
}

/*
 * Pins down how a version text is split into name, name qualifier, numbers and release qualifier,
 * how it is written back, and how versions compare. A text that cannot be split leaves the fields
 * empty, while one with unreadable numbers keeps its name and its original text. Comparison works
 * on the base text and the number values and leaves the release qualifier out.
 */
#include "core/Version.h"

#include <gtest/gtest.h>

using Core::Version;

TEST(Version, ParsesItsParts)
{
    const Version v("KeloMobile~darez-2.1");
    EXPECT_TRUE(v.IsValid());
    EXPECT_EQ(v.name, "KeloMobile");
    EXPECT_EQ(v.nameQualifier, "darez");
    EXPECT_EQ(v.numbers.values, (QList<int>{ 2, 1 }));
    EXPECT_TRUE(v.releaseQualifier.isEmpty());
    EXPECT_EQ(v.GetBaseText(), "KeloMobile~darez");
    EXPECT_EQ(v.ToString(), "KeloMobile~darez-2.1");

    const Version rc("A-1.2.3~rc1");
    EXPECT_TRUE(rc.IsValid());
    EXPECT_EQ(rc.releaseQualifier, "rc1");
    EXPECT_EQ(rc, Version("A-1.2.3"));
    EXPECT_EQ(rc.ToString(), "A-1.2.3~rc1");

    // The first "~" ends the name, so a later one before the dash belongs to the qualifier.
    const Version q("a~b~c-1~");
    EXPECT_EQ(q.nameQualifier, "b~c");
    EXPECT_EQ(q.ToString(), "a~b~c-1"); // an empty release qualifier is dropped
}

TEST(Version, InvalidTexts)
{
    // Each text has no dash, more than one, or nothing on one side of it, so no field is filled.
    for (const char* text : { "A-1.2-3", "A-1.-2", "A-", "-1", "", "A" }) {
        const Version v(text);
        EXPECT_FALSE(v.IsValid()) << text;
        EXPECT_EQ(v.ToString(), "-") << text;
        EXPECT_TRUE(v.name.isEmpty()) << text;
    }
    struct Case { const char* text; const char* form; };
    for (const Case& c : { Case{ "A-1.x", "A-1.x" }, Case{ "A-1..2", "A-1..2" }, Case{ "A-~rc1", "A-~rc1" },
                           Case{ "A-99999999999", "A-99999999999" } }) {
        const Version v(c.text);
        EXPECT_FALSE(v.IsValid()) << c.text;
        EXPECT_EQ(v.name, "A") << c.text;
        EXPECT_EQ(v.ToString(), c.form) << c.text;
    }
    // A part that does not read as a number is stored as -1, which makes the version invalid.
    EXPECT_EQ(Version("A-1.x").numbers.values, (QList<int>{ 1, -1 }));
    // A parse replaces every field.
    Version v("B~q-3~z");
    EXPECT_FALSE(v.Parse("broken"));
    EXPECT_TRUE(v.name.isEmpty());
    EXPECT_TRUE(v.nameQualifier.isEmpty());
    EXPECT_TRUE(v.releaseQualifier.isEmpty());
}

TEST(Version, Comparisons)
{
    // With equal leading parts the shorter list is less: 1.2 is not padded to 1.2.0.
    EXPECT_LT(Version("A-1.2"), Version("A-1.2.0"));
    EXPECT_NE(Version("A-1.2"), Version("A-1.2.0"));
    EXPECT_LT(Version("A-1.9"), Version("A-1.10"));
    EXPECT_FALSE(Version("A-1.10") < Version("A-1.9"));
    // Compared by value, 01 equals 1; the written form is kept for ToString.
    EXPECT_EQ(Version("A-01.2"), Version("A-1.2"));
    EXPECT_EQ(Version("A-01.2").ToString(), "A-01.2");
    EXPECT_LT(Version("A-9"), Version("B-1"));
    EXPECT_LT(Version("A-1"), Version("A~x-1"));
    EXPECT_NE(Version("A-1"), Version("A~x-1"));
    // No version is less than itself, or than one equal to it.
    for (const char* text : { "A-1", "A-1.2", "A-1.2.0", "A~x-1.2", "A-1.2~rc", "A-0" }) {
        const Version v(text);
        EXPECT_FALSE(v < v) << text;
        EXPECT_FALSE(v < Version(text)) << text;
        EXPECT_EQ(v, Version(text)) << text;
    }
    EXPECT_FALSE(Version("A-01.2") < Version("A-1.2"));
    EXPECT_FALSE(Version("A-1.2") < Version("A-01.2"));

    using N = Version::Numbers;
    EXPECT_TRUE(N("2.1") >= N("2.0"));
    EXPECT_TRUE(N("2.1") >= N("2.1"));
    EXPECT_FALSE(N("2.1") < N("2.1"));
    EXPECT_FALSE(N("2.1") > N("2.1"));
    EXPECT_FALSE(N("2.1") >= N("2.2"));
    EXPECT_TRUE(N("2.1") <= N("2.1.0"));
    EXPECT_TRUE(N("3") > N("2.9.9"));
    // Splitting an empty text gives one empty part, not none, hence a single -1.
    EXPECT_EQ(N("").values, (QList<int>{ -1 }));
    EXPECT_FALSE(N("").IsValid());
    EXPECT_EQ(N(" 7 ").values, (QList<int>{ 7 }));
    EXPECT_EQ(N("+7").values, (QList<int>{ 7 }));
    EXPECT_EQ(N("+7").ToString(), "+7");
}

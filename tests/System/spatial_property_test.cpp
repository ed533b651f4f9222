/*
 * Checks the rectangle object and the typed property list through their public calls. The
 * rectangle cases fix how centres and distances become whole numbers, up to the ends of the int
 * range. The property cases fix that a value answers to its name and exact type together, and
 * whose storage a read refers to. Each test builds its own objects and shares no state with the
 * others.
 */
#include "System/PropertyList.h"
#include "System/SpatialObject.h"

#include <QList>
#include <QString>
#include <gtest/gtest.h>

using namespace System;

TEST(SpatialObject, PointRectangleCentreAndDistance)
{
    SpatialObject o(SpatialPoint(10, 20));
    EXPECT_EQ(o.GetRect(), SpatialRect(10, 20, 10, 20));
    EXPECT_EQ(o.GetCenter(), SpatialPoint(10, 20));
    EXPECT_EQ(o.DistanceTo(SpatialPoint(13, 24)), 5);
}

TEST(SpatialObject, CentreRoundsTowardZero)
{
    // An odd sum loses its half toward zero: 0 and 3 give 1, while -3 and 0 give -1, where
    // rounding down would give -2.
    struct Case { SpatialRect r; SpatialPoint c; } cases[] = {
        {{0, 0, 3, 3}, {1, 1}},
        {{-3, -3, 0, 0}, {-1, -1}},
        {{-5000, 7, 5000, 8}, {0, 7}},
        // Large coordinates: the sum does not wrap.
        {{2000000000, -2000000000, 2100000000, -2100000000}, {2050000000, -2050000000}},
        {{kSpatialUnset, kSpatialUnset, kSpatialUnset, kSpatialUnset}, {kSpatialUnset, kSpatialUnset}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpatialObject(c.r).GetCenter(), c.c) << c.r.x1 << "," << c.r.y1;
}

TEST(SpatialObject, DistanceTruncatesAndSaturates)
{
    // sqrt(10^2 + 1^2)... choose 10.99: (11, 0) is 11; use sqrt(120.78) ~ 10.99
    SpatialObject o(SpatialPoint(0, 0));
    EXPECT_EQ(o.DistanceTo(SpatialPoint(10, 4)), 10);   // 10.77
    EXPECT_EQ(o.DistanceTo(SpatialPoint(7, 8)), 10);    // 10.63
    EXPECT_EQ(o.DistanceTo(SpatialPoint(-7, -8)), 10);
    // Each axis differs by 4294967294, more than an int holds, so the distance stops at the
    // largest int.
    SpatialObject far(SpatialPoint(-2147483647, -2147483647));
    EXPECT_EQ(far.DistanceTo(SpatialPoint(2147483647, 2147483647)), 2147483647);
}

TEST(SpatialObject, DefaultIsUnsetUntilSetRect)
{
    SpatialObject o;
    EXPECT_EQ(o.GetRect(), SpatialRect(kSpatialUnset, kSpatialUnset, kSpatialUnset, kSpatialUnset));
    o.SetRect(SpatialRect(1, 2, 3, 4));
    EXPECT_EQ(o.GetRect(), SpatialRect(1, 2, 3, 4));
    EXPECT_EQ(o.GetCenter(), SpatialPoint(2, 3));
}

TEST(PropertyList, TypedReadsAndFailures)
{
    PropertyList p;
    p.Set<int>("x", 5);
    EXPECT_TRUE(p.Has<int>("x"));
    EXPECT_FALSE(p.Has<QString>("x"));
    EXPECT_FALSE(p.Has<bool>("x"));
    EXPECT_EQ(p.Get<int>("x"), 5);
    EXPECT_TRUE(p.GetOr<bool>("x", true));
    try {
        p.Get<QString>("x");
        FAIL() << "no exception";
    } catch (const PropertyList::property_not_found& e) {
        const std::string text = e.what();
        // The type name differs between compilers, so the expected text takes it from typeid as
        // well.
        EXPECT_EQ(text, std::string("property \"x\" of type \"") + typeid(QString).name() + "\" not found");
    }
    // Replacing changes the type.
    p.Set<QString>("x", QStringLiteral("t"));
    EXPECT_FALSE(p.Has<int>("x"));
    EXPECT_EQ(p.Get<QString>("x"), QStringLiteral("t"));
    // Absent and empty names.
    EXPECT_FALSE(p.Has<int>("y"));
    EXPECT_EQ(p.GetOr<int>("y", 9), 9);
    EXPECT_THROW(p.Get<int>("y"), PropertyList::property_not_found);
    p.Set<bool>("", true);
    EXPECT_TRUE(p.Get<bool>(""));
}

TEST(PropertyList, ReferencesAndCopies)
{
    PropertyList p;
    p.Set<QList<int>>("l", QList<int>{1, 2});
    QList<int>& ref = p.Get<QList<int>>("l");
    // Get hands out the stored list itself, so the append shows in the next read.
    ref.append(3);
    EXPECT_EQ(p.Get<QList<int>>("l").size(), 3);
    PropertyList copy = p;
    copy.Get<QList<int>>("l").append(4);
    EXPECT_EQ(p.Get<QList<int>>("l").size(), 3);
    EXPECT_EQ(copy.Get<QList<int>>("l").size(), 4);
    const int def = 7;
    // The caller's own default comes back by reference, so it must outlive the use of the result.
    EXPECT_EQ(&p.GetOr<int>("none", def), &def);
}

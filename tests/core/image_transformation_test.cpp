// Skin picture resizing, compared pixel by pixel.
#include "core/ImageTransformation.h"
#include "core/Theme.h"

#include <QPainter>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace Core;

namespace {

// Red carries the column and green the row, each times 12, so a pixel's colour names its source
// position. At the default size 19 * 12 = 228 still fits a byte; in a wider picture the colours
// wrap round.
QImage Picture(int w = 20, int h = 20)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 12, y * 12, 100 + x + y));
    return img;
}

// The returned closure shares ownership of the theme, but holds the counter by address, so the
// counter must outlive it. Null switches counting off.
ThemeLookup LookupIn(const QSettings::SettingsMap& keys, int* calls = nullptr)
{
    ThemePtr theme(new Theme(keys));
    return [theme, calls](const QString& name) {
        if (calls)
            ++*calls;
        return ISettingEntryPtr(new ThemeIniEntry(theme, name));
    };
}

// Source index of a piece scaled without smoothing: the painter samples the
// source at the target pixel's centre, and a centre that falls exactly on
// the border of two source pixels takes the earlier one.
int Near(int d, int srcLen, int dstLen)
{
    // Subtracting 1 before the division lets a tie fall to the earlier pixel. With d = 3, 12
    // source and 42 target pixels the centre is 3.5 * 12 / 42 = 1 exactly: (7 * 12 - 1) / 84 = 0,
    // where 84 / 84 would give 1.
    return ((2 * d + 1) * srcLen - 1) / (2 * dstLen);
}

} // namespace

TEST(ImageTransformation, TileCopyRepeatsEdgesAndFillsTheCentre)
{
    QSettings::SettingsMap keys;
    keys["btn/algorithm"] = "Tile";
    keys["btn/type"] = "Copy";
    keys["btn/tileMargins"] = QVariant::fromValue(QMargins(4, 4, 4, 4));
    auto tile = boost::make_shared<ImageTileTransformationCore>(LookupIn(keys));
    auto stretch = boost::make_shared<ImageStretchTransformationCore>();
    // The algorithm's name comes from the theme and this callback finds the object behind it; an
    // empty pointer means an unknown name. It captures by reference, so tile and stretch must
    // outlive primary.
    ImagePrimaryTransformationCore primary(LookupIn(keys), [&](const QString& name) {
        return name == "Tile" ? System::IImageCustomTransformationAlgorithmPtr(tile)
                              : name == "Stretch" ? System::IImageCustomTransformationAlgorithmPtr(stretch)
                                                  : System::IImageCustomTransformationAlgorithmPtr();
    });

    const QImage src = Picture();
    QImage img = src;
    ImageTransformationInfo info;
    int flags = 0;
    primary.Transform(img, "btn", 50, 30, &flags, &info);
    // Copy mode fits whole tiles only and so returns less than was asked for: (50 - 8) / 12 gives
    // 3 columns and 8 + 3 * 12 = 44 pixels, (30 - 8) / 12 gives 1 row and 8 + 12 = 20.
    ASSERT_EQ(img.size(), QSize(44, 20));
    EXPECT_EQ(info.columns, 3);
    EXPECT_EQ(info.columnWidth, 12);
    EXPECT_EQ(info.rows, 1);
    EXPECT_EQ(info.rowHeight, 12);
    EXPECT_EQ(info.centreOriginX, 4);
    EXPECT_EQ(info.centreOriginY, 4);
    EXPECT_EQ(info.centreSize, QSize(36, 12));

    for (int Y = 0; Y < 20; ++Y) {
        for (int X = 0; X < 44; ++X) {
            // sy equals Y because a single row leaves the height as it was. Across, the right
            // margin starts at 40 and maps back by 44 - 20 = 24, while the columns between repeat
            // source columns 4 to 15.
            int sx, sy = Y;
            if (X < 4)
                sx = X;
            else if (X >= 40)
                sx = X - 24;
            else
                sx = 4 + (X - 4) % 12;
            QRgb expected = src.pixel(sx, sy);
            if (X >= 4 && X < 40 && Y >= 4 && Y < 16)
                expected = src.pixel(4, 4); // the centre is one solid colour
            ASSERT_EQ(img.pixel(X, Y), expected) << X << "," << Y;
        }
    }

    QPoint p;
    // MapPoint goes from source to target. A point past the centre moves by the centre's growth:
    // 12 to 12 down leaves 17 in place, 12 to 36 across carries 18 to 42.
    primary.MapPoint(p, "btn", src, QPoint(2, 17), QSize(44, 20));
    EXPECT_EQ(p, QPoint(2, 17 - 12 + 12));
    primary.MapPoint(p, "btn", src, QPoint(18, 2), QSize(44, 20));
    EXPECT_EQ(p, QPoint(18 - 12 + 36, 2));
}

TEST(ImageTransformation, TileStretchAndWholeStretch)
{
    QSettings::SettingsMap keys;
    keys["btn/algorithm"] = "Tile";
    keys["btn/type"] = "Stretch";
    keys["btn/tileMargins"] = QVariant::fromValue(QMargins(4, 4, 4, 4));
    ImageTileTransformationCore tile(LookupIn(keys));
    const QImage src = Picture();
    QImage img = src;
    ImageTransformationInfo info;
    tile.Transform(img, "btn", 50, 30, nullptr, &info);
    ASSERT_EQ(img.size(), QSize(50, 30));
    EXPECT_EQ(info.columns, 42);
    EXPECT_EQ(info.columnWidth, 1);
    EXPECT_EQ(info.rows, 22);
    EXPECT_EQ(info.centreSize, QSize(42, 22));
    for (int Y = 0; Y < 30; ++Y) {
        for (int X = 0; X < 50; ++X) {
            const int sx = X < 4 ? X : X >= 46 ? X - 30 : 4 + Near(X - 4, 12, 42);
            const int sy = Y < 4 ? Y : Y >= 26 ? Y - 10 : 4 + Near(Y - 4, 12, 22);
            // Dividing red and green by 12 turns a wrong colour back into the source column and
            // row that were sampled.
            ASSERT_EQ(img.pixel(X, Y), src.pixel(sx, sy)) << X << "," << Y << " got " << qRed(img.pixel(X, Y)) / 12 << "," << qGreen(img.pixel(X, Y)) / 12;
        }
    }

    ImageStretchTransformationCore stretch;
    img = src;
    stretch.Transform(img, "any", 50, 30, nullptr, &info);
    ASSERT_EQ(img.size(), QSize(50, 30));
    // For the whole-picture stretch centreSize holds the growth over the source: 50 - 20 and 30 -
    // 20.
    EXPECT_EQ(info.centreSize, QSize(30, 10));
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 50; ++X)
            ASSERT_EQ(img.pixel(X, Y), src.pixel(Near(X, 20, 50), Near(Y, 20, 30))) << X << "," << Y;
    QPoint p;
    stretch.MapPoint(p, "any", src, QPoint(3, 7), QSize(50, 30));
    // Scaled coordinates are cut, not rounded: 3 * 50 / 20 = 7.5 gives 7 and 7 * 30 / 20 = 10.5
    // gives 10.
    EXPECT_EQ(p, QPoint(7, 10));
}

TEST(ImageTransformation, ChoiceMarginsAndCaching)
{
    QSettings::SettingsMap keys;
    keys["wide/type"] = "Copy";
    // Left and right together take all 20 columns and leave no centre to repeat.
    keys["wide/tileMargins"] = QVariant::fromValue(QMargins(10, 0, 10, 0));
    keys["num/type"] = "1";
    keys["num/algorithm"] = "Tile";
    keys["odd/algorithm"] = "Unknown";
    int lookups = 0;
    auto tile = boost::make_shared<ImageTileTransformationCore>(LookupIn(keys));
    int algorithmLookups = 0;
    ImagePrimaryTransformationCore primary(LookupIn(keys, &lookups), [&](const QString& name) {
        ++algorithmLookups;
        return name == "Tile" ? System::IImageCustomTransformationAlgorithmPtr(tile)
                              : System::IImageCustomTransformationAlgorithmPtr();
    });

    // Margins that do not fit the picture are dropped.
    EXPECT_EQ(tile->Description("wide", Picture()).margins, QMargins());
    EXPECT_EQ(tile->Description("wide", Picture()).mode, 1);
    EXPECT_EQ(tile->Description("num", Picture()).mode, 1);

    // No "algorithm": untouched, unless bit 0x200 asks for the tile algorithm.
    QImage img = Picture();
    int flags = 0;
    primary.Transform(img, "wide", 30, 30, &flags, nullptr);
    EXPECT_EQ(img.size(), QSize(20, 20));
    flags = 0x200;
    primary.Transform(img, "wide", 45, 45, &flags, nullptr);
    EXPECT_EQ(img.size(), QSize(40, 40)); // zero margins: whole pictures of 20
    // An unknown algorithm name gives nothing and is asked again next time.
    img = Picture();
    // The 0x200 bit is still set: it stands in for a missing name and does not replace an unknown
    // one.
    primary.Transform(img, "odd", 30, 30, &flags, nullptr);
    EXPECT_EQ(img.size(), QSize(20, 20));
    const int before = algorithmLookups;
    primary.Transform(img, "odd", 30, 30, &flags, nullptr);
    EXPECT_EQ(algorithmLookups, before + 1);
    // A found algorithm is cached.
    primary.GetAlgorithm("num");
    const int cached = algorithmLookups;
    EXPECT_TRUE(primary.GetAlgorithm("num"));
    EXPECT_EQ(algorithmLookups, cached);
    // Width and height 0 leave the picture alone.
    img = Picture();
    primary.Transform(img, "num", 0, 0, &flags, nullptr);
    EXPECT_EQ(img.size(), QSize(20, 20));
    // MapPoint without an algorithm returns the point.
    QPoint p;
    primary.MapPoint(p, "none", img, QPoint(5, 6), QSize(40, 40));
    EXPECT_EQ(p, QPoint(5, 6));
}

TEST(ImageTransformation, TileEdgeCases)
{
    QSettings::SettingsMap keys;
    keys["b/type"] = "Copy";
    keys["b/tileMargins"] = QVariant::fromValue(QMargins(4, 4, 4, 4));
    ImageTileTransformationCore tile(LookupIn(keys));
    // A target smaller than the margins draws into l + r.
    ImageTransformationInfo info;
    // Draw gets a null painter here and only the figures are read. 5 - 8 is negative, and the
    // counts stop at 0.
    tile.Draw(nullptr, Picture(), "b", 5, 5, 0, &info);
    EXPECT_EQ(info.columns, 0);
    EXPECT_EQ(info.centreSize, QSize(0, 0));
    QImage img = Picture();
    tile.Transform(img, "b", 5, 5, nullptr, nullptr);
    EXPECT_EQ(img.size(), QSize(8, 8));

    // The description of a name is kept, with its first picture's size.
    QImage big = Picture(40, 40);
    // Measured afresh, a picture of 40 would have a centre of 40 - 8 = 32; the 12 comes from the
    // description kept when b was first used with a picture of 20.
    tile.Transform(big, "b", 60, 60, nullptr, &info);
    EXPECT_EQ(info.columnWidth, 12);

    // Pictures without pixels do not fail.
    QImage empty;
    tile.Transform(empty, "fresh", 10, 10, nullptr, &info);
    ImageStretchTransformationCore stretch;
    QPoint p;
    stretch.MapPoint(p, "x", QImage(), QPoint(1, 1), QSize(10, 10));
    EXPECT_EQ(p, QPoint(1, 1));
}

// Backgrounds built from the theme and font descriptions of the font manager.
#include "GuiTestSupport.h"

#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"

#include <QColor>
#include <QFileInfo>
#include <QPainter>

#include <gmock/gmock.h>

using namespace GuiTest;

namespace {

// Builds the whole theme as one flat map whose keys read "entry/property", so an entry exists as
// soon as one of its properties is set. Picture values get the folder put in front, while the
// margin key drops the folder's first character with mid(1): a folder "/tmp/x/pics" gives
// "tmp/x/pics/face-pressed.png/margin".
QSettings::SettingsMap BackgroundTheme(const QString& pictureFolder)
{
    QSettings::SettingsMap keys;
    auto set = [&keys](const QString& key, const QVariant& value) { keys.insert(key, value); };
    set("bg/Plain/className", "System::SimpleBackground");
    set("bg/Plain/brushColor", "#ff0000");
    set("bg/Plain/brushStyle", "SolidPattern");
    set("bg/Plain/penStyle", "NoPen");
    set("bg/Plain/radius", 3);
    set("bg/Plain/renderHints", "Antialiasing");
    set("bg/Plain/size", QSize(10, 20));
    set("bg/TwoHints/className", "System::SimpleBackground");
    set("bg/TwoHints/renderHints", "Antialiasing TextAntialiasing");
    set("bg/Dashed-/className", "System::SimpleBackground");
    set("bg/Btn/className", "System::SimpleBackground");
    set("bg/Btn-pressed/className", "System::SimpleBackground");
    set("bg/Btn-pressed/penWidth", 4);
    set("bg/A/penWidth", 2);
    set("bg/A/radius", 7);
    set("bg/B/className", "System::SimpleBackground");
    set("bg/B/penWidth", 3);
    set("bg/C/inherit", " bg/A  bg/B ");
    set("bg/C/radius", 5);
    set("bg/Self/inherit", "bg/Self");
    set("bg/Self/className", "System::SimpleBackground");
    set("bg/Unknown/className", "System::NoSuchBackground");
    // Chains: the class name lies 10 and 11 inheritance steps below.
    for (int i = 0; i < 11; ++i)
        set(QStringLiteral("bg/Ten%1/inherit").arg(i), QStringLiteral("bg/Ten%1").arg(i + 1));
    set("bg/Ten10/className", "System::SimpleBackground");
    // The last pass links bg/Eleven11 on to bg/Eleven12, which has no entry. The class name set
    // after the loop sits on bg/Eleven11, so a lookup from bg/Eleven0 has to follow 11 links to
    // reach it, one more than from bg/Ten0 to bg/Ten10.
    for (int i = 0; i < 12; ++i)
        set(QStringLiteral("bg/Eleven%1/inherit").arg(i), QStringLiteral("bg/Eleven%1").arg(i + 1));
    set("bg/Eleven11/className", "System::SimpleBackground");
    set("bg/Pic/className", "System::ImageBackground");
    set("bg/Pic/picture", pictureFolder + "/face.png;pressed");
    set("bg/NoPic/className", "System::ImageBackground");
    set("bg/NoPic/picture", pictureFolder + "/missing.png");
    // Settings that a picture file carries of its own, under its path.
    set(pictureFolder.mid(1) + "/face-pressed.png/margin", 6);

    set("fonts/Title/family", "DejaVu Sans");
    set("fonts/Title/sizePx", 12);
    set("fonts/Title/sizePt", 9);
    set("fonts/Title/weight", 75);
    set("fonts/Title/color", "#102030");
    set("fonts/Points/sizePx", 0);
    set("fonts/Points/sizePt", 9);
    set("fonts/Points/color", "#102030");
    set("fonts/Points/colorDisabled", "#808080");
    set("fonts/Points/textShadow", false);
    set("fonts/Points/textShadowColor", "#ffffff");
    set("fonts/Shadow/textShadow", true);
    set("fonts/Shadow/textShadowDelta", QPointF(1, 2));
    set("fonts/Shadow/textShadowColor", "#000000");
    return keys;
}

// Gives each test a fresh theme, a picture folder on disk and the three registered managers. Tests
// reach the managers through the component registry or through GraphicsFontSpec, so the holders
// kept here only have to stay alive while a test runs.
class ThemeTest : public ::testing::Test {
protected:
    // The order matters: the theme's keys contain the picture folder, so the path comes first, and
    // the theme is in place before the managers that read from it are registered.
    void SetUp() override
    {
        pictures = dir.path() + QStringLiteral("/pics");
        QDir().mkpath(pictures);
        QImage image(6, 6, QImage::Format_ARGB32);
        image.fill(Qt::green);
        // No plain "face.png" is written, although the theme names "face.png;pressed". Only files
        // with the state in their name exist, so a picture can be found only if the state is
        // worked into the file name.
        image.save(pictures + "/face-pressed.png");
        image.fill(Qt::red);
        // The same image object is refilled with another colour, so a drawn pixel tells which of
        // the two files it came from.
        image.save(pictures + "/face-r-s-pressed.png");
        theme.reset(new ScopedTheme(BackgroundTheme(pictures)));
        images = System::NVComponentBase::Register(new System::ImageManager(QString()));
        backgrounds = System::NVComponentBase::Register(new System::BackgroundManager);
        fonts = System::NVComponentBase::Register(new System::FontManager);
    }
    // Takes things down in the reverse order of SetUp, so the theme outlives the managers. The
    // picture cache is cleared through a static call and belongs to no fixture object; without
    // this step, drawn pictures could carry over into the next test.
    void TearDown() override
    {
        fonts.reset();
        backgrounds.reset();
        images.reset();
        theme.reset();
        System::DrawnPictureCache::Clear();
    }

    // Resolves by interface rather than going through the holder, so the tests also cover the
    // registration of the manager.
    boost::shared_ptr<System::IBackgroundManager> Manager()
    {
        return System::NVComponentBase::Resolve<System::IBackgroundManager>();
    }

    // Declared first and therefore destroyed last, which keeps the picture files on disk until the
    // other members are gone.
    QTemporaryDir dir;
    QString pictures;
    std::unique_ptr<ScopedTheme> theme;
    System::ComponentHolderPtr images, backgrounds, fonts;
};

// Gives null both for a null background and for one of another class, so callers check the result
// before using it. The pointer does not own anything: the background must be kept alive elsewhere.
GraphicsSimpleBackground* Simple(const GraphicsBackgroundPtr& background)
{
    return dynamic_cast<GraphicsSimpleBackground*>(background.data());
}

TEST_F(ThemeTest, SimpleBackgroundsTakeTheirSettingsFromTheTheme)
{
    auto manager = Manager();
    // ASSERT rather than EXPECT, because the lines below dereference the manager and would crash
    // on null.
    ASSERT_TRUE(manager);
    GraphicsBackgroundPtr plain = manager->GetBackground(QStringLiteral("bg/Plain"));
    ASSERT_TRUE(Simple(plain));
    EXPECT_EQ(Simple(plain)->Brush().color(), QColor(Qt::red));
    EXPECT_EQ(Simple(plain)->Brush().style(), Qt::SolidPattern);
    EXPECT_EQ(Simple(plain)->Pen().style(), Qt::NoPen);
    EXPECT_EQ(Simple(plain)->Radius(), 3);
    EXPECT_EQ(Simple(plain)->RenderHints(), int(QPainter::Antialiasing));
    EXPECT_EQ(plain->Size(), QSizeF(10, 20));
    // The point is scaled from the background's own size to the target: 5 * 20 / 10 = 10 across
    // and 5 * 40 / 20 = 10 down.
    EXPECT_EQ(plain->MapPoint(QPointF(5, 5), QRectF(0, 0, 20, 40)), QPointF(10, 10));
    // The same object for the same name, even when nobody holds it.
    const GraphicsBackground* first = plain.data();
    // Drops the test's own reference, so only the manager can keep the object alive. The raw
    // pointer taken before is compared but not dereferenced.
    plain.reset();
    EXPECT_EQ(manager->GetBackground(QStringLiteral("bg/Plain")).data(), first);

    // Defaults: black solid pen of width 1, no brush.
    GraphicsBackgroundPtr twoHints = manager->GetBackground(QStringLiteral("bg/TwoHints"));
    ASSERT_TRUE(Simple(twoHints));
    // The theme value lists two hint names separated by a space. Such a value yields no hints at
    // all, while the single name in bg/Plain yields its flag.
    EXPECT_EQ(Simple(twoHints)->RenderHints(), 0);
    EXPECT_EQ(Simple(twoHints)->Pen().color(), QColor(Qt::black));
    EXPECT_EQ(Simple(twoHints)->Pen().width(), 1);
    EXPECT_EQ(Simple(twoHints)->Brush().style(), Qt::NoBrush);
    // An entry without a size reports (-1, -1), which is also what a default-constructed QSizeF
    // holds.
    EXPECT_EQ(twoHints->Size(), QSizeF(-1, -1));

    // A drawn shape fills with its brush.
    QImage canvas(20, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    manager->GetBackground(QStringLiteral("bg/Plain"))->Paint(&painter, QRectF(0, 0, 20, 20), 3);
    // The painter has to finish with the image before its pixels are read. The pixel checked next
    // is the centre, well away from the rounded corners of radius 3.
    painter.end();
    EXPECT_EQ(QColor(canvas.pixel(10, 10)), QColor(Qt::red));
}

// Runs a table of lookups, where a "found" of false means that the manager must return null, and
// then checks backgrounds that are added by hand.
TEST_F(ThemeTest, NamesAndStatesPickTheirEntries)
{
    auto manager = Manager();
    const struct {
        const char* name;
        bool found;
        int penWidth;
    } cases[] = {
        {"bg/Dashed", true, 1},       // falls back to "bg/Dashed-"
        {"bg/Btn", true, 1},
        {"bg/Btn;pressed", true, 4},  // only "bg/Btn-pressed"
        {"bg/Plain;pressed", false, 0}, // no fallback to the stateless entry
        {"bg/C", true, 3},             // A, then B over it, then its own
        {"bg/Self", true, 1},
        {"bg/Ten0", true, 1},          // class name 10 steps below
        {"bg/Eleven0", false, 0},      // 11 steps: too deep
        {"bg/Unknown", false, 0},
        {"bg/Nothing", false, 0},
        {"", false, 0},
        {":/bg/Plain", false, 0},
    };
    for (const auto& c : cases) {
        GraphicsBackgroundPtr background = manager->GetBackground(QString::fromLatin1(c.name));
        EXPECT_EQ(bool(background), c.found) << c.name;
        // A failed lookup has already been reported by the line above. This guard keeps the loop
        // from dereferencing null, so the remaining names are still tried.
        if (c.found && Simple(background)) {
            EXPECT_EQ(Simple(background)->Pen().width(), c.penWidth) << c.name;
        }
    }
    // bg/A brings radius 7 and bg/B sets none, so the 5 shows that an entry's own value replaces
    // an inherited one. The temporary returned by GetBackground lives until the end of the
    // statement, which keeps the pointer valid.
    EXPECT_EQ(Simple(manager->GetBackground(QStringLiteral("bg/C")))->Radius(), 5);

    // Added backgrounds are kept until removed; null and taken names are ignored.
    GraphicsBackgroundPtr own(new System::SimpleBackground);
    manager->AddBackground(QStringLiteral("mine"), own);
    manager->AddBackground(QStringLiteral("mine"), GraphicsBackgroundPtr(new System::SimpleBackground));
    EXPECT_EQ(manager->GetBackground(QStringLiteral("mine")), own);
    // The theme has no entry called "mine", so after the removal there is nothing left from which
    // the manager could build one.
    manager->RemoveBackground(QStringLiteral("mine"));
    EXPECT_FALSE(manager->GetBackground(QStringLiteral("mine")));
}

TEST_F(ThemeTest, ImageBackgroundsDrawTheirPictureState)
{
    auto manager = Manager();
    GraphicsBackgroundPtr background = manager->GetBackground(QStringLiteral("bg/Pic"));
    System::ImageBackground* image = dynamic_cast<System::ImageBackground*>(background.data());
    ASSERT_NE(image, nullptr);
    // bg/Pic sets no margin. The 6 comes from the settings stored under the path of the picture
    // file that was picked, face-pressed.png.
    EXPECT_EQ(image->Properties().value(QStringLiteral("margin")).toInt(), 6);
    EXPECT_EQ(image->PaintState(3), QStringLiteral("pressed"));
    // The argument works as two bits: bit 1 turns the first "s" into "r" and bit 2 the second.
    // With both set, as in PaintState(3), the prefix is left out and only the state name remains.
    EXPECT_EQ(image->PaintState(0), QStringLiteral("s-s-pressed"));
    EXPECT_EQ(image->PaintState(1), QStringLiteral("r-s-pressed"));
    EXPECT_EQ(image->PaintState(2), QStringLiteral("s-r-pressed"));
    EXPECT_EQ(image->MapPoint(QPointF(3, 3), QRectF(0, 0, 9, 9)), QPointF(0, 0));
    // SetUp writes no missing.png, and an image background whose picture cannot be found comes
    // back as null rather than as an empty object.
    EXPECT_FALSE(manager->GetBackground(QStringLiteral("bg/NoPic")));

    QImage canvas(10, 10, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // State 3 draws the green face-pressed.png and state 1 the red face-r-s-pressed.png. The two
    // targets overlap from 4 to 6, so the checks use (1, 1) and (8, 8), which each lie in one
    // target only.
    background->Paint(&painter, QRectF(0, 0, 6, 6), 3);
    background->Paint(&painter, QRectF(4, 4, 6, 6), 1);
    painter.end();
    EXPECT_EQ(QColor(canvas.pixel(1, 1)), QColor(Qt::green));
    EXPECT_EQ(QColor(canvas.pixel(8, 8)), QColor(Qt::red));
    EXPECT_EQ(background->ToPixmap(QSizeF(6, 6)).size(), QSize(6, 6));
}

TEST_F(ThemeTest, FontDescriptionsAreReadOnceAndShared)
{
    // A count taken beforehand, so that requests made during SetUp do not matter. Two descriptions
    // of the same name may add only one.
    const int before = theme->Settings()->requests;
    GraphicsFontSpec title(QStringLiteral("fonts/Title"));
    GraphicsFontSpec again(QStringLiteral("fonts/Title"));
    EXPECT_TRUE(title.SharesDataWith(again));
    EXPECT_EQ(theme->Settings()->requests, before + 1);
    EXPECT_EQ(title.PixelSize(), 12); // sizePx wins over sizePt
    EXPECT_EQ(title.PointSize(), -1);
    EXPECT_EQ(title.Weight(), 75);
    EXPECT_EQ(title.Family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(title.Color(), QColor(0x10, 0x20, 0x30));
    // Without a colour of its own for the disabled state, the description falls back to the normal
    // colour.
    EXPECT_EQ(title.DisabledColor(), title.Color()); // no colorDisabled
    EXPECT_EQ(title.Font().pixelSize(), 12);
    EXPECT_FALSE(title.Shadow());

    GraphicsFontSpec points(QStringLiteral("fonts/Points"));
    // The theme gives sizePx as 0 here, which counts as not set, so the point size is used. The
    // size that is not in use reads as -1, as in QFont.
    EXPECT_EQ(points.PointSize(), 9);
    EXPECT_EQ(points.PixelSize(), -1);
    EXPECT_EQ(points.DisabledColor(), QColor(0x80, 0x80, 0x80));
    EXPECT_FALSE(points.Shadow());
    // The theme does name a white shadow colour, but with textShadow false it is not taken over
    // and the colour stays invalid.
    EXPECT_FALSE(points.ShadowColor().isValid());

    GraphicsFontSpec shadow(QStringLiteral("fonts/Shadow"));
    EXPECT_TRUE(shadow.Shadow());
    EXPECT_EQ(shadow.ShadowOffset(), QPointF(1, 2));
    EXPECT_EQ(shadow.ShadowColor(), QColor(Qt::black));
    EXPECT_EQ(shadow.DisabledShadowColor(), QColor(Qt::black));

    // A change unshares the data; the last size set is the one kept.
    again.SetPointSize(20);
    // Both descriptions shared one data block until the setter ran. The change must reach only the
    // copy, so title still has its 12 pixels.
    EXPECT_FALSE(title.SharesDataWith(again));
    EXPECT_EQ(title.PixelSize(), 12);
    EXPECT_EQ(again.PixelSize(), -1);
    EXPECT_EQ(again.Font().pointSize(), 20);
    again.SetPixelSize(15);
    EXPECT_EQ(again.PointSize(), -1);
    EXPECT_EQ(again.Font().pixelSize(), 15);

    // Without data a description reads as "fonts/Default".
    GraphicsFontSpec none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.Name(), QStringLiteral("fonts/Default"));
}

TEST_F(ThemeTest, FontDescriptionsDrawShadowThenText)
{
    GraphicsFontSpec shadow(QStringLiteral("fonts/Shadow"));
    // fonts/Shadow sets no text colour. Red keeps the text apart from the black shadow when pixels
    // are counted.
    shadow.SetColor(Qt::red);
    shadow.SetPixelSize(20);
    QImage canvas(60, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // U+2588 is the full block character. It gives a solid area, so many pixels carry the pure
    // colour whatever the font's letter shapes are.
    shadow.DrawText(&painter, QRectF(0, 0, 60, 40), Qt::AlignCenter, QStringLiteral("\u2588"), true);
    shadow.DrawText(&painter, QRectF(0, 0, 60, 40), Qt::AlignCenter, QString(), true);
    painter.end();
    int red = 0, black = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const QColor c(canvas.pixel(x, y));
            // Adds 1 for an exact match only. Blended pixels at smoothed edges count for neither
            // colour, which is why the checks below are lower bounds.
            red += c == QColor(Qt::red);
            black += c == QColor(Qt::black);
        }
    EXPECT_GT(red, 20);
    // The shadow is moved by (1, 2), so a strip of it stays uncovered. If it were drawn after the
    // text or without the offset, one of the two counts would suffer.
    EXPECT_GT(black, 0); // the shadow shows beside the text
}

} // namespace

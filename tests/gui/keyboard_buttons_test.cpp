// Keys of the on-screen keyboard: labels and shift, places in the key area,
// the hint above the keyboard and the highlight, and drawing from the cache.
#include "GuiTestSupport.h"

#include "gui/Basic/ImageManager.h"
#include "gui/Keyboard/KeyboardButtons.h"

#include <QGraphicsWidget>
#include <QPainter>

#include <gmock/gmock.h>

namespace {

TEST(KeyboardButtons, LabelsShiftAndPlaces)
{
    QGraphicsWidget keyboard;
    keyboard.resize(240, 120);
    KeyPictureCache cache;
    // The four numbers are left, top, width and height as fractions of the key area, not pixels.
    KeyboardButton q(&keyboard, &cache, 0, 0, 0.1, 0.25, QStringLiteral("q"), QString(), QString());
    KeyboardButton space(&keyboard, &cache, 0.35, 0.75, 0.45, 0.25, QStringLiteral("space"), QStringLiteral("space"), QString());
    KeyboardButton shift(&keyboard, &cache, 0, 0.5, 0.15, 0.25, QStringLiteral("Shift"), QString(), QString());
    EXPECT_EQ(q.Text(), QStringLiteral("q"));
    // Shift capitalises the one-letter label; the longer "space" label stays as it is, and the
    // shift key shows its state by its highlight.
    q.SetShift(true);
    EXPECT_EQ(q.Text(), QStringLiteral("Q"));
    EXPECT_FALSE(q.Highlighted());
    space.SetShift(true);
    EXPECT_EQ(space.Text(), QStringLiteral("space"));
    shift.SetShift(true);
    EXPECT_TRUE(shift.Highlighted());
    shift.SetShift(false);
    EXPECT_FALSE(shift.Highlighted());

    const QRectF area(0, 30, 240, 90);
    space.SetRect(area);
    // 0.35 x 240 = 84; 30 + 0.75 x 90 = 97.5 rounds up to 98; 0.45 x 240 = 108; 22.5 -> 23.
    EXPECT_EQ(space.rect(), QRectF(84, 98, 108, 23));
}

TEST(KeyboardButtons, HintsStayInsideTheKeyboard)
{
    QGraphicsWidget keyboard;
    keyboard.resize(240, 120);
    KeyPictureCache cache;
    const QRectF area(0, 30, 240, 90);
    KeyboardButton left(&keyboard, &cache, 0, 0, 0.1, 0.25, QStringLiteral("q"), QString(), QString());
    KeyboardButton right(&keyboard, &cache, 0.9, 0, 0.1, 0.25, QStringLiteral("p"), QString(), QString());
    KeyboardButton middle(&keyboard, &cache, 0.5, 0, 0.1, 0.25, QStringLiteral("y"), QString(), QString());
    // The hint and highlight take their place from the key's rectangle, so the keys are laid out
    // first.
    for (KeyboardButton* key : {&left, &right, &middle})
        key->SetRect(area);
    KeyboardHintButton hint(&keyboard, &cache);
    hint.SetButton(&left);
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.rect().left(), 0);
    // The key is 0.1 x 240 = 24 wide and the hint 1.4 times that. Centred on the key it would
    // start at 12 - 16.8 = -4.8, so it is moved to 0.
    EXPECT_NEAR(hint.rect().width(), 33.6, 1e-9);
    // The key's top is at 30, so a centre half a height above it makes the hint end where the key
    // begins.
    EXPECT_NEAR(hint.rect().center().y(), int(30 - hint.rect().height() / 2), 0.5);
    hint.SetButton(&right);
    // Centred on this key the hint would reach 228 + 16.8 = 244.8, past the keyboard's 240, so it
    // is held back.
    EXPECT_NEAR(hint.rect().right(), 239, 1.0);
    EXPECT_LT(hint.rect().right(), 240);
    hint.SetButton(&middle);
    EXPECT_NEAR(hint.rect().center().x(), middle.rect().center().x(), 1.0);
    EXPECT_EQ(hint.Text(), QStringLiteral("y"));
    hint.SetButton(nullptr);
    EXPECT_FALSE(hint.isVisible());
    EXPECT_TRUE(hint.Text().isEmpty());

    KeyboardHighlightButton highlight(&keyboard, &cache);
    highlight.SetButton(&middle);
    EXPECT_EQ(highlight.rect(), middle.rect());
    EXPECT_TRUE(highlight.isVisible());
}

TEST(KeyboardButtons, BackgroundsAreDrawnOnlyAtTheirExactSize)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/nvres/sizeT/Keyboard");
    QImage face(30, 20, QImage::Format_ARGB32);
    face.fill(Qt::blue);
    face.save(dir.path() + "/nvres/sizeT/Keyboard/keyboard_button-30x20.png");
    // The size class name is global and picks the picture folder, so it is put back at the end for
    // later tests.
    const QString before = Core::SizeClassName;
    Core::SizeClassName = QStringLiteral("sizeT");
    System::ComponentHolderPtr images =
        System::NVComponentBase::Register(new System::ImageManager(dir.path() + "/nvres"));

    QGraphicsWidget keyboard;
    KeyPictureCache cache;
    // Half of 60 gives a 30x20 key, which matches the picture file exactly; the other key, at 0.6,
    // comes out 36 wide.
    KeyboardButton fits(&keyboard, &cache, 0, 0, 0.5, 1, QStringLiteral("a"), QString(), QString());
    fits.SetRect(QRectF(0, 0, 60, 20));
    KeyboardButton wider(&keyboard, &cache, 0, 0, 0.6, 1, QStringLiteral("b"), QString(), QString());
    wider.SetRect(QRectF(0, 0, 60, 20));
    QImage canvas(60, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    GraphicsFontSpec font;
    fits.Draw(&painter, font);
    EXPECT_EQ(QColor(canvas.pixel(15, 10)), QColor(Qt::blue));
    canvas.fill(Qt::white);
    wider.Draw(&painter, font); // 36 x 20: no background of that size
    painter.end();
    EXPECT_NE(QColor(canvas.pixel(2, 2)), QColor(Qt::blue));
    // Two key sizes were drawn, yet the plain picture has just one entry.
    EXPECT_EQ(cache[KeyboardPictures::Plain()].size(), 1);
    images.reset();
    Core::SizeClassName = before;
    // The static cache outlives this test and its temporary folder, so it is emptied here.
    System::DrawnPictureCache::Clear();
}

} // namespace

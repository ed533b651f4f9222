// Panel layout, text and image primitives, and the pooled panel factories.
#include "GuiTestSupport.h"

#include "gui/Basic/FontManager.h"
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QSignalSpy>

#include <gmock/gmock.h>

using namespace GuiTest;

namespace primitives_test {
namespace {

// A child that wants a fixed size whatever it is offered.
class Box : public QGraphicsTarnWidget {
public:
    explicit Box(QSizeF want) : want_(want) {}
    // Ignoring the offer leaves the fitting to the panel: any width other than want_ seen after a
    // layout is the panel's own arithmetic.
    QSizeF SizeForWidth(int) override { return want_; }
    QSizeF SizeForHeight(int h) override { return QSizeF(want_.width(), qMax<qreal>(want_.height(), h > 0 ? 0 : 0)); }
    QSizeF want_;
};

// Left edges of the children in index order. Hidden children are included, since Count and ItemAt
// number them too.
QList<qreal> Xs(GraphicsPanelPrimitive& panel)
{
    QList<qreal> xs;
    for (int i = 0; i < panel.Count(); ++i)
        xs << panel.ItemAt(i)->geometry().x();
    return xs;
}

QList<qreal> Widths(GraphicsPanelPrimitive& panel)
{
    QList<qreal> ws;
    for (int i = 0; i < panel.Count(); ++i)
        ws << panel.ItemAt(i)->geometry().width();
    return ws;
}

TEST(PanelPrimitive, RowsShareTheirWidth)
{
    using P = GraphicsPanelPrimitive;
    // Each row is 100 wide with two gaps of 8, which leaves 84 for three children. Preferred
    // children that fit keep their 20 and the surplus of 24 stays unused, unless an expanding one
    // takes it: 20 + 24 = 44. Wishes of 3 x 60 = 180 are scaled down to 84, so 28 each. A fixed
    // child ignores its wish of 5 and gets an equal share, 84 / 3 = 28. A minimal child keeps its
    // 30, and the expanding one gets 84 - 30 - 20 = 34.
    const struct {
        const char* what;
        QList<qreal> wants;
        QList<P::StretchPolicy> stretch;
        QList<qreal> xs;
        QList<qreal> widths;
    } cases[] = {
        {"three preferred", {20, 20, 20}, {P::StretchPreferred, P::StretchPreferred, P::StretchPreferred},
         {0, 28, 56}, {20, 20, 20}},
        {"expanding last", {20, 20, 20}, {P::StretchPreferred, P::StretchPreferred, P::StretchExpanding},
         {0, 28, 56}, {20, 20, 44}},
        {"shrunk in proportion", {60, 60, 60}, {P::StretchPreferred, P::StretchPreferred, P::StretchPreferred},
         {0, 36, 72}, {28, 28, 28}},
        {"fixed share", {5, 20, 20}, {P::StretchFixed, P::StretchPreferred, P::StretchPreferred},
         {0, 36, 64}, {28, 20, 20}},
        {"minimal first", {30, 20, 20}, {P::StretchMinimal, P::StretchPreferred, P::StretchExpanding},
         {0, 38, 66}, {30, 20, 34}},
    };
    for (const auto& c : cases) {
        GraphicsPanelPrimitive panel(Qt::Horizontal);
        for (int i = 0; i < c.wants.size(); ++i)
            panel.AddItem(new Box(QSizeF(c.wants[i], 10)), c.stretch[i]);
        panel.resize(100, 30);
        panel.DoLayout();
        EXPECT_EQ(Xs(panel), c.xs) << c.what;
        EXPECT_EQ(Widths(panel), c.widths) << c.what;
        // A row does not centre: every child fills the inner height.
        EXPECT_EQ(panel.ItemAt(0)->geometry().y(), 0) << c.what;
        EXPECT_EQ(panel.ItemAt(0)->geometry().height(), 30) << c.what;
    }
}

// A hidden child keeps its index but takes neither width nor a gap. The margins leave 110 - 10 =
// 100 inside; three visible children need two gaps of 8 and 2 x 20 for the boxes, so the
// placeholder gets 44.
TEST(PanelPrimitive, HiddenChildrenMarginsSpacingAndPlaceholders)
{
    GraphicsPanelPrimitive panel(Qt::Horizontal);
    Box* hidden = new Box(QSizeF(20, 10));
    panel.AddItem(hidden, GraphicsPanelPrimitive::StretchPreferred);
    panel.AddItem(new Box(QSizeF(20, 10)), GraphicsPanelPrimitive::StretchPreferred);
    GraphicsPlaceHolderPrimitive* spacer = new GraphicsPlaceHolderPrimitive;
    panel.AddItem(spacer, GraphicsPanelPrimitive::StretchExpanding);
    panel.AddItem(new Box(QSizeF(20, 10)), GraphicsPanelPrimitive::StretchPreferred);
    hidden->hide();
    panel.SetMargins(QMargins(5, 3, 5, 3));
    panel.resize(110, 30);
    // The hidden child at index 0 leaves no trace: this one starts right at the left margin. Its
    // height is 30 less the margins of 3 above and below, 24.
    EXPECT_EQ(panel.ItemAt(1)->geometry(), QRectF(5, 3, 20, 24));
    EXPECT_EQ(spacer->geometry().width(), 100 - 16 - 40);
    EXPECT_EQ(panel.ItemAt(3)->geometry().x(), 5 + 20 + 8 + 44 + 8);
    // With this flag Qt never calls paint for the placeholder; it only holds space.
    EXPECT_EQ(spacer->flags(), QGraphicsItem::ItemHasNoContents);

    panel.SetSpacing(2);
    // SetSpacing alone moves nothing: 33 is still 5 + 20 + 8. After DoLayout the gaps of 2 put the
    // placeholder at 5 + 20 + 2 = 27 and widen it to 100 - 4 - 40 = 56.
    EXPECT_EQ(spacer->geometry().x(), 33); // not until the next layout
    panel.DoLayout();
    EXPECT_EQ(spacer->geometry(), QRectF(27, 3, 56, 24));

    // The expanding placeholder takes the surplus of the size question too.
    EXPECT_EQ(panel.SizeForWidth(110), QSizeF(110, 16));
}

TEST(PanelPrimitive, PanelInsideAHiddenParentMeasuresAsWhenShown)
{
    // A screen's widget is hidden between its visits; a panel on it that is
    // asked for its size meanwhile counts its children all the same.
    QGraphicsWidget screen;
    // The screen is the panel's parent and deletes it, together with the boxes, at the end of the
    // test.
    GraphicsPanelPrimitive* column = new GraphicsPanelPrimitive(Qt::Vertical, &screen);
    column->AddItem(new Box(QSizeF(30, 10)), GraphicsPanelPrimitive::StretchPreferred);
    Box* hidden = new Box(QSizeF(30, 10));
    column->AddItem(hidden, GraphicsPanelPrimitive::StretchPreferred);
    hidden->hide();
    const QSizeF shown = column->SizeForWidth(50);
    // Only the visible box counts, 30 x 10; with the hidden one the height would be 10 + 8 + 10 =
    // 28.
    EXPECT_EQ(shown, QSizeF(30, 10));
    screen.hide();
    // In Qt an item is not visible while its parent is hidden. A panel that judged its children by
    // isVisible() alone would now find none and answer a different size, so it has to tell a child
    // hidden by itself from one hidden through an ancestor.
    EXPECT_FALSE(column->isVisible());
    EXPECT_EQ(column->SizeForWidth(50), shown);
}

// A column centres its children as a block but stretches each to the full width. Two boxes and a
// gap take 10 + 8 + 10 = 28 of 100, so the block starts at (100 - 28) / 2 = 36 and the second box
// at 36 + 10 + 8 = 54.
TEST(PanelPrimitive, ColumnsCentreAndHeightsAreAskedAgainOnce)
{
    GraphicsPanelPrimitive column(Qt::Vertical);
    column.AddItem(new Box(QSizeF(30, 10)), GraphicsPanelPrimitive::StretchPreferred);
    column.AddItem(new Box(QSizeF(30, 10)), GraphicsPanelPrimitive::StretchPreferred);
    column.resize(50, 100);
    EXPECT_EQ(column.ItemAt(0)->geometry(), QRectF(0, 36, 50, 10));
    EXPECT_EQ(column.ItemAt(1)->geometry(), QRectF(0, 54, 50, 10));
    // The size question answers with the widest wish, 30, although the layout above gives each
    // child all 50.
    EXPECT_EQ(column.SizeForWidth(50), QSizeF(30, 28));

    GraphicsPanelPrimitive row(Qt::Horizontal);
    row.SetMargins(QMargins(0, 5, 0, 5));
    row.AddItem(new Box(QSizeF(20, 30)), GraphicsPanelPrimitive::StretchPreferred);
    // The margins leave 20 - 10 = 10 for the child, which still wants 30. The panel answers with
    // the height it really needs, 30 + 10 = 40, not with the height it was offered.
    EXPECT_EQ(row.SizeForHeight(20), QSizeF(20, 40));
}

TEST(PanelPrimitive, ItemsAreInsertedTakenReplacedAndDeleted)
{
    GraphicsPanelPrimitive panel(Qt::Horizontal);
    Box* a = new Box(QSizeF(1, 1));
    Box* b = new Box(QSizeF(1, 1));
    Box* c = new Box(QSizeF(1, 1));
    // An index out of range, too large or negative, appends. So a goes into the empty panel, b
    // after it, and c at 0 pushes both back, giving the order c, a, b.
    panel.InsertItem(5, a, GraphicsPanelPrimitive::StretchPreferred);
    panel.InsertItem(-3, b, GraphicsPanelPrimitive::StretchPreferred);
    panel.InsertItem(0, c, GraphicsPanelPrimitive::StretchPreferred);
    EXPECT_EQ(panel.IndexOf(c), 0);
    EXPECT_EQ(panel.IndexOf(a), 1);
    EXPECT_EQ(panel.IndexOf(b), 2);
    EXPECT_EQ(panel.IndexOf(nullptr), -1);
    // Three items have the indexes 0 to 2; asking beyond the end gives null, just as an unknown
    // item gives the index -1.
    EXPECT_EQ(panel.ItemAt(3), nullptr);
    EXPECT_EQ(a->parentItem(), &panel);

    // State set on the panel is passed on to its children. SetStateFlags replaces the whole set,
    // so the pressed flag is gone from c afterwards and only the checked one is left.
    panel.SetStateFlag(QGraphicsTarnWidget::StatePressed, true);
    EXPECT_TRUE(b->TestStateFlag(QGraphicsTarnWidget::StatePressed));
    panel.SetStateFlags(QGraphicsTarnWidget::StateChecked);
    EXPECT_EQ(c->StateFlags(), int(QGraphicsTarnWidget::StateChecked));

    // TakeItem hands ownership to the caller, hence the unique_ptr. Taking the same item again
    // gives null, because the panel no longer knows it.
    std::unique_ptr<QGraphicsTarnWidget> taken(panel.TakeItem(a));
    EXPECT_EQ(taken.get(), a);
    EXPECT_EQ(panel.Count(), 2);
    EXPECT_EQ(panel.TakeItem(a), nullptr);
    Box* d = new Box(QSizeF(1, 1));
    // The new item takes over the index of the old one, which goes back to the caller. With a
    // taken out, b stood at 1, so d stands there now.
    std::unique_ptr<QGraphicsTarnWidget> replaced(panel.ReplaceItem(b, d, GraphicsPanelPrimitive::StretchFixed));
    EXPECT_EQ(replaced.get(), b);
    EXPECT_EQ(panel.IndexOf(d), 1);
    panel.DeleteItem(c);
    EXPECT_EQ(panel.Count(), 1);
    // No event loop runs in the test, so deletes put off with deleteLater have to be delivered by
    // hand. Count has already dropped before that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    panel.Clear();
    EXPECT_EQ(panel.Count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Gives each text test a theme with a red normal and a blue disabled colour and a font manager.
// The colour tests tell the two states apart by counting pixels of exactly these colours.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings::SettingsMap keys;
        keys.insert("fonts/Default/family", "DejaVu Sans");
        keys.insert("fonts/Default/sizePx", 12);
        keys.insert("fonts/Default/color", "#ff0000");
        keys.insert("fonts/Default/colorDisabled", "#0000ff");
        // The theme comes before the font manager and is taken down after it, so the font settings
        // are in place for as long as the manager is registered.
        theme.reset(new ScopedTheme(keys));
        fonts = System::NVComponentBase::Register(new System::FontManager);
    }
    void TearDown() override
    {
        fonts.reset();
        theme.reset();
    }
    std::unique_ptr<ScopedTheme> theme;
    System::ComponentHolderPtr fonts;
};

// The widest width a widget can be asked about: at this width the test text needs no wrapping.
int MaxWidth()
{
    return QGraphicsTarnWidget::MaxLength;
}

// Calls paint directly, without scene or view, so the item's cache mode plays no part. Several
// tests drop the image and call this only because painting brings PreparedText up to date for the
// current size. The widget needs a size first, or there is no image to paint on.
QImage Render(QGraphicsWidget& widget)
{
    QImage image(widget.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    widget.paint(&painter, nullptr, nullptr);
    return image;
}

// Counts exact matches only. Smoothed glyph edges blend with the white ground and do not count,
// which is why the tests ask for more than a few pixels rather than for a precise number.
int CountColor(const QImage& image, QColor color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)) == color;
    return n;
}

TEST_F(TextTest, TextAndFlags)
{
    GraphicsTextPrimitive text;
    EXPECT_EQ(text.TextFlags(), 0x1084);
    EXPECT_EQ(text.cacheMode(), QGraphicsItem::DeviceCoordinateCache);
    text.SetText(QStringLiteral("  padded \n"));
    EXPECT_EQ(text.Text(), QStringLiteral("padded"));
    text.SetTextFlags(Qt::TextSingleLine | Qt::TextWordWrap | Qt::AlignLeft);
    // Single line wins over word wrap when both are asked for: the wrap flag is dropped and the
    // alignment stays.
    EXPECT_EQ(text.TextFlags(), Qt::TextSingleLine | Qt::AlignLeft);
    // A width or height of 0 gives an invalid size, which differs from the answer for an empty
    // text: width 0, but still with a height.
    EXPECT_EQ(text.SizeForWidth(0), QSizeF(-1, -1));
    EXPECT_EQ(text.SizeForHeight(0), QSizeF(-1, -1));
    GraphicsTextPrimitive empty;
    const QSizeF emptySize = empty.SizeForWidth(100);
    EXPECT_EQ(emptySize.width(), 0);
    EXPECT_GT(emptySize.height(), 0);
}

TEST_F(TextTest, SingleLinesAreMeasuredWholeAndDrawnElided)
{
    GraphicsTextPrimitive text(QStringLiteral("A fairly long single line of text"), Qt::TextSingleLine | Qt::AlignLeft);
    // Measuring gives the full length of the text; only painting into the box of 80 shortens it.
    const QSizeF measured = text.SizeForWidth(1000);
    EXPECT_GT(measured.width(), 100);
    text.resize(80, measured.height());
    Render(text);
    // A single line ends in the one character U+2026, while the wrapped text of the next test ends
    // in three separate dots. The two checks are not interchangeable.
    EXPECT_TRUE(text.PreparedText().text().endsWith(QChar(0x2026))) << text.PreparedText().text().toStdString();
    EXPECT_LE(text.PreparedText().size().width(), 80);
}

TEST_F(TextTest, MultiLineTextsDropWholeWordsToFit)
{
    GraphicsTextPrimitive text(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"),
                               Qt::TextWordWrap | Qt::AlignLeft);
    const qreal line = GraphicsFontSpec(QStringLiteral("fonts/Default")).Metrics().height();
    // Room for two lines and 2 pixels to spare, so the twelve words cannot all fit at a width of
    // 70 and some must go.
    text.resize(70, int(line * 2) + 2);
    Render(text);
    const QString shown = text.PreparedText().text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("one two"))) << shown.toStdString();
    EXPECT_LE(text.PreparedText().size().height(), text.size().height());
    // The height question finds a narrow width that still fits.
    const QSizeF forHeight = text.SizeForHeight(int(line * 3) + 2);
    EXPECT_GT(forHeight.width(), 0);
    // At MaxLength the text stands on one line. With three lines allowed it can be folded, so the
    // width found must be smaller than that.
    EXPECT_LT(forHeight.width(), text.SizeForWidth(MaxWidth()).width());
}

// A wrapping text in a box one line high (a soft button of a narrow window)
// whose shortened form still overruns the box is elided on its line: nothing
// is drawn outside the box.
TEST_F(TextTest, AWordTooWideForAOneLineBoxIsElidedNotCut)
{
    GraphicsTextPrimitive text(QStringLiteral("MAIN MENU"), Qt::TextWordWrap | Qt::AlignRight | Qt::AlignVCenter);
    const QFontMetricsF metrics = GraphicsFontSpec(QStringLiteral("fonts/Default")).Metrics();
    // Four pixels less than the word with its three dots needs, so dropping words is not enough
    // and the line itself must be elided. The width comes from the font's metrics, because a fixed
    // number would fit or fail depending on the font installed.
    const int width = int(metrics.horizontalAdvance(QStringLiteral("MAIN..."))) - 4;
    text.resize(width, int(metrics.height()) + 4);
    Render(text);
    const QString shown = text.PreparedText().text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("MA"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
    // Wide enough: the text stands whole.
    text.resize(int(metrics.horizontalAdvance(QStringLiteral("MAIN MENU"))) + 4, int(metrics.height()) + 4);
    Render(text);
    EXPECT_EQ(text.PreparedText().text(), QStringLiteral("MAIN MENU"));
}

// Shown through a view, whose device cache keeps the last picture of the
// text: a text that becomes narrower or wider (a window resized) is drawn
// anew at its new place, not from the picture of the old size.
TEST_F(TextTest, ANarrowedTextIsDrawnAnewInTheView)
{
    QGraphicsScene scene(0, 0, 480, 40);
    QGraphicsView view(&scene);
    // Without frame and scroll bars, and aligned to the top left, the viewport shows the scene
    // from its origin, so x in a grabbed picture is x in the scene. The column ranges below depend
    // on that.
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.resize(480, 40);
    // Full block characters give solid areas, so pixels of pure red are found whatever the
    // smoothing does at the edges. The scene owns the text once it is added.
    auto* text = new GraphicsTextPrimitive(QStringLiteral("\u2588\u2588\u2588"), Qt::AlignCenter);
    ASSERT_EQ(text->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
    scene.addItem(text);
    text->setGeometry(QRectF(0, 0, 480, 40));
    view.show();
    QCoreApplication::processEvents();
    // Adds up the red pixels, not the columns, between from and to, with to left out and the range
    // cut at the width of the picture.
    auto redColumns = [&view](int from, int to) {
        const QImage shot = view.viewport()->grab().toImage();
        int n = 0;
        for (int x = from; x < to && x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                n += QColor(shot.pixel(x, y)) == Qt::red;
        return n;
    };
    // Centred in 480 the text lies around x = 240, inside 200 to 280. Centred in 160 it lies
    // around x = 80, inside 50 to 110.
    EXPECT_GT(redColumns(200, 280), 0);
    text->setGeometry(QRectF(0, 0, 160, 40));
    // The change of geometry only schedules a repaint. Handling the events here lets the view do
    // it before the picture is grabbed.
    QCoreApplication::processEvents();
    EXPECT_GT(redColumns(50, 110), 0) << "the text is centred in its new width";
    EXPECT_EQ(redColumns(160, 480), 0) << "nothing of the old picture is left";
    // Made wide again: drawn once, in the middle of the new width.
    text->setGeometry(QRectF(0, 0, 480, 40));
    QCoreApplication::processEvents();
    EXPECT_GT(redColumns(200, 280), 0);
    EXPECT_EQ(redColumns(0, 160), 0) << "nothing of the narrow picture is left";
}

TEST_F(TextTest, DisabledTextsUseTheDisabledColours)
{
    GraphicsTextPrimitive text(QStringLiteral("\u2588\u2588\u2588"), Qt::AlignCenter);
    text.resize(60, 30);
    EXPECT_GT(CountColor(Render(text), Qt::red), 10);
    text.setEnabled(false);
    const QImage disabled = Render(text);
    EXPECT_EQ(CountColor(disabled, Qt::red), 0);
    EXPECT_GT(CountColor(disabled, Qt::blue), 10);
    // The underline sends the text down another drawing path, which must use the same normal
    // colour once the text is enabled again.
    text.FontSpec()->SetUnderline(true);
    text.setEnabled(true);
    EXPECT_GT(CountColor(Render(text), Qt::red), 10); // drawn through DrawText
}

// Writes one 10 x 10 picture for each state, each in its own colour, so that a single pixel tells
// which file was drawn.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString folder = dir.path();
        auto save = [&](const char* name, QColor color) {
            QImage image(10, 10, QImage::Format_ARGB32);
            image.fill(color);
            image.save(folder + "/" + name);
        };
        save("icon.png", Qt::red);
        save("icon-checked.png", Qt::green);
        save("icon-disabled.png", Qt::gray);
        save("icon-pressed.png", Qt::blue);
        // Tests set only this base name. The picture for a state is found by the suffix in the
        // file name, such as -checked before the extension.
        name = folder + "/icon.png";
        images = System::NVComponentBase::Register(new System::ImageManager(QString()));
    }
    void TearDown() override
    {
        images.reset();
        // Pictures drawn from this test's folder must not stay cached for the next one, so the
        // cache is emptied after the manager is gone.
        System::DrawnPictureCache::Clear();
    }
    QTemporaryDir dir;
    QString name;
    System::ComponentHolderPtr images;
};

TEST_F(ImageTest, StatesAlignmentAndOffset)
{
    GraphicsImagePrimitive image;
    EXPECT_EQ(image.Alignment(), 0x84);
    EXPECT_EQ(image.ImageOffsetF(), QPointF(0, 0));
    EXPECT_FALSE(image.CollectionLookedUp());
    image.SetImageName(name);
    image.resize(30, 30);
    QRect where;
    // With a null painter Draw only reports where the picture would go. A picture of 10 centred in
    // 30 leaves (30 - 10) / 2 = 10 on each side.
    image.Draw(nullptr, &where);
    EXPECT_EQ(where, QRect(10, 10, 10, 10));
    const System::IPictureCollectionPtr collection = image.PictureCollection();
    // Setting the same name again must keep the collection already found rather than look it up
    // anew.
    image.SetImageName(name);
    EXPECT_EQ(image.PictureCollection(), collection);

    // The offset is rounded to whole pixels, 1.5 and 2.4 both to 2, and is subtracted from the
    // place: 10 - 2 = 8. A positive offset therefore moves the picture up and to the left.
    image.SetImageOffsetF(QPointF(1.5, 2.4));
    EXPECT_EQ(image.ImageOffsetF(), QPointF(2, 2));
    image.Draw(nullptr, &where);
    EXPECT_EQ(where, QRect(8, 8, 10, 10));

    // The offset is cleared first, so that the place below comes from the margins and the
    // alignment alone.
    image.SetImageOffset(QPoint(0, 0));
    image.SetMargins(QMargins(3, 4, 0, 0));
    image.SetAlignment(Qt::AlignLeft | Qt::AlignTop);
    image.Draw(nullptr, &where);
    EXPECT_EQ(where, QRect(3, 4, 10, 10));

    // In the fourth row a disabled but checked image still shows the checked picture; the disabled
    // one is used only when no such state is set.
    const struct {
        bool enabled;
        int state;
        const char* name;
        QColor color;
    } cases[] = {
        {true, 0, "", Qt::red},
        {true, QGraphicsTarnWidget::StatePressed, "pressed", Qt::blue},
        {true, QGraphicsTarnWidget::StateChecked, "checked", Qt::green},
        {false, QGraphicsTarnWidget::StateChecked, "checked", Qt::green},
        {false, 0, "disabled", Qt::gray},
    };
    for (const auto& c : cases) {
        image.setEnabled(c.enabled);
        image.SetStateFlags(c.state);
        EXPECT_EQ(image.StateName(), QString::fromLatin1(c.name));
        const QImage shown = Render(image);
        // The picture now covers x from 3 to 12 and y from 4 to 13, so the pixel at (5, 6) lies
        // inside it.
        EXPECT_EQ(QColor(shown.pixel(5, 6)), c.color) << c.name;
    }

    image.SetImageName(dir.path() + "/other.png");
    // A new name drops the old lookup, and the next one waits until the collection is needed.
    EXPECT_FALSE(image.CollectionLookedUp());
}

TEST_F(ImageTest, SizesComeFromThePicture)
{
    GraphicsImagePrimitive image(name);
    image.SetMargins(QMargins(1, 2, 3, 4));
    EXPECT_EQ(image.SizeForWidth(0), QSizeF(-1, -1));
    // The answer is the picture plus its margins, 10 + 1 + 3 = 14 by 10 + 2 + 4 = 16, and does not
    // grow to the offered 100. The maximum size set below cuts both numbers to 12.
    EXPECT_EQ(image.SizeForWidth(100), QSizeF(14, 16));
    EXPECT_EQ(image.SizeForHeight(100), QSizeF(14, 16));
    EXPECT_EQ(image.ImageSize(), QSizeF(10, 10));
    image.setMaximumSize(12, 12);
    EXPECT_EQ(image.SizeForWidth(100), QSizeF(12, 12));
    GraphicsImagePrimitive none(dir.path() + "/missing.png");
    none.resize(20, 20);
    // Starts with a rectangle that is not empty, to show that Draw overwrites it even when there
    // is no picture.
    QRect where(1, 1, 1, 1);
    none.Draw(nullptr, &where);
    EXPECT_EQ(where, QRect(0, 0, 0, 0));
    EXPECT_EQ(none.SizeForWidth(50), QSizeF(0, 0));
}

// --- Factories ---------------------------------------------------------------

class TestObject : public System::ActiveObject<System::IActiveObject> {
public:
    explicit TestObject(int type) : type_(type) {}
    System::ActiveObjectType Type() const override { return type_; }
    System::ActiveObjectId Id() const override { return 1; }
    QString Kind() const override { return QString(); }

private:
    int type_;
};

class Row : public QGraphicsTarnWidget, public IGraphicsListPanel {
    Q_OBJECT
public:
    // The counter belongs to the test and must outlive each Row. It shows whether a released panel
    // was really deleted or only put into a pool.
    explicit Row(int* alive) : alive_(alive) { ++*alive_; }
    ~Row() override { --*alive_; }
    System::IActiveObjectPtr GetActiveObject() const override { return object; }
    void SetActiveObject(const System::IActiveObjectPtr& o) override { object = o; }
    QGraphicsWidget* GetWidget() override { return this; }
    void Reset() override { ++resets; }
    System::IActiveObjectPtr object;
    int resets = 0;
    int received = 0;
public Q_SLOTS:
    void Receive() { ++received; }

private:
    int* alive_;
};

// Plays the sender of a signal: once a list outside the rows, once an object owned by a row.
class Emitter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void Ping();
};

class TestFactory : public GraphicsActiveObjectFactoryBase {
public:
    TestFactory(ServedKinds kinds, int* alive) : GraphicsActiveObjectFactoryBase("TestFactory"), kinds_(kinds), alive_(alive)
    {
    }
    int created = 0;

protected:
    void GetServedKinds(ServedKinds& kinds) override { kinds = kinds_; }
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId&, const System::IActiveObjectPtr& object) override
    {
        // Counts panels really built. A panel that comes out of the pool does not pass through
        // here, so an unchanged number proves reuse.
        ++created;
        Row* row = new Row(alive_);
        row->SetActiveObject(object);
        return row;
    }

private:
    ServedKinds kinds_;
    int* alive_;
};

TEST(PanelFactories, FoundByKindAndType)
{
    int alive = 0;
    const IGraphicsActiveObject::ClassId list = IGraphicsActiveObject::ClassId::Create();
    const IGraphicsActiveObject::ClassId callout = IGraphicsActiveObject::ClassId::Create();
    EXPECT_NE(list, callout);
    EXPECT_TRUE(list.Text().startsWith(QStringLiteral("ClassId(")));
    // A type of -1 serves objects of every type. The factory for exactly type 7 must win for such
    // an object, even though the general one is registered first.
    TestFactory* any = new TestFactory({{list, -1}, {callout, -1}}, &alive);
    TestFactory* seven = new TestFactory({{list, 7}}, &alive);
    System::ComponentHolderPtr h1 = System::NVComponentBase::Register(any);
    System::ComponentHolderPtr h2 = System::NVComponentBase::Register(seven);

    System::IActiveObjectPtr o7(new TestObject(7)), o8(new TestObject(8));
    IGraphicsActiveObject* p = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(list, o7, false);
    EXPECT_EQ(seven->created, 1);
    // The factory leaves its id, the object's type and the class id on the widget as properties. A
    // panel without these marks is not pooled on release, as the last part of the next test shows.
    EXPECT_EQ(p->GetWidget()->property("GAOF::FactoryId").toInt(), seven->GetId());
    EXPECT_EQ(p->GetWidget()->property("GAOF::ActiveObjectType").toInt(), 7);
    EXPECT_EQ(p->GetWidget()->property("GAOF::ClassId").value<IGraphicsActiveObject::ClassId>(), list);
    delete p;
    p = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(list, o8, false);
    EXPECT_EQ(any->created, 1);
    delete p;
    // The last argument set to true rules out the general factories: type 8 has no exact match, so
    // nothing is created, while the same call with false gave a panel.
    EXPECT_EQ(GraphicsActiveObjectFactoryBase::CreateGraphicsObject(list, o8, true), nullptr);
    p = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(callout, o7, false);
    EXPECT_EQ(any->created, 2);
    delete p;
    // A newly created class id equals no other, so no factory serves it and the answer is null.
    EXPECT_EQ(GraphicsActiveObjectFactoryBase::CreateGraphicsObject(IGraphicsActiveObject::ClassId::Create(), o7, false),
              nullptr);
    h1.reset();
    h2.reset();
    EXPECT_EQ(alive, 0);
}

// Follows panels through their whole round: built, shown in a panel, handed back, reused in the
// order of release, and finally thrown out when memory is short. The pool holds plain pointers, so
// the alive counter is checked after each step that may delete.
TEST(PanelFactories, PoolsReuseFirstInFirstOutAndShrink)
{
    int alive = 0;
    const IGraphicsActiveObject::ClassId kind = IGraphicsActiveObject::ClassId::Create();
    TestFactory* factory = new TestFactory({{kind, -1}}, &alive);
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(factory);
    auto resolved = GraphicsActiveObjectFactoryBase::FindFactory(kind, 3, false);
    ASSERT_TRUE(resolved);
    System::IActiveObjectPtr object(new TestObject(3));

    // A row inside a panel, connected to a list's signal.
    Emitter list;
    GraphicsPanelPrimitive panel(Qt::Vertical);
    std::vector<Row*> rows;
    for (int i = 0; i < 3; ++i) {
        rows.push_back(dynamic_cast<Row*>(resolved->AcquirePanel(kind, object)));
        panel.AddItem(rows.back(), GraphicsPanelPrimitive::StretchPreferred);
        QObject::connect(&list, &Emitter::Ping, rows.back(), &Row::Receive);
    }
    // The first row's own parts wired to it: a button inside it and an
    // object it owns.
    auto* part = new GraphicsButtonPrimitive(rows[0]);
    QObject::connect(part, &GraphicsButtonPrimitive::SignalClicked, rows[0], &Row::Receive);
    auto* owned = new Emitter;
    owned->setParent(rows[0]);
    QObject::connect(owned, &Emitter::Ping, rows[0], &Row::Receive);
    Q_EMIT list.Ping();
    EXPECT_EQ(rows[0]->received, 1);
    for (Row* row : rows)
        panel.DeleteItem(row); // handed back, not deleted
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(factory->PoolSize(3, kind), 3);
    EXPECT_EQ(rows[1]->parentItem(), nullptr);
    EXPECT_FALSE(rows[1]->GetActiveObject());
    EXPECT_EQ(rows[1]->resets, 1);
    Q_EMIT list.Ping();
    // The connection to the outside list was cut on release, otherwise a reused row would also
    // answer to the list it was shown in before.
    EXPECT_EQ(rows[0]->received, 1); // pooled panels receive nothing

    Row* again = dynamic_cast<Row*>(resolved->AcquirePanel(kind, object));
    // The pool hands out the row released first. Nothing new is built, so created stays at 3.
    EXPECT_EQ(again, rows[0]);
    EXPECT_EQ(again->GetActiveObject(), object);
    EXPECT_EQ(factory->created, 3);
    // Its own parts still reach it; the list does not.
    Q_EMIT part->SignalClicked();
    Q_EMIT owned->Ping();
    Q_EMIT list.Ping();
    // One from the first ping, one from the button and one from the owned object make 3.
    // Connections from a row's own parts survive the pool, because nobody would make them again.
    EXPECT_EQ(again->received, 3);

    // A forced release deletes later, even with the factory present.
    IGraphicsActiveObject::ReleaseToFactory(again, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(alive, 2);

    // 60 pooled: level 2 keeps the 50 released first, level 5 empties.
    std::vector<IGraphicsActiveObject*> many;
    // The first two come from the pool, rows[1] ahead of rows[2], and the other 58 are new.
    // Releasing them in the same order puts rows[1] at the front again.
    for (int i = 0; i < 60; ++i)
        many.push_back(resolved->AcquirePanel(kind, object));
    for (IGraphicsActiveObject* p : many)
        resolved->ReleasePanel(p);
    ASSERT_EQ(factory->PoolSize(3, kind), 60);
    System::IMemoryManagment::ReleaseTo(2);
    EXPECT_EQ(factory->PoolSize(3, kind), 50);
    EXPECT_EQ(alive, 50);
    // The ten released last were dropped, so the row at the front is still rows[1]. It is given
    // back at once, to leave all 50 in the pool for the next step.
    EXPECT_EQ(resolved->AcquirePanel(kind, object), rows[1]);
    resolved->ReleasePanel(rows[1]);
    // True means that something was freed. The panels are deleted at once, since alive is 0
    // without any events delivered, and with the pool empty the next calls answer false.
    EXPECT_TRUE(factory->OnLowMemory(5));
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(factory->OnLowMemory(5));
    EXPECT_FALSE(factory->OnLowMemory(3));

    // A panel without the factory's marks is not pooled.
    Row* stray = new Row(&alive);
    resolved->ReleasePanel(stray);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(alive, 0);
    holder.reset();
}

} // namespace


}  // namespace primitives_test

#include "primitives_test.moc"

// The skin packed by the build: every size class has its theme, keyboard
// and pictures, and a panel with texts and pictures drawn with it looks as
// designed. The screenshots are saved beside the build as skin-<class>.png.
#include "GuiTestSupport.h"

#include "core/InputDevices.h"
#include "core/SettingsFormat.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/ListPanels.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "gui/Resources/ResourceArchive.h"
#include "testkit/skin_pack.h"

#include <QApplication>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImageReader>
#include <QPainter>
#include <QTextCodec>

#include <gmock/gmock.h>

using namespace GuiTest;

namespace {

// Checks the packed skin once for each size class, from its settings and picture sizes up to the
// pixels of widgets drawn with it. SizeClass() selects the directory to read, and Scale() turns
// sizes given at scale 1 into that class's pixels. The tests that lay out widgets first install a
// ScopedTheme, then register the managers they need, and only then build the widgets, set their
// geometry and call DoLayout. Positions, colours and texts are read after that, since no event
// loop runs to do the layout.
class SkinTest : public testkit::SkinClassTest {
protected:
    // The cache is static and outlives the fixture, so it is emptied to keep pictures drawn for
    // one size class out of the next run.
    void TearDown() override { System::DrawnPictureCache::Clear(); }

};

TEST_P(SkinTest, EveryClassHasItsFiles)
{
    const QString root = QStringLiteral("tarnmobile:/") + SizeClass();
    QSettings theme(root + "/TarnMobile/Theme.conf", SettingsFormat::Register());
    // Qt wants the codec set right after construction, before the first value is read.
    theme.setIniCodec("UTF-8");
    // Sizes are rounded after scaling: a scale of 1.5 would ask for 18 here.
    EXPECT_EQ(theme.value("fonts/Default/sizePx").toInt(), qRound(12 * Scale()));
    EXPECT_EQ(theme.value("backgrounds/Button/className").toString(), QStringLiteral("System::SimpleBackground"));
    QSettings keyboard(root + "/Keyboard/Keyboard.conf", SettingsFormat::Register());
    keyboard.setIniCodec("UTF-8");
    EXPECT_EQ(keyboard.value("Keyboard/Settings/Keyboards").toStringList(),
              (QStringList{"Russian", "English", "Digits"}));
    EXPECT_EQ(keyboard.value("Keyboard/Russian/Aliases/ru00").toString(), QString::fromUtf8("й"));
    const QRectF q = keyboard.value("Keyboard/English/Buttons/q").toRectF();
    // 0.1 has no exact binary form and needs a tolerance; 0.25 below has one and can be compared
    // directly.
    EXPECT_NEAR(q.width(), 0.1, 1e-6);
    EXPECT_EQ(q.height(), 0.25);
    // Sizes at scale 1. Each side is scaled and rounded by itself, so 80 by 16 at a scale of 1.5
    // would be 120 by 24.
    const struct {
        const char* path;
        int w, h;
    } pictures[] = {
        {"/TarnMobile/search.png", 24, 24},
        {"/TarnMobile/search-pressed.png", 24, 24},
        {"/TarnMobile/check-checked.png", 20, 20},
        {"/Keyboard/keyboard_button.png", 32, 40},
        {"/Keyboard/keyboard_button_hint.png", 32, 40},
        {"/Directory/FirmOnMap.png", 24, 32},
        {"/Directory/rating5.png", 80, 16},
    };
    for (const auto& p : pictures) {
        QImageReader reader(root + QLatin1String(p.path));
        // QImageReader gives an invalid size for a file it can't open or recognise, so a picture
        // missing from the pack fails here too.
        EXPECT_EQ(reader.size(), QSize(qRound(p.w * Scale()), qRound(p.h * Scale()))) << p.path;
    }
}

// Rows whose button at the right shows the object on the map name that
// button's picture, and the picture of that action is in the pack: without
// it the button is there but cannot be seen.
TEST_P(SkinTest, RowsThatShowTheirObjectOnTheMapShowTheMapButton)
{
    const QString root = QStringLiteral("tarnmobile:/") + SizeClass();
    QSettings theme(root + "/TarnMobile/Theme.conf", SettingsFormat::Register());
    theme.setIniCodec("UTF-8");
    for (const char* row : {"Directory::FilialWithCornerButton", "Search::ActiveObjectButtonSearch"}) {
        SCOPED_TRACE(row);
        const QString name = theme.value(QLatin1String("css/") + QLatin1String(row) + QLatin1String("/secondaryImageName")).toString();
        // The next step cuts the last four characters, so the name has to end in ".png". As an
        // example, ":/x/row.png" turns into "tarnmobile:/x/row-ClickActionShowOnMap.png".
        ASSERT_TRUE(name.endsWith(QLatin1String(".png"))) << name.toStdString();
        // ":/" names the application's resources, which the pack serves.
        QString picture = name.left(name.size() - 4) + QLatin1String("-ClickActionShowOnMap.png");
        if (picture.startsWith(QLatin1String(":/")))
            picture = QLatin1String("tarnmobile") + picture;
        EXPECT_EQ(QImageReader(picture).size(), QSize(qRound(24 * Scale()), qRound(24 * Scale())))
            << picture.toStdString();
    }
}

// A list screen as the skin draws it: a caption, rows with an icon, a text
// and a chevron, and a button.
TEST_P(SkinTest, APanelWithTextsAndPicturesLooksAsDesigned)
{
    const QString root = QStringLiteral("tarnmobile:/") + SizeClass();
    Core::ThemePtr themePtr(new Core::Theme(root + "/TarnMobile/Theme.conf", SettingsFormat::Register(),
                                            QTextCodec::codecForName("UTF-8")));
    // Has to be in place before the widgets look up their backgrounds and fonts by name. Locals
    // are destroyed in reverse order, so the scene goes first, then the managers, and the theme
    // last.
    ScopedTheme theme(themePtr);
    System::ComponentHolderPtr images = System::NVComponentBase::Register(new System::ImageManager(QString()));
    System::ComponentHolderPtr backgrounds = System::NVComponentBase::Register(new System::BackgroundManager);
    System::ComponentHolderPtr fonts = System::NVComponentBase::Register(new System::FontManager);

    const double s = Scale();
    const QSize screen(qRound(240 * s), qRound(320 * s));
    // Gives the ":/" resource form of the path, unlike root above, which carries the "tarnmobile"
    // prefix.
    auto picture = [this](const char* name) {
        return QStringLiteral(":/") + SizeClass() + QStringLiteral("/TarnMobile/") + QLatin1String(name);
    };
    QGraphicsScene scene(0, 0, screen.width(), screen.height());
    GraphicsPanelPrimitive* page = new GraphicsPanelPrimitive(Qt::Vertical);
    page->SetBackgroundName(QStringLiteral("backgrounds/Screen"));
    page->SetSpacing(0);

    GraphicsPanelPrimitive* caption = new GraphicsPanelPrimitive(Qt::Horizontal);
    caption->SetBackgroundName(QStringLiteral("backgrounds/Caption"));
    caption->SetMargins(QMargins(qRound(6 * s), qRound(6 * s), qRound(6 * s), qRound(6 * s)));
    GraphicsImagePrimitive* back = new GraphicsImagePrimitive(picture("back-light.png"));
    caption->AddItem(back, GraphicsPanelPrimitive::StretchMinimal);
    GraphicsTextPrimitive* title =
        new GraphicsTextPrimitive(QStringLiteral("Kelo city guide"), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
    title->SetFontStyleName(QStringLiteral("fonts/Caption"));
    // The title takes the width that the minimal back icon leaves over.
    caption->AddItem(title, GraphicsPanelPrimitive::StretchExpanding);
    page->AddItem(caption, GraphicsPanelPrimitive::StretchPreferred);

    const char* rows[][2] = {{"search.png", "Search organisations"},
                             {"map.png", "City map"},
                             {"bookmark.png", "Bookmarks"},
                             {"settings.png", "Settings"}};
    QList<GraphicsPanelPrimitive*> rowPanels;
    for (const auto& r : rows) {
        GraphicsPanelPrimitive* row = new GraphicsPanelPrimitive(Qt::Horizontal);
        row->SetBackgroundName(QStringLiteral("backgrounds/Row"));
        row->SetMargins(QMargins(qRound(8 * s), qRound(8 * s), qRound(8 * s), qRound(8 * s)));
        // The order of the AddItem calls matters: the checks below read the icon as ItemAt(0) and
        // the text as ItemAt(1).
        row->AddItem(new GraphicsImagePrimitive(picture(r[0])), GraphicsPanelPrimitive::StretchMinimal);
        GraphicsTextPrimitive* text =
            new GraphicsTextPrimitive(QString::fromLatin1(r[1]), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
        text->SetFontStyleName(QStringLiteral("fonts/Row"));
        row->AddItem(text, GraphicsPanelPrimitive::StretchExpanding);
        row->AddItem(new GraphicsImagePrimitive(picture("chevron.png")), GraphicsPanelPrimitive::StretchMinimal);
        page->AddItem(row, GraphicsPanelPrimitive::StretchPreferred);
        rowPanels.append(row);
    }
    // One highlighted row among plain ones lets the two backgrounds be compared in the same
    // picture.
    rowPanels[1]->SetHighLighted(true);

    GraphicsPanelPrimitive* buttonRow = new GraphicsPanelPrimitive(Qt::Horizontal);
    buttonRow->SetMargins(QMargins(qRound(16 * s), qRound(12 * s), qRound(16 * s), qRound(12 * s)));
    GraphicsPanelPrimitive* button = new GraphicsPanelPrimitive(Qt::Horizontal);
    button->SetBackgroundName(QStringLiteral("backgrounds/Button"));
    button->SetMargins(QMargins(qRound(8 * s), qRound(6 * s), qRound(8 * s), qRound(6 * s)));
    GraphicsImagePrimitive* check = new GraphicsImagePrimitive(picture("check.png"));
    // The state is set by hand on the picture itself; the count of accent pixels below depends on
    // it.
    check->SetStateFlags(QGraphicsTarnWidget::StateChecked);
    button->AddItem(check, GraphicsPanelPrimitive::StretchMinimal);
    GraphicsTextPrimitive* label = new GraphicsTextPrimitive(QStringLiteral("Show on map"), Qt::AlignCenter | Qt::TextSingleLine);
    label->SetFontStyleName(QStringLiteral("fonts/Button"));
    button->AddItem(label, GraphicsPanelPrimitive::StretchExpanding);
    buttonRow->AddItem(button, GraphicsPanelPrimitive::StretchExpanding);
    page->AddItem(buttonRow, GraphicsPanelPrimitive::StretchPreferred);
    // Takes the spare height of the full-screen page, so that the rows and the button above it
    // keep their preferred heights.
    GraphicsPlaceHolderPrimitive* filler = new GraphicsPlaceHolderPrimitive;
    page->AddItem(filler, GraphicsPanelPrimitive::StretchExpanding);

    scene.addItem(page);
    page->setGeometry(QRectF(QPointF(0, 0), QSizeF(screen)));
    page->SetDeepLayout(true);
    // Run by hand, because the drawing and the rectangles read below need final positions straight
    // away.
    page->DoLayout();

    QImage shot(screen, QImage::Format_ARGB32);
    // A spot that the page leaves unpainted stays black and so fails the background colour checks.
    shot.fill(Qt::black);
    {
        // The inner block ends the painter before the image is saved and its pixels are read.
        QPainter painter(&shot);
        painter.setRenderHint(QPainter::Antialiasing);
        // Source and target have the same size, so a scene coordinate is also a pixel coordinate.
        // Both helpers below rely on this.
        scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(screen)), scene.sceneRect());
    }
    // The size class in the name keeps the runs from overwriting each other's screenshot.
    const QString out = QStringLiteral(KELO_BINARY_DIR "/skin-") + SizeClass() + QStringLiteral(".png");
    EXPECT_TRUE(shot.save(out, "PNG"));

    // Takes a point as fractions of the rectangle, counted from its top left. Both must stay below
    // 1, as 1 would be the first pixel past the edge.
    auto colorAt = [&shot](const QRectF& r, qreal fx, qreal fy) {
        return QColor(shot.pixel(int(r.x() + r.width() * fx), int(r.y() + r.height() * fy)));
    };
    // Counts exact matches only. Antialiased edges blend into other colours and don't count, so
    // the limits below are far smaller than the area of a glyph or an icon.
    auto count = [&shot](const QRectF& r, QColor c) {
        int n = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x)
                n += QColor(shot.pixel(x, y)) == c;
        return n;
    };
    const QRectF captionRect = caption->sceneBoundingRect();
    EXPECT_EQ(captionRect.width(), screen.width());
    // At scale 1 this is x = int(240 * 0.98) = 235, inside the six-pixel right margin that starts
    // at 234, so the title can't cover the sampled pixel.
    EXPECT_EQ(colorAt(captionRect, 0.98, 0.5), QColor("#00897B"));
    EXPECT_GT(count(title->sceneBoundingRect(), Qt::white), 10 * s); // white caption text
    // Rows: white, the highlighted one tinted, icons and texts in ink.
    EXPECT_EQ(colorAt(rowPanels[0]->sceneBoundingRect(), 0.99, 0.05), QColor(Qt::white));
    // Samples the margin near the top right corner, beyond the chevron: at scale 1, x = int(240 *
    // 0.99) = 237, and the margin starts at 232.
    EXPECT_EQ(colorAt(rowPanels[1]->sceneBoundingRect(), 0.99, 0.05), QColor("#E0F2F1"));
    for (GraphicsPanelPrimitive* row : rowPanels) {
        const QRectF icon = row->ItemAt(0)->sceneBoundingRect();
        // The expected height is the item's own, so this fixes the icon's width and leaves its
        // height to the layout.
        EXPECT_EQ(icon.size(), QSizeF(qRound(24 * s), row->ItemAt(0)->size().height()));
        // An icon's inked area grows with the square of the scale: the limit is 4 pixels at scale
        // 1 and 16 at scale 2.
        EXPECT_GT(count(icon, QColor("#37474F")), 4 * s * s);
        const QRectF text = row->ItemAt(1)->sceneBoundingRect();
        EXPECT_GT(count(text, QColor("#263238")), 4);
        EXPECT_GT(row->sceneBoundingRect().height(), 24 * s);
    }
    // The button: its own background, the checked box in the accent.
    const QRectF buttonRect = button->sceneBoundingRect();
    // Half way across but high up, to hit the background above the label's letters.
    EXPECT_EQ(colorAt(buttonRect, 0.5, 0.15), QColor("#ECEFF1"));
    // The accent colour inside the box tells the checked picture from the unchecked one.
    EXPECT_GT(count(check->sceneBoundingRect(), QColor("#00897B")), 20 * s * s);
    EXPECT_LT(buttonRect.bottom(), screen.height());
    // removeItem hands ownership back to the caller, so the page has to be deleted here.
    scene.removeItem(page);
    delete page;
}

// A distance or a count beside a row's text keeps its one line: the skin
// lays out "1.4км" whole, never "1." over "4км", both in a numbered row and
// at the end of a branch row's address line, with the address taking what
// is left.
TEST_P(SkinTest, DistancesAndCountsBesideARowTextStayOnOneLine)
{
    const QString root = QStringLiteral("tarnmobile:/") + SizeClass();
    ScopedTheme theme(Core::ThemePtr(new Core::Theme(root + "/TarnMobile/Theme.conf", SettingsFormat::Register(),
                                                     QTextCodec::codecForName("UTF-8"))));
    System::ComponentHolderPtr fonts = System::NVComponentBase::Register(new System::FontManager);
    const int width = qRound(240 * Scale());
    QGraphicsScene scene(0, 0, width, 2 * width);

    const QString longAddress = QStringLiteral("Euroset, филиал 1, Луговая улица, 6/Луговая улица, 5 - офис 59");
    for (const QString& distance : {QStringLiteral("1.4км"), QStringLiteral("12км"), QStringLiteral("850м"),
                                    QStringLiteral("рядом"), QStringLiteral("1234")}) {
        SCOPED_TRACE(distance.toStdString());
        GraphicsListPanelWithRange* ranged = new GraphicsListPanelWithRange;
        ranged->SetTexts(QStringLiteral("Станция «Луговая»"), distance);

        GraphicsPanelPrimitive* line = new GraphicsPanelPrimitive(Qt::Horizontal);
        GraphicsTextPrimitive* address = new GraphicsTextPrimitive(line);
        address->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        address->SetStyleName(QStringLiteral("OrganizationFilialListPanel-textAddress"));
        address->SetText(longAddress);
        GraphicsTextPrimitive* inlineDistance = new GraphicsTextPrimitive(line);
        // Starts out word-wrapped like the address, so the single-line flag expected below has to
        // come from the style.
        inlineDistance->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        inlineDistance->SetStyleName(QStringLiteral("OrganizationFilialListPanel-textDistance"));
        inlineDistance->SetText(distance);
        line->AddItem(address, GraphicsPanelPrimitive::StretchExpanding);
        line->AddItem(inlineDistance, GraphicsPanelPrimitive::StretchMinimal);

        int y = 0;
        // The cast gives both list elements the same type, without which the braced list would not
        // compile.
        for (GraphicsPanelPrimitive* row : {static_cast<GraphicsPanelPrimitive*>(ranged), line}) {
            scene.addItem(row);
            // The width is fixed and the height follows from it, because the long address wraps.
            // Adding each height to y stacks the rows without overlap.
            row->setGeometry(QRectF(0, y, width, row->SizeForWidth(width).height()));
            row->DoLayout();
            y += qRound(row->size().height());
        }
        for (GraphicsTextPrimitive* text : {ranged->NumberItem(), inlineDistance}) {
            EXPECT_TRUE(text->TextFlags() & Qt::TextSingleLine) << text->objectName().toStdString();
            const QFontMetricsF metrics = text->FontSpec()->Metrics();
            const QMargins m = text->Margins();
            // The item must hold the whole text plus its side margins: an advance of 30 with
            // margins of 2 and 2 needs at least 34.
            EXPECT_GE(text->size().width(), metrics.horizontalAdvance(distance) + m.left() + m.right())
                << text->objectName().toStdString();
            // Lays the text out again in the space inside the margins, so that the prepared text
            // read below belongs to the width the row really gave it.
            text->LayoutText(QSizeF(text->size().width() - m.left() - m.right(), text->size().height() - m.top() - m.bottom()), false);
            // Two lines would reach twice the line spacing. With a spacing of 14, one line is
            // about 14 high and a wrapped text would be 28 or more.
            EXPECT_LT(text->PreparedText().size().height(), 2 * metrics.lineSpacing())
                << text->objectName().toStdString();
            // The height alone would also pass for a shortened text, so the content is compared as
            // well.
            EXPECT_EQ(text->PreparedText().text(), distance) << text->objectName().toStdString();
        }
        // The address wraps beside it and keeps all its words.
        EXPECT_GT(address->size().width(), width / 2);
        // Both items have the same parent, so their geometries share one coordinate system and can
        // be compared directly.
        EXPECT_LE(address->geometry().right(), inlineDistance->geometry().left());
        // The scene is reused for the next distance, so this round's rows leave it before they are
        // deleted.
        scene.removeItem(ranged);
        scene.removeItem(line);
        delete ranged;
        delete line;
    }
}

// A page opened with the keys puts the focus on its first choice, which is
// often the checked one: the skin shows it checked (the checked fill) and
// focused (the focus frame), not focused alone as if it were unchecked.
TEST_P(SkinTest, AFocusedChoiceShowsWhetherItIsChecked)
{
    const QString root = QStringLiteral("tarnmobile:/") + SizeClass();
    ScopedTheme theme(Core::ThemePtr(new Core::Theme(root + "/TarnMobile/Theme.conf", SettingsFormat::Register(),
                                                     QTextCodec::codecForName("UTF-8"))));
    System::ComponentHolderPtr backgrounds = System::NVComponentBase::Register(new System::BackgroundManager);
    System::ComponentHolderPtr fonts = System::NVComponentBase::Register(new System::FontManager);
    // Static state that outlives the test: the old value is kept here and set again on the last
    // line.
    const bool keys = Core::InputDevices::IsKeyNavigation();
    Core::InputDevices::SetKeyNavigation(true);
    const int width = qRound(240 * Scale());
    QGraphicsScene scene(0, 0, width, width);
    QEvent activate(QEvent::WindowActivate);
    // No view shows this scene, so it is activated by hand. In an inactive scene setFocus only
    // remembers the item, which then doesn't have the focus.
    QApplication::sendEvent(&scene, &activate);

    GraphicsPanelPrimitive* page = new GraphicsPanelPrimitive(Qt::Vertical);
    page->SetSpacing(0);
    GraphicsRadioButton* first = new GraphicsRadioButton(QStringLiteral("network"), QStringLiteral("Automatically"),
                                                         GraphicsTextPrimitive::DefaultFlags, page);
    GraphicsRadioButton* second = new GraphicsRadioButton(QStringLiteral("network"), QStringLiteral("Forbidden"),
                                                          GraphicsTextPrimitive::DefaultFlags, page);
    page->AddItem(first, GraphicsPanelPrimitive::StretchPreferred);
    page->AddItem(second, GraphicsPanelPrimitive::StretchPreferred);
    scene.addItem(page);
    page->setGeometry(0, 0, width, page->SizeForWidth(width).height());
    page->DoLayout();
    // Qt ignores setFocus on an item without this flag.
    first->setFlag(QGraphicsItem::ItemIsFocusable, true);
    second->setFlag(QGraphicsItem::ItemIsFocusable, true);

    // Fill and frame colours of a button, drawn alone.
    auto look = [&](GraphicsRadioButton* button) {
        // Rounded to whole pixels, so the part of the scene that is rendered maps one to one onto
        // the image.
        const QRect r = button->sceneBoundingRect().toRect();
        QImage shot(r.size(), QImage::Format_ARGB32);
        shot.fill(Qt::black);
        {
            QPainter painter(&shot);
            scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(r.size())), QRectF(r));
        }
        // The fill is sampled at mid height, four scaled pixels in from the left and so past the
        // two-pixel frame; the frame is sampled on the top row at mid width. name() gives
        // lower-case "#rrggbb", which is why the expected colours are written that way.
        return std::make_pair(QColor(shot.pixel(qRound(4 * Scale()), r.height() / 2)).name(),
                              QColor(shot.pixel(r.width() / 2, 0)).name());
    };
    struct Case {
        bool checked, focused;
        const char* fill;
        bool focusFrame;
    };
    // The focus frame is the accent two pixels wide; the checked fill is the
    // accent's tint.
    const Case cases[] = {{false, false, "#eceff1", false},
                          {false, true, "#eceff1", true},
                          {true, false, "#b2dfdb", false},
                          {true, true, "#b2dfdb", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.checked) + " " + std::to_string(c.focused));
        first->SetChecked(c.checked);
        // The other button takes the opposite state, so exactly one of the two is checked in each
        // case.
        second->SetChecked(!c.checked);
        (c.focused ? first : second)->setFocus();
        // In an unfocused case the focus goes to the second button, which takes it away from the
        // first after an earlier case. The colours below mean nothing unless this holds.
        ASSERT_EQ(first->IsFocused(), c.focused);
        const auto seen = look(first);
        EXPECT_EQ(seen.first.toStdString(), c.fill);
        // Compares two truth values, so a frame on an unfocused button fails just as a missing one
        // on a focused button does.
        EXPECT_EQ(seen.second == QLatin1String("#00897b"), c.focusFrame) << seen.second.toStdString();
    }
    scene.removeItem(page);
    delete page;
    Core::InputDevices::SetKeyNavigation(keys);
}

INSTANTIATE_TEST_SUITE_P(SizeClasses, SkinTest,
                         testkit::SkinSizeClasses(),
                         [](const ::testing::TestParamInfo<std::pair<const char*, int>>& info) {
                             // The first half of the pair becomes the test name suffix, so it has
                             // to be unique and made of letters, digits or underscores, as
                             // googletest requires.
                             return std::string(info.param.first);
                         });

} // namespace

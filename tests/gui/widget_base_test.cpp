// The widget base: defaults, size hints, backgrounds per state, theming on
// construction and on renaming, relayout requests and touch events.
#include "GuiTestSupport.h"

#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Basic/QGraphicsTarnWidget.h"

#include <QCoreApplication>
#include <QTouchEvent>

#include <gmock/gmock.h>

using namespace GuiTest;

namespace {

// Makes the protected sizeHint and sceneEvent callable from a test and notes the relayout requests
// that reach this widget. Requests still go on to the base class, so its own handling stays in
// play.
class Probe : public QGraphicsTarnWidget {
public:
    using QGraphicsTarnWidget::QGraphicsTarnWidget;
    using QGraphicsTarnWidget::sizeHint;
    bool SceneEvent(QEvent* e) { return sceneEvent(e); }
    bool event(QEvent* e) override
    {
        // The widget pointer is taken out here because the event itself does not outlive its
        // delivery.
        if (e->type() == ItemRelayoutRequest::Type())
            requests.append(static_cast<ItemRelayoutRequest*>(e)->Widget());
        return QGraphicsTarnWidget::event(e);
    }
    // Widgets named by the requests, in order of arrival; not owned.
    QList<QGraphicsTarnWidget*> requests;
};

// Keys right under css/QGraphicsTarnWidget hold for the class, those under its "named" part only
// for a widget of that style name. There is deliberately no background for the disabled state:
// BackgroundFollowsTheState relies on that gap.
QSettings::SettingsMap WidgetTheme()
{
    QSettings::SettingsMap keys;
    keys.insert("bg/W/className", "System::SimpleBackground");
    keys.insert("bg/W-highlighted/className", "System::SimpleBackground");
    keys.insert("bg/W-focused/className", "System::SimpleBackground");
    keys.insert("bg/Other/className", "System::SimpleBackground");
    keys.insert("css/QGraphicsTarnWidget/backgroundName", "bg/W");
    keys.insert("css/QGraphicsTarnWidget/margins", QVariant::fromValue(QMargins(1, 2, 3, 4)));
    // A new widget has no name yet and so keeps fonts/Default; renaming it to "named" brings in
    // this style and its size of 14.
    keys.insert("css/QGraphicsTarnWidget/named/fontStyleName", "fonts/Title");
    keys.insert("fonts/Title/sizePx", 14);
    return keys;
}

// Puts a theme and the three managers in place for each test. Tests on plain TEST run without them
// and see the bare defaults.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme.reset(new ScopedTheme(WidgetTheme()));
        images = System::NVComponentBase::Register(new System::ImageManager(QString()));
        backgrounds = System::NVComponentBase::Register(new System::BackgroundManager);
        fonts = System::NVComponentBase::Register(new System::FontManager);
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp, so the theme outlasts the managers.
        fonts.reset();
        backgrounds.reset();
        images.reset();
        theme.reset();
    }
    std::unique_ptr<ScopedTheme> theme;
    System::ComponentHolderPtr images, backgrounds, fonts;
};

TEST(WidgetBase, DefaultsAndSizeHints)
{
    Probe widget;
    EXPECT_EQ(widget.Margins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(widget.StateFlags(), 0);
    EXPECT_FALSE(widget.TestOptionFlag(0xF));
    EXPECT_EQ(widget.BackgroundMode(), 3);
    EXPECT_TRUE(widget.BackgroundName().isEmpty());
    EXPECT_EQ(widget.FontStyleName(), QStringLiteral("fonts/Default"));
    EXPECT_FALSE(widget.Background());
    EXPECT_TRUE(widget.sizePolicy().hasHeightForWidth());

    // A side of -1 is unconstrained. A constrained side is cut to whole pixels: 30.7 gives 30 and
    // 12.9 gives 12. The preferred size answers only when exactly one side is given, and fills the
    // other with 50; with both or neither it is 0 x 0.
    const struct {
        Qt::SizeHint which;
        QSizeF constraint;
        QSizeF expected;
    } cases[] = {
        {Qt::MaximumSize, {-1, -1}, {524287, 524287}},
        {Qt::MaximumSize, {30.7, -1}, {30, 524287}},
        {Qt::MinimumSize, {-1, -1}, {0, 0}},
        {Qt::MinimumSize, {-1, 12.9}, {0, 12}},
        {Qt::PreferredSize, {120, -1}, {120, 50}},
        {Qt::PreferredSize, {-1, 70}, {50, 70}},
        {Qt::PreferredSize, {120, 70}, {0, 0}},
        {Qt::PreferredSize, {-1, -1}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(widget.sizeHint(c.which, c.constraint), c.expected) << c.which;

    // Touch events are always taken.
    QTouchEvent touch(QEvent::TouchBegin);
    // Qt sends the rest of a touch sequence only to an item that accepted its TouchBegin, so both
    // the result and the accepted mark count.
    EXPECT_TRUE(widget.SceneEvent(&touch));
    EXPECT_TRUE(touch.isAccepted());

    // Flags are bits: two are set in one call, and clearing one must leave the other alone.
    widget.SetStateFlag(QGraphicsTarnWidget::StateChecked | QGraphicsTarnWidget::StatePressed, true);
    EXPECT_TRUE(widget.TestStateFlag(QGraphicsTarnWidget::StatePressed));
    widget.SetStateFlag(QGraphicsTarnWidget::StateChecked, false);
    EXPECT_EQ(widget.StateFlags(), int(QGraphicsTarnWidget::StatePressed));
    widget.SetHighLighted(true);
    EXPECT_TRUE(widget.IsHighLighted());
}

TEST_F(WidgetTest, ThemeAppliesOnConstructionAndOnRenaming)
{
    Probe widget;
    EXPECT_EQ(widget.BackgroundName(), QStringLiteral("bg/W"));
    EXPECT_EQ(widget.Margins(), QMargins(1, 2, 3, 4));
    EXPECT_EQ(widget.FontStyleName(), QStringLiteral("fonts/Default"));
    // A value unlike the theme's bg/W: were the class-level keys applied again by the renaming,
    // the last check would find bg/W.
    widget.SetBackgroundName(QStringLiteral("bg/Other"));
    widget.SetStyleName(QStringLiteral("named"));
    EXPECT_EQ(widget.objectName(), QStringLiteral("named"));
    EXPECT_EQ(widget.FontStyleName(), QStringLiteral("fonts/Title"));
    EXPECT_EQ(widget.FontSpec()->PixelSize(), 14);
    // Class-level values are not applied again.
    EXPECT_EQ(widget.BackgroundName(), QStringLiteral("bg/Other"));
}

TEST_F(WidgetTest, BackgroundFollowsTheState)
{
    auto manager = System::NVComponentBase::Resolve<System::IBackgroundManager>();
    Probe widget;
    // The checks below compare pointers, not looks, so they hold only while the manager hands out
    // the same object for a name. The state is asked for after a semicolon, while the theme key
    // has a hyphen: "bg/W;highlighted" is found under bg/W-highlighted.
    const GraphicsBackgroundPtr normal = manager->GetBackground(QStringLiteral("bg/W"));
    const GraphicsBackgroundPtr highlighted = manager->GetBackground(QStringLiteral("bg/W;highlighted"));
    ASSERT_TRUE(normal);
    ASSERT_TRUE(highlighted);
    EXPECT_EQ(widget.Background(), normal);
    widget.SetHighLighted(true);
    EXPECT_EQ(widget.Background(), highlighted);
    // Disabled without a disabled background: the highlighted one still shows.
    widget.setEnabled(false);
    EXPECT_EQ(widget.Background(), highlighted);
    widget.SetHighLighted(false);
    EXPECT_EQ(widget.Background(), normal);

    // Renaming to the same name forgets what was looked up.
    manager->RemoveBackground(QStringLiteral("bg/W"));
    GraphicsBackgroundPtr replacement(new System::SimpleBackground);
    manager->AddBackground(QStringLiteral("bg/W"), replacement);
    // The widget holds on to the background it looked up earlier, so a change in the manager goes
    // unseen until the name is set again, even to the same value.
    EXPECT_EQ(widget.Background(), normal);
    widget.SetBackgroundName(QStringLiteral("bg/W"));
    EXPECT_EQ(widget.Background(), replacement);

    GraphicsBackgroundPtr own(new System::SimpleBackground);
    // A background given directly takes the place of the named one and empties the name.
    widget.SetBackground(own);
    EXPECT_TRUE(widget.BackgroundName().isEmpty());
    EXPECT_EQ(widget.Background(), own);
}

TEST(WidgetBase, RelayoutRequestsGoToTheNearestReceiver)
{
    // Nested as outer, middle, between, inner. Each child belongs to its parent item, so only the
    // outermost lives on the stack.
    Probe outer;
    Probe* middle = new Probe(&outer);
    Probe* between = new Probe(middle);
    Probe* inner = new Probe(between);
    inner->updateGeometry();
    // Requests travel through the event queue; without this call the lists would be empty whatever
    // the widgets did.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(outer.requests.isEmpty());
    EXPECT_TRUE(middle->requests.isEmpty());

    // Both ancestors are receivers now, so the test shows that the search upwards ends at the
    // nearer one.
    outer.SetOptionFlag(QGraphicsTarnWidget::OptionRelayoutReceiver, true);
    middle->SetOptionFlag(QGraphicsTarnWidget::OptionRelayoutReceiver, true);
    inner->updateGeometry();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(middle->requests.size(), 1);
    // The request names the receiver's own child on the way down to the changed widget, not the
    // changed widget itself.
    EXPECT_EQ(middle->requests.first(), between);
    EXPECT_TRUE(outer.requests.isEmpty());
}

} // namespace

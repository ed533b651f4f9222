// The screen base: default options and texts, context names, the show and
// hide animations per transition, the state order around the hooks, the
// relayout request, and a widget deleted elsewhere that the screen must not
// delete again.
#include "gui/Basic/ScreenFrame.h"
#include "testkit/screen_manager_stub.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <gtest/gtest.h>

#include <vector>

using namespace System;

namespace {

class FakeManager : public testkit::ScreenManagerStub {
public:
    FakeManager() : testkit::ScreenManagerStub("screen_manager") {}
    int AnimationDuration() const override { return duration; }
    QRectF GetFrameRect(const IScreenFramePtr& frame) const override
    {
        askedFrame = frame;
        return frameRect;
    }
    void GetPanelButtonIds(const IScreenFramePtr& frame, std::list<std::string>& ids) override
    {
        if (frame)
            ids.push_back("search_frame");
    }
    void UpdateStyle(int props) override { relayouts.push_back(props); }

    int duration = 300;
    QRectF frameRect = QRectF(0, 30, 480, 560);
    mutable IScreenFramePtr askedFrame;
    std::vector<int> relayouts;
};

class PlainScreen : public ScreenFrame {
public:
    PlainScreen() : ScreenFrame("plain_frame") {}
    using ScreenFrame::DisposeWidget;
    using ScreenFrame::RequestRelayout;
    using ScreenFrame::SetWidget;
};

// Records each hook with whether the widget was visible when it ran.
class HookScreen : public ScreenFrame {
public:
    HookScreen() : ScreenFrame("hook_frame") { SetWidget(new QGraphicsWidget); }
    void OnShowing(const SwitchFrameContextPtr&) override { Record("showing"); }
    void OnShown(const SwitchFrameContextPtr&) override { Record("shown"); }
    void OnHiding(const SwitchFrameContextPtr&) override { Record("hiding"); }
    void OnHidden(const SwitchFrameContextPtr&) override { Record("hidden"); }
    void Record(const std::string& hook) { calls.push_back(hook + (GetWidget()->isVisible() ? "+" : "-")); }
    std::vector<std::string> calls;
};

// A screen covering the whole scene (option field 2 = 2).
class FullScreen : public PlainScreen {
public:
    ScreenOptions GetScreenOptions() const override
    {
        ScreenOptions options;
        options[1] = 2;
        return options;
    }
};

struct Registered {
    Registered() : manager(new FakeManager), managerHolder(NVComponentBase::Register(manager)) {}
    FakeManager* manager;
    ComponentHolderPtr managerHolder;
};

QPropertyAnimation* Animated(QAbstractAnimation* group, const char* property)
{
    auto* parallel = qobject_cast<QParallelAnimationGroup*>(group);
    for (int i = 0; parallel && i < parallel->animationCount(); ++i) {
        auto* animation = qobject_cast<QPropertyAnimation*>(parallel->animationAt(i));
        if (animation && animation->propertyName() == property)
            return animation;
    }
    return nullptr;
}

} // namespace

TEST(ScreenFrame, DefaultsAndContextNames)
{
    auto* screen = new PlainScreen;
    ComponentHolderPtr holder = NVComponentBase::Register(screen);
    const ScreenOptions options = screen->GetScreenOptions();
    const int expected[8] = {1, 1, 1, 1, 3, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(options[i], expected[i]) << "field " << i + 1;
    EXPECT_TRUE(screen->GetBackCaption().isEmpty());
    EXPECT_TRUE(screen->GetMenuCaption().isEmpty());
    EXPECT_EQ(screen->State(), IScreenFrame::StateHidden);
    EXPECT_FALSE(screen->Back());
    EXPECT_EQ(screen->GetFocusWidget(), nullptr);
    EXPECT_FALSE(screen->NeedsReshow());

    // One context name, "Context:" and the type name; distinct per class.
    ASSERT_EQ(screen->ContextNames().size(), 1u);
    EXPECT_EQ(screen->ContextNames().front(), "Context:" + screen->TypeName().toStdString());
    EXPECT_EQ(screen->GetContextPanelName(), screen->ContextNames().front());
    HookScreen other;
    EXPECT_NE(other.TypeName(), screen->TypeName());
    EXPECT_TRUE(screen->TypeName().endsWith(QStringLiteral("PlainScreen"))) << screen->TypeName().toStdString();

    // Found by its name as a screen.
    IScreenFramePtr found = NVComponentBase::Resolve<IScreenFrame>("plain_frame");
    EXPECT_EQ(found.get(), static_cast<IScreenFrame*>(screen));

    // Without a manager the query gives only the screen's own names; with
    // one, the manager completes them for this screen.
    std::list<std::string> ids;
    screen->GetPanelButtonIds(ids);
    EXPECT_EQ(ids, screen->ContextNames());
    Registered registered;
    screen->GetPanelButtonIds(ids);
    EXPECT_EQ(ids, (std::list<std::string>{screen->ContextNames().front(), "search_frame"}));
    EXPECT_EQ(registered.manager->askedFrame, nullptr); // no rectangle asked yet

    screen->RequestRelayout(3);
    EXPECT_EQ(registered.manager->relayouts, std::vector<int>{3});
}

TEST(ScreenFrame, AnimationsPerTransition)
{
    Registered registered;
    auto* screen = new PlainScreen;
    ComponentHolderPtr holder = NVComponentBase::Register(screen);
    EXPECT_EQ(screen->CreateAnimation(2, 2), nullptr); // no widget

    QGraphicsScene scene(0, 0, 480, 640);
    auto* widget = new QGraphicsWidget;
    widget->setGeometry(0, 30, 480, 560);
    scene.addItem(widget);
    screen->SetWidget(widget);

    const QRectF e = registered.manager->frameRect;
    const QRectF g = widget->geometry();
    struct Case {
        int transition, direction;
        bool geometry, opacity;
        QVariant geometryStart, geometryEnd, opacityEnd;
    } cases[] = {
        {2, 2, true, true, QRectF(-480, 30, 480, 560), e, 1.0},
        {3, 2, true, true, QRectF(480, 30, 480, 560), e, 1.0},
        {1, 2, true, true, QVariant(), e, 1.0},
        {4, 2, false, false, {}, {}, {}},
        {2, 1, true, false, QVariant(), g.translated(480, 0), {}},
        {3, 1, true, false, QVariant(), g.translated(-480, 0), {}},
        {1, 1, false, true, {}, {}, 0.0},
        {4, 1, false, false, {}, {}, {}},
        {1, 7, false, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "transition " << c.transition << " direction " << c.direction);
        std::unique_ptr<QAbstractAnimation> group(screen->CreateAnimation(c.transition, c.direction));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->parent(), widget);
        QPropertyAnimation* geometry = Animated(group.get(), "geometry");
        QPropertyAnimation* opacity = Animated(group.get(), "opacity");
        ASSERT_EQ(geometry != nullptr, c.geometry);
        ASSERT_EQ(opacity != nullptr, c.opacity);
        if (geometry) {
            EXPECT_EQ(geometry->startValue(), c.geometryStart);
            EXPECT_EQ(geometry->endValue(), c.geometryEnd);
            EXPECT_EQ(geometry->duration(), 300);
            EXPECT_EQ(geometry->easingCurve().type(), QEasingCurve::Linear);
            EXPECT_EQ(geometry->targetObject(), widget);
        }
        if (opacity) {
            EXPECT_EQ(opacity->endValue(), c.opacityEnd);
            EXPECT_EQ(opacity->duration(), 300);
        }
    }
    // The manager was asked for this screen's own rectangle.
    EXPECT_EQ(registered.manager->askedFrame.get(), static_cast<IScreenFrame*>(screen));

    // Animations switched off: the same animations, with duration 0.
    registered.manager->duration = 0;
    std::unique_ptr<QAbstractAnimation> off(screen->CreateAnimation(3, 2));
    ASSERT_NE(Animated(off.get(), "geometry"), nullptr);
    EXPECT_EQ(Animated(off.get(), "geometry")->duration(), 0);
    EXPECT_EQ(off->duration(), 0);

    // A widget in no scene fades, whatever the transition.
    scene.removeItem(widget);
    std::unique_ptr<QAbstractAnimation> fade(screen->CreateAnimation(3, 1));
    EXPECT_EQ(Animated(fade.get(), "geometry"), nullptr);
    EXPECT_EQ(Animated(fade.get(), "opacity")->endValue(), QVariant(0.0));
}

TEST(ScreenFrame, FullSceneScreenEndsOnTheSceneRectangle)
{
    Registered registered;
    auto* screen = new FullScreen;
    ComponentHolderPtr holder = NVComponentBase::Register(screen);
    QGraphicsScene scene(0, 0, 480, 640);
    auto* widget = new QGraphicsWidget;
    scene.addItem(widget);
    screen->SetWidget(widget);
    std::unique_ptr<QAbstractAnimation> group(screen->CreateAnimation(2, 2));
    EXPECT_EQ(Animated(group.get(), "geometry")->endValue(), QVariant(QRectF(0, 0, 480, 640)));
    EXPECT_EQ(Animated(group.get(), "geometry")->startValue(), QVariant(QRectF(-480, 0, 480, 640)));
}

TEST(ScreenFrame, StatesRunHooksAroundVisibility)
{
    HookScreen screen;
    QGraphicsWidget* widget = screen.GetWidget();
    widget->hide();
    widget->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    const SwitchFrameContextPtr context(new SwitchFrameContext);
    screen.SetState(0, context);
    EXPECT_TRUE(widget->isVisible());
    screen.SetState(1, context);
    EXPECT_EQ(widget->cacheMode(), QGraphicsItem::NoCache);
    screen.SetState(2, context);
    screen.SetState(3, context);
    EXPECT_FALSE(widget->isVisible());
    screen.SetState(9, context);
    EXPECT_EQ(screen.State(), 9);
    // Showing runs its hook before the widget shows; hidden runs after it hid.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"showing-", "shown+", "hiding+", "hidden-"}));
}

TEST(ScreenFrame, WidgetDeletedElsewhereIsNotDeletedAgain)
{
    {
        // The scene goes first and takes the widget with it.
        PlainScreen screen;
        auto* scene = new QGraphicsScene;
        auto* widget = new QGraphicsWidget;
        scene->addItem(widget);
        screen.SetWidget(widget);
        delete scene;
        EXPECT_EQ(screen.GetWidget(), nullptr);
    }
    {
        // Disposing twice, and a replacement disposing of the old widget.
        PlainScreen screen;
        QPointer<QGraphicsWidget> first = new QGraphicsWidget;
        screen.SetWidget(first);
        screen.SetWidget(first);
        QPointer<QGraphicsWidget> second = new QGraphicsWidget;
        screen.SetWidget(second);
        EXPECT_EQ(screen.GetWidget(), second.data());
        screen.DisposeWidget();
        screen.DisposeWidget();
        EXPECT_EQ(screen.GetWidget(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(first.isNull());
        EXPECT_TRUE(second.isNull());
    }
    {
        // A widget still held is deleted with the screen.
        QPointer<QGraphicsWidget> widget = new QGraphicsWidget;
        {
            PlainScreen screen;
            screen.SetWidget(widget);
        }
        EXPECT_TRUE(widget.isNull());
    }
}

// The screen manager hands a switch's parameters to the incoming screen
// through the screen interface; a screen built on the base takes them as
// the state to restore, whether they are a fresh request or a history entry.
TEST(ScreenFrame, SwitchParametersReachRestoreState)
{
    class StateScreen : public PlainScreen {
    public:
        void RestoreState(const PropertyList& state) override { restored.push_back(state.GetOr<int>("id", -1)); }
        std::vector<int> restored;
    };
    StateScreen screen;
    IScreenFrame& asManagerSeesIt = screen;
    PropertyList request;
    request.Set<int>("id", 42);
    asManagerSeesIt.SetParameters(request);
    asManagerSeesIt.SetParameters(PropertyList());
    EXPECT_EQ(screen.restored, (std::vector<int>{42, -1}));
}

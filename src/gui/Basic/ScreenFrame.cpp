/*
 * Ties a screen's life cycle to its graphics widget: it registers the screen under its id, builds
 * the animations that show or hide the widget, and runs the screen's hooks as the state changes.
 * The widget is held by a guarded pointer, so its deletion elsewhere leaves the pointer null. The
 * screen manager is looked up on demand and supplies the frame rectangle, the animation duration
 * and the panel buttons. Initialize must run before the screen can be found by its id.
 */
#include "gui/Basic/ScreenFrame.h"

#include "System/GraphicsItems.h"
#include "System/KeyCommands.h"

#include <QEasingCurve>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace System {

namespace {

// The group owns the animation. Unless the caller sets a start value, it runs from the property's
// value at the moment it starts.
QPropertyAnimation* AddAnimation(QParallelAnimationGroup* group, QGraphicsWidget* widget, const char* property,
                                 int duration)
{
    QPropertyAnimation* animation = new QPropertyAnimation(widget, property, group);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setDuration(duration);
    group->addAnimation(animation);
    return animation;
}

QRectF MovedToX(const QRectF& rect, qreal x)
{
    // moveLeft shifts the rectangle and keeps its width, where setLeft would stretch it.
    QRectF moved = rect;
    moved.moveLeft(x);
    return moved;
}

} // namespace

const QRectF& ScreenFrame::DefaultSceneRect()
{
    static const QRectF rect(0, 0, 320, 240);
    return rect;
}

ScreenFrame::ScreenFrame(const std::string& name) : NVComponentBase(name) {}

ScreenFrame::~ScreenFrame()
{
    manager_.reset();
    contextNames_.clear();
    // A widget deleted with its scene or by the screen itself is already
    // forgotten by the guarded pointer.
    if (QGraphicsWidget* widget = widget_.data()) {
        // Cleared before the delete, so code run by the widget's destruction no longer finds it
        // here.
        widget_.clear();
        delete widget;
    }
}

void ScreenFrame::Initialize()
{
    RegisterComponent();
    // The name comes from the object's dynamic type, which is complete here but would still be
    // this base class in the constructor.
    contextNames_.push_back(GetContextPanelName());
    // Screens are found by their component name, the screen id.
    RegisterInterfaceAndNames<IScreenFrame>(this, {GetName()});
}

// Turns "N6System11ScreenFrameE" into "System::ScreenFrame". The demangler allocates its result
// with malloc, hence the free; when it fails, the mangled name is returned.
QString ScreenFrame::TypeName() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

std::string ScreenFrame::GetContextPanelName() const
{
    return "Context:" + TypeName().toStdString();
}

boost::shared_ptr<IScreenManager> ScreenFrame::GetScreenManager()
{
    // Held weakly, so the screen does not keep the manager alive; once expired, it is resolved
    // again.
    boost::shared_ptr<IScreenManager> manager = manager_.lock();
    if (!manager) {
        manager = Resolve<IScreenManager>();
        manager_ = manager;
    }
    return manager;
}

// Returns null without a widget, otherwise a group owned by the widget. Transition 2 slides
// rightwards, 3 leftwards, 4 adds no animation and the others fade. In a scene 320 wide starting
// at 0, a screen of that width shown with transition 2 starts at x = -320 and with 3 at x = 320.
QAbstractAnimation* ScreenFrame::CreateAnimation(int transition, int direction)
{
    QGraphicsWidget* widget = GetWidget();
    if (!widget)
        return nullptr;
    const boost::shared_ptr<IScreenManager> manager = GetScreenManager();
    QRectF target = DefaultSceneRect();
    int duration = 0;
    if (manager) {
        target = manager->GetFrameRect(ResolveFirst<IScreenFrame>(GetId()));
        duration = manager->AnimationDuration();
    }
    QRectF scene = DefaultSceneRect();
    // Outside a scene there are no edges to slide from, so transition 1, the fade, replaces
    // whatever was asked.
    if (QGraphicsScene* s = widget->scene())
        scene = s->sceneRect();
    else
        transition = 1;
    const ScreenOptions options = GetScreenOptions();

    QParallelAnimationGroup* group = new QParallelAnimationGroup(widget);
    if (direction == AnimateShow) {
        if (transition != 4) {
            const QRectF end = options[1] == 2 ? scene : target;
            QPropertyAnimation* geometry = AddAnimation(group, widget, "geometry", duration);
            geometry->setEndValue(end);
            // Slides set the opacity too, because an earlier fade-out may have left it at 0.
            QPropertyAnimation* opacity = AddAnimation(group, widget, "opacity", duration);
            opacity->setEndValue(1.0);
            if (transition == 2)
                geometry->setStartValue(MovedToX(end, scene.x() - end.width()));
            else if (transition == 3)
                geometry->setStartValue(MovedToX(end, scene.x() + scene.width()));
        }
    } else if (direction == AnimateHide) {
        const QRectF current = widget->geometry();
        if (transition == 2) {
            AddAnimation(group, widget, "geometry", duration)->setEndValue(MovedToX(current, scene.x() + scene.width()));
        } else if (transition == 3) {
            AddAnimation(group, widget, "geometry", duration)->setEndValue(MovedToX(current, scene.x() - current.width()));
        } else if (transition != 4) {
            AddAnimation(group, widget, "opacity", duration)->setEndValue(0.0);
        }
    }
    return group;
}

void ScreenFrame::SetState(int state, const SwitchFrameContextPtr& context)
{
    (void)GetScreenOptions();
    QGraphicsWidget* widget = GetWidget();
    // Stored before the hooks run, so that they already see the new state.
    state_ = state;
    switch (state) {
    case StateShowing:
        OnShowing(context);
        // Read again, because OnShowing may have created or replaced the widget.
        if ((widget = GetWidget()))
            widget->setVisible(true);
        break;
    case StateShown:
        OnShown(context);
        // Once shown, the widget is painted directly again, ending any caching turned on through
        // SetItemCache.
        if ((widget = GetWidget()))
            widget->setCacheMode(QGraphicsItem::NoCache);
        break;
    case StateHiding:
        OnHiding(context);
        break;
    case StateHidden:
        // Hidden before the hook runs, so OnHidden may dispose of the widget.
        if (widget)
            widget->setVisible(false);
        OnHidden(context);
        break;
    default:
        break;
    }
}

void ScreenFrame::GetPanelButtonIds(std::list<std::string>& ids)
{
    // Replaces the caller's list with the screen's own context names before the manager is given
    // it.
    ids = contextNames_;
    if (const boost::shared_ptr<IScreenManager> manager = GetScreenManager())
        manager->GetPanelButtonIds(ResolveFirst<IScreenFrame>(GetId()), ids);
}

void ScreenFrame::SetItemCache(bool on)
{
    // With the cache on, Qt keeps the widget's rendering in a pixmap and can move it without
    // painting it again.
    if (QGraphicsWidget* widget = GetWidget())
        widget->setCacheMode(on ? QGraphicsItem::DeviceCoordinateCache : QGraphicsItem::NoCache);
}

int ScreenFrame::KeyCommand(QKeyEvent* event)
{
    return TranslateKeyEvent(event);
}

void ScreenFrame::RequestRelayout(int flags)
{
    if (const boost::shared_ptr<IScreenManager> manager = GetScreenManager())
        manager->UpdateStyle(flags);
}

void ScreenFrame::SetWidget(QGraphicsWidget* widget)
{
    // Setting the same widget again must not dispose of it. A different one, or null, deletes the
    // old widget first.
    if (widget_.data() == widget)
        return;
    DisposeWidget();
    widget_ = widget;
}

void ScreenFrame::DisposeWidget()
{
    if (QGraphicsWidget* widget = widget_.data()) {
        widget_.clear();
        DeleteGraphicsItem(widget, false);
    }
}

} // namespace System

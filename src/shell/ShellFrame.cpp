/*
 * Drives a screen's widget through showing and hiding. CreateAnimation only builds a group that
 * moves or fades the widget and leaves starting it to the caller; visibility changes in SetState
 * alone. Both go through GetWidget and accept a null widget, while the screen manager supplies the
 * duration and the target rectangle.
 */
#include "shell/ShellFrame.h"

#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace Shell {

ShellFrame::ShellFrame(const std::string& name)
    : NVComponentBase(name)
{
}

void ShellFrame::Initialize()
{
    RegisterComponent();
    // Done here and not in the constructor, where the virtual call and metaObject() would not yet
    // reach the derived class.
    contextNames_.push_back(GetContextPanelName());
    RegisterInterface<System::IScreenFrame>(this);
}

std::string ShellFrame::GetContextPanelName() const
{
    return std::string("Context:") + metaObject()->className();
}

void ShellFrame::GetPanelButtonIds(std::list<std::string>& ids)
{
    ids = contextNames_;
}

void ShellFrame::SetItemCache(bool on)
{
    if (QGraphicsWidget* widget = GetWidget())
        widget->setCacheMode(on ? QGraphicsItem::DeviceCoordinateCache : QGraphicsItem::NoCache);
}

QAbstractAnimation* ShellFrame::CreateAnimation(int transition, int kind)
{
    QGraphicsWidget* widget = GetWidget();
    if (!widget)
        return nullptr;
    boost::shared_ptr<System::IScreenManager> manager = GetScreenManager();
    const int duration = manager ? manager->AnimationDuration() : 0;
    QRectF scene(0, 0, 320, 240);
    // Without a scene there are no edges to slide from, so any transition, even 4, becomes a fade.
    if (widget->scene())
        scene = widget->scene()->sceneRect();
    else
        transition = 1;
    QParallelAnimationGroup* group = new QParallelAnimationGroup(widget);
    auto add = [group, widget, duration](const char* property, const QVariant& start, const QVariant& end) {
        QPropertyAnimation* animation = new QPropertyAnimation(widget, property);
        // With no start value, Qt animates from the value the property has when the animation
        // starts.
        if (start.isValid())
            animation->setStartValue(start);
        animation->setEndValue(end);
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::Linear);
        group->addAnimation(animation);
    };
    if (kind == AnimateShow) {
        // An empty group, not null: null is kept for a screen without a widget.
        if (transition == 4)
            return group;
        QRectF end = scene;
        if (manager) {
            System::IScreenFramePtr me = NVComponentBase::ResolveFirst<System::IScreenFrame>(GetId());
            end = manager->GetFrameRect(me);
        }
        QVariant start;
        // Starts just outside the scene edge. With a scene 480 wide from x 0 and a target at x 20,
        // width 440, transition 2 shifts by -460 to x -440, and transition 3 shifts by 460 to x
        // 480.
        if (transition == 2)
            start = end.translated(scene.x() - end.width() - end.x(), 0);
        else if (transition == 3)
            start = end.translated(scene.x() + scene.width() - end.x(), 0);
        add("geometry", start, end);
        add("opacity", QVariant(), 1.0);
    } else if (kind == AnimateHide) {
        const QRectF g = widget->geometry();
        if (transition == 2)
            add("geometry", QVariant(), g.translated(scene.x() + scene.width() - g.x(), 0));
        else if (transition == 3)
            add("geometry", QVariant(), g.translated(scene.x() - g.width() - g.x(), 0));
        else if (transition != 4)
            add("opacity", QVariant(), 0.0);
    }
    return group;
}

void ShellFrame::SetState(int state, const System::SwitchFrameContextPtr& context)
{
    // Stored before the hooks run, so State() called inside a hook gives the new state.
    state_ = state;
    switch (state) {
    case StateShowing:
        OnShowing(context);
        if (QGraphicsWidget* widget = GetWidget())
            widget->setVisible(true);
        break;
    case StateShown:
        OnShown(context);
        // Drops any cache set through SetItemCache once the screen is shown.
        if (QGraphicsWidget* widget = GetWidget())
            widget->setCacheMode(QGraphicsItem::NoCache);
        break;
    case StateHiding:
        OnHiding(context);
        break;
    case StateHidden:
        if (QGraphicsWidget* widget = GetWidget())
            widget->setVisible(false);
        OnHidden(context);
        break;
    default:
        break;
    }
}

boost::shared_ptr<System::IScreenManager> ShellFrame::GetScreenManager()
{
    // If nothing resolves, the result is null and the next call looks again.
    boost::shared_ptr<System::IScreenManager> manager = manager_.lock();
    if (!manager) {
        manager = Resolve<System::IScreenManager>();
        manager_ = manager;
    }
    return manager;
}

} // namespace Shell

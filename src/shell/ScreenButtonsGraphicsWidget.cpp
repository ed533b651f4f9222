/*
 * The widget's button children are placed in cells that grid_ computes from the size, margins and
 * button measures, each button's index choosing its cell. Moves and resizes go through
 * AnimateLayout, which glides the buttons or, without a duration, hands over to Relayout. Both
 * stop the group in running_ first, so two animations do not pull at the same buttons. Buttons
 * whose index is beyond the grid's visible count are hidden.
 */
#include "shell/ScreenButtonsGraphicsWidget.h"

#include "System/ComponentBase.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneMoveEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace Shell {

ScreenButtonsGraphicsWidget::Button::Button(QGraphicsItem* parent, int index, const System::ISimpleButtonPtr& button)
    : GraphicsPanelPrimitive(Qt::Vertical, parent)
    , index_(index)
    , button_(button)
{
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    if (button_)
        setObjectName(button_->Name());
    GraphicsImagePrimitive* picture = new GraphicsImagePrimitive;
    AddItem(picture, StretchPreferred);
    GraphicsTextPrimitive* caption = nullptr;
    if (button_ && !button_->Caption().isEmpty()) {
        caption = new GraphicsTextPrimitive(button_->Caption(), GraphicsTextPrimitive::DefaultFlags);
        AddItem(caption, StretchPreferred);
    }
    ApplyTheme(this, false);
    // The picture and the caption are styled under the entry's style key.
    ApplyTheme(picture, false);
    if (caption)
        ApplyTheme(caption, false);
    // Negative values clear an explicit minimum, leaving the panel's own size hint to decide.
    setMinimumSize(-1, -1);
}

void ScreenButtonsGraphicsWidget::Button::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Accepting the press makes the button the mouse grabber, so the release is delivered here
    // even when the pointer has left it.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        GraphicsPanelPrimitive::mousePressEvent(event);
}

void ScreenButtonsGraphicsWidget::Button::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    GraphicsPanelPrimitive::mouseReleaseEvent(event);
    // Letting go outside the button cancels the click. Click comes last, so no member is used
    // after the entry's action has run.
    if (button_ && rect().contains(event->pos()))
        button_->Click();
}

ScreenButtonsGraphicsWidget::ScreenButtonsGraphicsWidget(QGraphicsItem* parent)
    : QGraphicsTarnWidget(parent)
{
    grid_.SetButtonSize(buttonSize_);
    grid_.SetButtonSpace(buttonSpace_);
    ApplyTheme(this, false);
}

ScreenButtonsGraphicsWidget::~ScreenButtonsGraphicsWidget()
{
    // The animations target the button children, so they are stopped while those still exist.
    StopRunning();
}

void ScreenButtonsGraphicsWidget::SetButtonSize(const QSize& size)
{
    buttonSize_ = size;
    // This changes no geometry by itself; the new size counts from the next ComputeGrid. The same
    // holds for SetButtonSpace.
    grid_.SetButtonSize(size);
}

void ScreenButtonsGraphicsWidget::SetButtonSpace(int space)
{
    buttonSpace_ = space;
    grid_.SetButtonSpace(space);
}

void ScreenButtonsGraphicsWidget::SetButtonCount(int count)
{
    grid_.SetButtonCount(count);
    // The visible count is up to date after this, but the buttons move only with the next layout.
    ComputeGrid();
}

void ScreenButtonsGraphicsWidget::ComputeGrid()
{
    const QMargins& m = Margins();
    grid_.Compute(size().width(), size().height(), QMarginsF(m.left(), m.top(), m.right(), m.bottom()));
}

int ScreenButtonsGraphicsWidget::FocusedIndex() const
{
    for (QGraphicsItem* child : childItems())
        if (child->type() == Button::Type && child->hasFocus())
            return static_cast<Button*>(child)->Index();
    return -1;
}

void ScreenButtonsGraphicsWidget::SetFocusedIndex(int index)
{
    // The -1 that FocusedIndex returns for no focus is ignored here, so a remembered index can be
    // passed back unchecked. The range depends on the last computed grid.
    if (index < 0 || index >= grid_.VisibleCount())
        return;
    for (QGraphicsItem* child : childItems())
        if (child->type() == Button::Type && static_cast<Button*>(child)->Index() == index) {
            child->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void ScreenButtonsGraphicsWidget::StopRunning()
{
    if (running_) {
        running_->stop();
        // A started group deletes itself when stopped, but one returned by AnimateLayout with
        // deferStart may not have been started; this disposes of that too, and a repeated
        // deleteLater does no harm.
        running_->deleteLater();
    }
    running_.clear();
}

void ScreenButtonsGraphicsWidget::Relayout()
{
    StopRunning();
    ComputeGrid();
    for (QGraphicsItem* child : childItems()) {
        if (child->type() != Button::Type)
            continue;
        Button* button = static_cast<Button*>(child);
        if (button->Index() < grid_.VisibleCount()) {
            button->show();
            button->setGeometry(ButtonRect(button->Index()));
        } else {
            button->hide();
        }
    }
}

QParallelAnimationGroup* ScreenButtonsGraphicsWidget::AnimateLayout(int duration, bool deferStart)
{
    // A duration below 1 asks for the screen manager's; with no manager it is 0 and the buttons
    // are placed at once.
    if (duration < 1) {
        boost::shared_ptr<System::IScreenManager> manager =
            System::NVComponentBase::Resolve<System::IScreenManager>();
        duration = manager ? manager->AnimationDuration() : 0;
    }
    if (suppressed_ || duration <= 0) {
        Relayout();
        return nullptr;
    }
    StopRunning();
    ComputeGrid();
    QParallelAnimationGroup* group = new QParallelAnimationGroup(this);
    for (QGraphicsItem* child : childItems()) {
        if (child->type() != Button::Type)
            continue;
        Button* button = static_cast<Button*>(child);
        if (button->Index() < grid_.VisibleCount()) {
            button->show();
            QPropertyAnimation* move = new QPropertyAnimation(button, "geometry");
            // No start value is set, so each button starts from the geometry it has when the
            // animation begins; moveEvent relies on this.
            move->setEndValue(ButtonRect(button->Index()));
            move->setDuration(duration);
            move->setEasingCurve(QEasingCurve::Linear);
            group->addAnimation(move);
        } else {
            button->hide();
        }
    }
    // The duration is above 0 here, so a total of 0 means that no button is visible and there is
    // nothing to run.
    if (group->duration() == 0) {
        delete group;
        return nullptr;
    }
    // A deferred group is remembered as well: the caller starts it, but a layout that comes first
    // stops and deletes it.
    running_ = group;
    if (!deferStart)
        group->start(QAbstractAnimation::DeleteWhenStopped);
    return group;
}

void ScreenButtonsGraphicsWidget::moveEvent(QGraphicsSceneMoveEvent* event)
{
    QGraphicsTarnWidget::moveEvent(event);
    const QPointF delta = event->newPos() - event->oldPos();
    // The buttons stay where they were on screen, then glide.
    for (QGraphicsItem* child : childItems())
        if (child->type() == Button::Type) {
            Button* button = static_cast<Button*>(child);
            // Children move along with the widget, so the shift is taken back. If the widget goes
            // from x 0 to 100, a button at 20 is put at -80, still at 20 on screen, and then
            // glides to its cell.
            button->setGeometry(button->geometry().translated(-delta));
        }
    AnimateLayout(0, false);
}

void ScreenButtonsGraphicsWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    // When one geometry change both moves and resizes the widget, this call replaces the glide
    // that the move began and continues from where the buttons are.
    AnimateLayout(0, false);
}

} // namespace Shell

/*
 * Shows a two-state switch as a slider picture that moves sideways under a border picture, and
 * pairs it with a label in a panel. Dragging, animation and resizing all move the slider through
 * one offset, which paint() adds to the left edge of the border. On release, a short press without
 * much movement flips the state, while a drag settles on the nearer side; both end in SetOn(). The
 * panel takes the key input and flips the switch through the same method.
 */
#include "gui/Buttons/GraphicsSwitchButton.h"

#include "core/InputDevices.h"
#include "System/ComponentBase.h"
#include "System/KeyCommands.h"
#include "System/ScreenInterfaces.h"

#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <cstdlib>

namespace {

// 8 mm in tenths of a millimetre.
const int DragThresholdLmu = 80;
// Used only where no length-unit converter is registered: 8 mm at 96 dpi.
const int FallbackDragThreshold = 30;

} // namespace

GraphicsSwitchButton::GraphicsSwitchButton(QGraphicsItem* parent) : GraphicsImagePrimitive(parent)
{
    ApplyTheme(this, false);
    SetOptionFlag(OptionNoKineticDrag, true);
    // While this timer runs, a press can still become a click; after a second it counts as a drag.
    clickTimer_.setSingleShot(true);
    clickTimer_.setInterval(1000);
    if (boost::shared_ptr<System::ILMUConvertor> converter =
            System::NVComponentBase::Resolve<System::ILMUConvertor>("monitor"))
        dragThreshold_ = converter->LmuToPixels(DragThresholdLmu);
    else
        dragThreshold_ = FallbackDragThreshold;
}

QString GraphicsSwitchButton::SliderImageName() const
{
    return slider_ ? slider_->GetName() : QString();
}

void GraphicsSwitchButton::SetSliderImageName(const QString& name)
{
    // Only a loaded slider counts as unchanged, so setting the same name again retries a load that
    // gave nothing.
    if (slider_ && slider_->GetName() == name)
        return;
    slider_.reset();
    if (!name.isEmpty())
        if (boost::shared_ptr<System::IImageManager> manager =
                System::NVComponentBase::Resolve<System::IImageManager>())
            slider_ = manager->GetPictureCollection(name);
    update();
}

// Does not limit the value; mouseMoveEvent() does so before it calls.
void GraphicsSwitchButton::SetSliderOffset(int offset)
{
    sliderOffset_ = offset;
    update();
}

// Offset that shows the right end of the slider picture, zero or below when the picture is at
// least as wide as the border. A picture 100 wide in a border 60 wide gives -40, and a positive
// extra[0] of 5 makes it -45. Without a slider or a picture the result is 0.
int GraphicsSwitchButton::OffPosition()
{
    if (!slider_)
        return 0;
    QRect border(0, 0, 0, 0);
    // A null painter asks for the border rectangle alone; nothing is drawn.
    Draw(nullptr, &border);
    System::PictureInfo info;
    slider_->GetPicture(StateName(), MaxLength, border.height(), System::PictureNoTransformed, &info);
    if (info.path.isEmpty())
        return 0;
    int travel = info.size.width() - border.width();
    if (info.extra[0] > 0)
        travel += info.extra[0];
    return -travel;
}

// The slide is outside the state test on purpose: after a drag that did not change the state, the
// slider still has to return to its resting place.
void GraphicsSwitchButton::SetOn(bool on)
{
    if (on != IsOn()) {
        SetStateFlag(StateChecked, on);
        EmitToggled(on);
    }
    int duration = 0;
    // Uses a third of the general animation time, so 300 becomes 100. Without a manager the
    // duration stays 0 and the slider jumps.
    if (boost::shared_ptr<System::IScreenManager> manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        duration = manager->AnimationDuration() / 3;
    const int target = StatePosition();
    if (duration <= 0) {
        SetSliderOffset(target);
        return;
    }
    auto* animation = new QPropertyAnimation(this, "sliderOffset", this);
    animation->setStartValue(sliderOffset_);
    animation->setEndValue(target);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    // The animation deletes itself when it ends; as a child of the switch it also goes away if the
    // switch is destroyed first.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool GraphicsSwitchButton::SetPressed(bool on)
{
    if (on == IsPressed())
        return false;
    SetStateFlag(StatePressed, on);
    if (on)
        EmitPressed();
    else
        EmitReleased();
    update();
    return true;
}

void GraphicsSwitchButton::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    GraphicsImagePrimitive::resizeEvent(event);
    // The end positions depend on the border size, so the offset is set again after the base class
    // has handled the resize, without animation.
    SetSliderOffset(StatePosition());
}

void GraphicsSwitchButton::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && boundingRect().contains(event->pos())) {
        SetPressed(true);
        // Two positions are kept: the last one gives the step of each move, the press one the
        // whole distance for telling a click from a drag.
        lastPosition_ = event->pos();
        pressPosition_ = event->pos();
        clickTimer_.start();
    }
    event->accept();
}

void GraphicsSwitchButton::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !IsPressed())
        return;
    const QPointF pos = event->pos();
    // Once stopped, the timer stays off for this press, so moving back to the start does not make
    // it a click again.
    if (clickTimer_.isActive() && (pressPosition_ - pos).manhattanLength() > dragThreshold_)
        clickTimer_.stop();
    int offset = int(sliderOffset_ + int(pos.x()) - lastPosition_.x());
    lastPosition_ = pos;
    // With an offset of -5 and an on position of 0, a move of 20 to the right stops at 0. The
    // pointer position was stored unlimited, so moving back by 3 gives -3 at once.
    offset = qBound(OffPosition(), offset, OnPosition());
    SetSliderOffset(offset);
}

void GraphicsSwitchButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = IsPressed();
    SetPressed(false);
    // Comes before SetOn(), so click handlers still see the old state, unlike those of
    // GraphicsButtonPrimitive.
    if (wasPressed)
        EmitClicked();
    if (clickTimer_.isActive() && (pressPosition_ - event->pos()).manhattanLength() <= dragThreshold_) {
        clickTimer_.stop();
        SetOn(!IsOn());
    } else {
        const int off = OffPosition();
        // Compares with the middle of the travel: from -40 to 0 that is -20, so -19 turns the
        // switch on and -20 turns it off.
        SetOn(sliderOffset_ > off + std::abs(OnPosition() - off) / 2);
    }
}

void GraphicsSwitchButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QRect border(0, 0, 0, 0);
    Draw(nullptr, &border);
    painter->save();
    // Cuts off the parts of the slider picture that stick out of the border, within any clip
    // already set.
    painter->setClipRect(border, Qt::IntersectClip);
    if (slider_) {
        const QImage image = slider_->GetPicture(StateName(), MaxLength, border.height(), 0);
        if (!image.isNull())
            painter->drawImage(QPoint(int(border.x() + sliderOffset_), border.y()), image);
    }
    // Drawn after the slider, so the border picture lies on top of it.
    Draw(painter, nullptr);
    painter->restore();
}

// ---------------------------------------------------------------------------

GraphicsSwitchTextPanel::GraphicsSwitchTextPanel(const QString& text, QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Horizontal, parent)
{
    // The panel takes the focus, since the key handler is here and not in the switch.
    if (Core::InputDevices::HasKeyboard())
        setFlag(ItemIsFocusable, true);
    SetSpacing(0);
    SetMargins(QMargins(0, 0, 0, 0));
    text_ = new GraphicsTextPrimitive(this);
    switch_ = new GraphicsSwitchButton(this);
    ApplyTheme(this, false);
    AddItem(text_, StretchExpanding);
    AddItem(switch_, StretchMinimal);
    text_->SetText(text);
}

void GraphicsSwitchTextPanel::SetFontStyleName(const QString& name)
{
    if (text_)
        text_->SetFontStyleName(name);
}

// Flips the state directly, so a key press causes a toggle but no pressed, released or clicked
// signal.
void GraphicsSwitchTextPanel::keyPressEvent(QKeyEvent* event)
{
    if (System::TranslateKeyEvent(event) == System::KeySelect)
        switch_->SetOn(!switch_->IsOn());
}

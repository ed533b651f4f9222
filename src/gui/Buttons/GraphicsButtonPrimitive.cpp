/*
 * Turns mouse and key input into presses, toggles and clicks on a themed panel. A left press sets
 * a state flag and a release inside the button runs Click(), which toggles, reports and signals;
 * Background() picks its picture from the same flags. Flag changes are also handed down to the
 * child items, where button states stop at a nested button. The derived classes build on this with
 * forwarded text and picture properties, a ready-made check button, an exclusive group and a front
 * for a button component.
 */
#include "gui/Buttons/GraphicsButtonPrimitive.h"

#include "core/InputDevices.h"
#include "gui/Buttons/FunctionalityStat.h"
#include "System/ComponentBase.h"
#include "System/KeyCommands.h"

#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>

namespace {

// Keys of the stateBackgrounds_ cache, one for each name suffix; they have to differ from each
// other, or two states would share a picture.
enum StateKey { KeyChecked = 1, KeyPressed = 2, KeyFocusedChecked = 0x1000 };

// Expects a single flag, as SetStateFlag() gets it: the mask is compared whole, not bit by bit.
bool IsButtonState(int mask)
{
    return mask == QGraphicsTarnWidget::StatePressed || mask == QGraphicsTarnWidget::StateChecked ||
           mask == QGraphicsTarnWidget::StateNotPassedOn;
}

} // namespace

GraphicsButtonPrimitive::GraphicsButtonPrimitive(QGraphicsItem* parent, Qt::WindowFlags flags)
    : GraphicsPanelPrimitive(Qt::Horizontal, parent, flags)
{
    Init();
}

GraphicsButtonPrimitive::GraphicsButtonPrimitive(Qt::Orientation orientation, QGraphicsItem* parent,
                                                 Qt::WindowFlags flags)
    : GraphicsPanelPrimitive(orientation, parent, flags)
{
    Init();
}

GraphicsButtonPrimitive::~GraphicsButtonPrimitive() = default;

void GraphicsButtonPrimitive::Init()
{
    // Without a keyboard the button never asks for focus, so a tap does not move the focus to it.
    if (Core::InputDevices::HasKeyboard())
        setFlag(ItemIsFocusable, true);
    ApplyTheme(this, false);
}

// The flag changes before the signal, so a slot that asks IsChecked() sees the new value. Setting
// the present value does nothing, which also ends the loop when two buttons are connected to each
// other's toggles. IsCheckable() is not consulted here; Click() does that.
void GraphicsButtonPrimitive::SetChecked(bool on)
{
    if (on == IsChecked())
        return;
    SetStateFlag(StateChecked, on);
    update();
    EmitToggled(on);
}

// Decides whether the walk over the children goes on. A nested button keeps its own pressed and
// checked state, so such a change ends there: with the children picture, button, text, a press
// reaches the picture and stops at the button. Other flags, such as highlighting, pass through
// nested buttons too.
bool GraphicsButtonPrimitive::PassesOn(QGraphicsTarnWidget* child, bool buttonStates, bool* stop) const
{
    if (buttonStates && qobject_cast<GraphicsButtonPrimitive*>(child))
        *stop = true;
    return !*stop;
}

void GraphicsButtonPrimitive::SetStateFlags(int flags)
{
    QGraphicsTarnWidget::SetStateFlags(flags);
    // One button flag among several is enough to hold the whole set back from a nested button; a
    // set with none of the three goes to all children.
    const bool buttonStates = (flags & (StatePressed | StateChecked | StateNotPassedOn)) != 0;
    bool stop = false;
    for (int i = 0; i < Count(); ++i)
        if (QGraphicsTarnWidget* child = ItemAt(i)) {
            if (!PassesOn(child, buttonStates, &stop))
                break;
            child->SetStateFlags(flags);
        }
}

// Single-flag counterpart of SetStateFlags(). The test looks at the mask and not at the value, so
// clearing a pressed flag stops at the same child as setting it did.
void GraphicsButtonPrimitive::SetStateFlag(int mask, bool on)
{
    QGraphicsTarnWidget::SetStateFlag(mask, on);
    const bool buttonStates = IsButtonState(mask);
    bool stop = false;
    for (int i = 0; i < Count(); ++i)
        if (QGraphicsTarnWidget* child = ItemAt(i)) {
            if (!PassesOn(child, buttonStates, &stop))
                break;
            child->SetStateFlag(mask, on);
        }
}

// The cache is keyed by state alone and not by name, so it has to be emptied here, or the pictures
// of the old name would go on showing.
void GraphicsButtonPrimitive::SetBackgroundName(const QString& name)
{
    GraphicsPanelPrimitive::SetBackgroundName(name);
    stateBackgrounds_.clear();
}

// Looks the picture up once per state and keeps the result, whether it is the state's own picture,
// the fallback or null, until the name changes. With the name "ok" and the pressed state the
// manager is asked for "ok;pressed".
GraphicsBackgroundPtr GraphicsButtonPrimitive::StateBackground(int key, const QString& suffix)
{
    auto found = stateBackgrounds_.constFind(key);
    if (found != stateBackgrounds_.constEnd())
        return *found;
    GraphicsBackgroundPtr background;
    if (boost::shared_ptr<System::IBackgroundManager> manager =
            System::NVComponentBase::Resolve<System::IBackgroundManager>()) {
        if (!BackgroundName().isEmpty())
            background = manager->GetBackground(BackgroundName() + suffix);
        // The qualified call matters: the virtual Background() would come back here for the same
        // state, which is not cached yet, and recurse without end.
        if (!background)
            background = QGraphicsTarnWidget::Background();
    }
    stateBackgrounds_.insert(key, background);
    return background;
}

// The order of the tests is the priority. Disabled wins over everything, then pressed wins over
// checked, and a highlighted button shows the plain background even when checked. A checked,
// focused button thus gets ";focused-checked", but ";pressed" while it is held down.
GraphicsBackgroundPtr GraphicsButtonPrimitive::Background()
{
    if (!isEnabled())
        return QGraphicsTarnWidget::Background();
    if (IsPressed())
        return StateBackground(KeyPressed, QStringLiteral(";pressed"));
    if (IsHighLighted() || !IsChecked())
        return QGraphicsTarnWidget::Background();
    if (IsFocused())
        return StateBackground(KeyFocusedChecked, QStringLiteral(";focused-checked"));
    return StateBackground(KeyChecked, QStringLiteral(";checked"));
}

// Emits only on a real change, so pressed and released signals alternate even if several events
// try to end the same press.
bool GraphicsButtonPrimitive::SetPressed(bool on)
{
    if (on == IsPressed())
        return false;
    SetStateFlag(StatePressed, on);
    if (on)
        EmitPressed();
    else
        EmitReleased();
    return true;
}

// The toggle comes first, so a SignalClicked() slot reads the new check state. SetChecked() is
// virtual and may refuse, as a checked radio button does; the click is reported and signalled all
// the same.
void GraphicsButtonPrimitive::Click()
{
    if (IsCheckable())
        SetChecked(!IsChecked());
    Statistics::GetFunctionalityStat()->ReportClick(this);
    EmitClicked();
}

void GraphicsButtonPrimitive::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && boundingRect().contains(event->pos())) {
        if (SetPressed(true))
            update();
        // Accepting makes the scene send the following moves and the release to this button, even
        // when the pointer has left it. An ignored press is offered to the items below.
        event->accept();
        return;
    }
    event->ignore();
}

void GraphicsButtonPrimitive::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // Letting go of another mouse button must not end a press that the left one still holds.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Has to be read before SetPressed(false) clears the flag. It keeps a release from clicking
    // when the press was cancelled in between.
    const bool wasPressed = IsPressed();
    if (SetPressed(false))
        update();
    // A release outside the button emits SignalReleased() but does not click, so the user can back
    // out by dragging away.
    if (wasPressed && contains(event->pos())) {
        Click();
        event->accept();
    }
}

// A key click goes straight to Click() and emits no SignalPressed(). If the mouse holds the button
// down at that moment, the press is ended first; the later mouse release then finds no press and
// does not click a second time.
void GraphicsButtonPrimitive::keyPressEvent(QKeyEvent* event)
{
    if (System::TranslateKeyEvent(event) == System::KeySelect) {
        SetPressed(false);
        Click();
        update();
    }
}

bool GraphicsButtonPrimitive::sceneEvent(QEvent* event)
{
    // The scene sends this event when the button loses the mouse, for instance because it is
    // hidden while held down. The press then ends without a click. After a normal release the flag
    // is already clear and nothing happens here.
    if (event->type() == QEvent::UngrabMouse && SetPressed(false))
        update();
    return GraphicsPanelPrimitive::sceneEvent(event);
}

// ---------------------------------------------------------------------------

GraphicsAdvButtonPrimitive::GraphicsAdvButtonPrimitive(QGraphicsItem* parent, Qt::Orientation orientation,
                                                       QGraphicsTarnWidget* child1, StretchPolicy stretch1,
                                                       QGraphicsTarnWidget* child2, StretchPolicy stretch2,
                                                       QGraphicsTarnWidget* child3, StretchPolicy stretch3)
    : GraphicsButtonPrimitive(orientation, parent)
{
    // Null children are skipped and leave no gap: with child1 null, child2 comes first.
    if (child1)
        AddItem(child1, stretch1);
    if (child2)
        AddItem(child2, stretch2);
    if (child3)
        AddItem(child3, stretch3);
    ApplyTheme(this, false);
}

// Remembers the child as the target of the forwarded properties; a later picture or text takes the
// place of an earlier one, and a child of another kind is only themed. The members are QPointers,
// so they turn null when the child is destroyed, which is why each accessor tests them.
void GraphicsAdvButtonPrimitive::Register(QGraphicsTarnWidget* child)
{
    if (auto* picture = qobject_cast<GraphicsImagePrimitive*>(child))
        picture_ = picture;
    else if (auto* text = qobject_cast<GraphicsTextPrimitive*>(child))
        text_ = text;
    if (child)
        ApplyTheme(child, false);
}

void GraphicsAdvButtonPrimitive::InsertItem(int index, QGraphicsTarnWidget* child, StretchPolicy stretch)
{
    // The panel takes the child first, so it is already in place when Register() applies the
    // theme.
    GraphicsButtonPrimitive::InsertItem(index, child, stretch);
    Register(child);
}

void GraphicsAdvButtonPrimitive::SetItemAt(int index, QGraphicsTarnWidget* child, StretchPolicy stretch)
{
    GraphicsButtonPrimitive::SetItemAt(index, child, stretch);
    Register(child);
}

QGraphicsTarnWidget* GraphicsAdvButtonPrimitive::ReplaceItem(QGraphicsTarnWidget* oldChild,
                                                             QGraphicsTarnWidget* newChild, StretchPolicy stretch)
{
    QGraphicsTarnWidget* taken = GraphicsButtonPrimitive::ReplaceItem(oldChild, newChild, stretch);
    // The new child is registered, while the panel's own result goes back to the caller unchanged.
    Register(newChild);
    return taken;
}

QString GraphicsAdvButtonPrimitive::Text() const
{
    return text_ ? text_->Text() : QString();
}

// Without a text child the value is dropped and not kept for a child added later; the other
// setters below do the same, and the getters answer with an empty string, 0 or a zero offset.
void GraphicsAdvButtonPrimitive::SetText(const QString& text)
{
    if (!text_)
        return;
    text_->SetText(text);
    // A new text can need another size, so the surrounding layout is told to ask for it again.
    updateGeometry();
}

int GraphicsAdvButtonPrimitive::TextAlignment() const
{
    return text_ ? text_->TextFlags() : 0;
}

void GraphicsAdvButtonPrimitive::SetTextAlignment(int flags)
{
    if (text_)
        text_->SetTextFlags(flags);
}

QString GraphicsAdvButtonPrimitive::TextFontStyleName() const
{
    return text_ ? text_->FontStyleName() : QString();
}

void GraphicsAdvButtonPrimitive::SetTextFontStyleName(const QString& name)
{
    if (text_)
        text_->SetFontStyleName(name);
}

QString GraphicsAdvButtonPrimitive::ImageName() const
{
    return picture_ ? picture_->ImageName() : QString();
}

void GraphicsAdvButtonPrimitive::SetImageName(const QString& name)
{
    if (picture_)
        picture_->SetImageName(name);
}

int GraphicsAdvButtonPrimitive::ImageAlignment() const
{
    return picture_ ? picture_->Alignment() : 0;
}

void GraphicsAdvButtonPrimitive::SetImageAlignment(int alignment)
{
    if (picture_)
        picture_->SetAlignment(alignment);
}

QPointF GraphicsAdvButtonPrimitive::ImageOffset() const
{
    return picture_ ? picture_->ImageOffsetF() : QPointF(0, 0);
}

void GraphicsAdvButtonPrimitive::SetImageOffset(const QPointF& offset)
{
    if (picture_)
        picture_->SetImageOffsetF(offset);
}

// ---------------------------------------------------------------------------

GraphicsTextButtonPrimitive::GraphicsTextButtonPrimitive(QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsTextPrimitive(QString(), 0x1084),
                                 StretchExpanding)
{
    // While the base constructors ran, virtual calls and metaObject() still resolved to the base
    // classes. From here on they resolve to this class, so the theme is applied once more.
    ApplyTheme(this, false);
    if (TextChild())
        ApplyTheme(TextChild(), false);
}

GraphicsTextButtonPrimitive::GraphicsTextButtonPrimitive(const QString& text, int textFlags, QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsTextPrimitive(text, textFlags),
                                 StretchExpanding)
{
    ApplyTheme(this, false);
    if (TextChild())
        ApplyTheme(TextChild(), false);
}

// ---------------------------------------------------------------------------

GraphicsCheckedButtonPrimitive::GraphicsCheckedButtonPrimitive(QGraphicsItem* parent, Qt::Orientation orientation,
                                                               QGraphicsTarnWidget* child2, StretchPolicy stretch2,
                                                               QGraphicsTarnWidget* child3, StretchPolicy stretch3)
    : GraphicsAdvButtonPrimitive(parent, orientation, new GraphicsImagePrimitive, StretchMinimal, child2, stretch2,
                                 child3, stretch3)
{
    Finish();
}

GraphicsCheckedButtonPrimitive::GraphicsCheckedButtonPrimitive(const QString& text, int textFlags,
                                                               QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsImagePrimitive, StretchMinimal,
                                 new GraphicsTextPrimitive(text, textFlags), StretchExpanding)
{
    Finish();
}

GraphicsCheckedButtonPrimitive::GraphicsCheckedButtonPrimitive(QGraphicsItem* parent, Qt::Orientation orientation,
                                                               QGraphicsTarnWidget* child1, StretchPolicy stretch1,
                                                               QGraphicsTarnWidget* child2, StretchPolicy stretch2,
                                                               QGraphicsTarnWidget* child3, StretchPolicy stretch3)
    : GraphicsAdvButtonPrimitive(parent, orientation, child1, stretch1, child2, stretch2, child3, stretch3)
{
    // Here the caller provides the first child too, instead of getting a new picture in that
    // place.
    Finish();
}

// Common end of the three constructors. It runs after the children are added, so the theme is
// applied to the button and then to each of them.
void GraphicsCheckedButtonPrimitive::Finish()
{
    SetCheckable(true);
    SetExtraFlag(true);
    ApplyTheme(this, false);
    for (int i = 0; i < Count(); ++i)
        if (QGraphicsTarnWidget* child = ItemAt(i))
            ApplyTheme(child, false);
}

// ---------------------------------------------------------------------------

GraphicsRadioButton::GraphicsRadioButton(const QString& objectName, const QString& text, int textFlags,
                                         QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsImagePrimitive, StretchMinimal,
                                 new GraphicsTextPrimitive(text, textFlags), StretchExpanding)
{
    // The object name decides which siblings belong to the group, so it is set before anything
    // else.
    setObjectName(objectName);
    SetCheckable(true);
    SetExtraFlag(false);
    ApplyTheme(this, false);
    if (PictureChild())
        ApplyTheme(PictureChild(), false);
    if (TextChild())
        ApplyTheme(TextChild(), false);
}

// Collects the group afresh on each call, so renamed, added or removed siblings need no
// bookkeeping. The result includes this button, which is why callers compare with this; without a
// parent it is empty.
QList<GraphicsRadioButton*> GraphicsRadioButton::Group() const
{
    QList<GraphicsRadioButton*> group;
    if (!parentItem())
        return group;
    for (QGraphicsItem* sibling : parentItem()->childItems()) {
        QGraphicsObject* object = sibling->toGraphicsObject();
        if (!object || object->objectName() != objectName())
            continue;
        if (auto* radio = qobject_cast<GraphicsRadioButton*>(object))
            group.append(radio);
    }
    return group;
}

// Keeps a checked group from losing its last check: unchecking is refused unless another member is
// checked. If A is checked and B gets clicked, B sets its flag, A finds B checked and gives way, A
// signals false and then B signals true.
void GraphicsRadioButton::SetChecked(bool on)
{
    if (on == IsChecked())
        return;
    if (on) {
        // Has to come before the loop: the others agree to be unchecked only if they find this
        // button checked already.
        SetStateFlag(StateChecked, true);
        for (GraphicsRadioButton* other : Group())
            if (other != this && other->IsChecked())
                other->SetChecked(false);
    } else {
        // A button without a parent has no group to protect and may be unchecked freely.
        bool otherChecked = !parentItem();
        for (GraphicsRadioButton* other : Group())
            if (other != this && other->IsChecked())
                otherChecked = true;
        if (!otherChecked)
            return;
        SetStateFlag(StateChecked, false);
    }
    update();
    EmitToggled(on);
}

// Works on the flag directly, because SetChecked(false) would refuse to clear the last check.
// Stopping at the first checked member is enough, as SetChecked() leaves at most one.
void GraphicsRadioButton::UncheckGroup()
{
    GraphicsRadioButton* changed = nullptr;
    if (IsChecked()) {
        changed = this;
    } else {
        for (GraphicsRadioButton* other : Group())
            if (other->IsChecked()) {
                changed = other;
                break;
            }
    }
    if (!changed)
        return;
    changed->SetStateFlag(StateChecked, false);
    changed->update();
}

// ---------------------------------------------------------------------------

QSimpleButtonGraphicsItem::QSimpleButtonGraphicsItem(Qt::Orientation orientation, QGraphicsItem* parent,
                                                     const System::ISimpleButtonPtr& button)
    : GraphicsButtonPrimitive(orientation, parent), button_(button)
{
    ApplyTheme(this, false);
    if (button_)
        SetStyleName(button_->Name());
    connect(this, &GraphicsButtonPrimitive::SignalClicked, this, &QSimpleButtonGraphicsItem::OnClick);
    // State 1 means checkable and checked, 2 checkable and unchecked; any other value, or no
    // component, leaves a plain button. It is read once, here.
    const int state = button_ ? button_->CheckState() : 0;
    if (state == 1 || state == 2) {
        SetCheckable(true);
        // Sets the flag directly, so the starting state does not count as a toggle.
        SetStateFlag(StateChecked, state == 1);
    }
}

// SignalClicked() is the last step of Click(), so the button has already toggled when the
// component runs.
void QSimpleButtonGraphicsItem::OnClick()
{
    if (button_)
        button_->Click();
}

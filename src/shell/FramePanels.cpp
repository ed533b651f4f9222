/*
 * Implements a bottom bar with three places, left button, keyboard toggle and right button, and
 * two users of it. The base panel swaps buttons and placeholders in and out of the places and
 * keeps the toggle in step with the screen manager. The frame panel recomputes its buttons through
 * ComputeBottomPanel whenever a screen switch starts or the context menu opens or closes, and
 * turns clicks into back and menu signals or a direct click on a single entry. The dialog panel
 * takes its button texts and enabled states from a modal dialog, and its UpdateButtons reads them
 * afresh on each call.
 */
#include "shell/FramePanels.h"

#include "core/InputDevices.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "shell/PanelLogic.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QPropertyAnimation>

namespace Shell {

using System::NVComponentBase;

GraphicsKeyboardButton::GraphicsKeyboardButton(QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsImagePrimitive, StretchExpanding)
{
    SetCheckable(true);
    SetExtraFlag(true);
    ApplyTheme(this, false);
}

GraphicsControlPanel::GraphicsPlaceHolder::GraphicsPlaceHolder(QGraphicsItem* parent)
    : QGraphicsTarnWidget(parent)
{
    setFlag(QGraphicsItem::ItemHasNoContents, true);
}

GraphicsControlPanel::GraphicsControlPanel(System::IScreenManager* manager, QGraphicsItem* parent,
                                           Qt::WindowFlags flags)
    : GraphicsPanelPrimitive(Qt::Horizontal, parent, flags)
    , manager_(manager)
{
    left_ = new GraphicsButtonPrimitive(Qt::Horizontal, this);
    left_->SetStyleName(QStringLiteral("ContextPanelButtonLeft"));
    keyboard_ = new GraphicsKeyboardButton(this);
    right_ = new GraphicsButtonPrimitive(Qt::Horizontal, this);
    right_->SetStyleName(QStringLiteral("ContextPanelButtonRight"));
    // The buttons are children of the panel but not yet in its layout, so they would be drawn
    // unplaced if left visible.
    for (QGraphicsWidget* button : {static_cast<QGraphicsWidget*>(left_), static_cast<QGraphicsWidget*>(keyboard_),
                                    static_cast<QGraphicsWidget*>(right_)})
        button->hide();
    // One placeholder per place, so that the indices 0, 1 and 2 exist before SetButtonVisible
    // replaces items by index.
    AddItem(new GraphicsPlaceHolder, StretchFixed);
    AddItem(new GraphicsPlaceHolder, StretchMinimal);
    AddItem(new GraphicsPlaceHolder, StretchFixed);
    connect(keyboard_, &GraphicsButtonPrimitive::SignalToggled, this, &GraphicsControlPanel::OnKeyboardButtonToggled);
    // The manager interface is not itself a QObject, so the signal is looked up by name on the
    // object behind it. If the cast gives null, the toggle does not follow the manager.
    if (QObject* object = dynamic_cast<QObject*>(manager))
        connect(object, SIGNAL(SignalKeyboardToggled(bool)), this, SLOT(OnKeyboardToggled(bool)));
    ApplyTheme(this, false);
}

GraphicsControlPanel::~GraphicsControlPanel()
{
    while (Count() > 0)
        DeleteItem(ItemAt(0));
    // A button that is not in a place at this moment is missed by the loop above and has to be
    // deleted here. Deleting a null pointer does nothing.
    delete left_.data();
    delete keyboard_.data();
    delete right_.data();
}

GraphicsButtonPrimitive* GraphicsControlPanel::GetButton(int position) const
{
    switch (position) {
    case RightButton: return right_.data();
    case KeyboardToggle: return keyboard_.data();
    case LeftButton: return left_.data();
    default: return nullptr;
    }
}

bool GraphicsControlPanel::IsButtonShown(int position) const
{
    GraphicsButtonPrimitive* button = GetButton(position);
    // Shown means that the button occupies its place, whatever its visibility flag says; a hidden
    // panel can therefore still have shown buttons.
    return button && ItemAt(PlaceOf(position)) == button;
}

int GraphicsControlPanel::ShownButtonMask() const
{
    // Left is 1, keyboard 2 and right 4, so back and menu without the keyboard toggle give 5.
    // UpdateForFrame compares two masks to see whether the set of buttons changed.
    return (IsButtonShown(LeftButton) ? 1 : 0) | (IsButtonShown(KeyboardToggle) ? 2 : 0)
        | (IsButtonShown(RightButton) ? 4 : 0);
}

// Puts a button into its place or swaps it for a placeholder, so the panel keeps three items and
// the indices stay valid. Unknown positions are ignored. No layout is forced here; UpdateForFrame
// and UpdateButtons call DoLayout once after their changes.
void GraphicsControlPanel::SetButtonVisible(int position, bool visible)
{
    GraphicsButtonPrimitive* button = GetButton(position);
    if (!button)
        return;
    const int place = PlaceOf(position);
    const StretchPolicy policy = place == 1 ? StretchMinimal : StretchFixed;
    if (!visible) {
        if (IsButtonShown(position)) {
            ReplaceItem(button, new GraphicsPlaceHolder, policy);
            // Out of the layout the button is still a child of the panel, so it must be hidden as
            // well.
            button->hide();
        }
        return;
    }
    // A button already in its place is not inserted again, which makes repeated calls harmless.
    if (!IsButtonShown(position))
        SetItemAt(place, button, policy);
    // Needed because buttons start hidden and are hidden again on removal.
    if (QGraphicsTarnWidget* item = ItemAt(place))
        item->setVisible(true);
}

int GraphicsControlPanel::TextFlags(int position)
{
    return position == LeftButton ? 0x1081 : 0x1082;
}

void GraphicsControlPanel::SetPanelHeight(qreal height)
{
    height_ = height;
    resize(size().width(), height);
}

void GraphicsControlPanel::OnKeyboardButtonToggled(bool checked)
{
    // The focused item is passed along with the request; without a scene it is null.
    if (manager_)
        manager_->ShowKeyboard(checked, scene() ? scene()->focusItem() : nullptr);
}

void GraphicsControlPanel::OnKeyboardToggled(bool visible)
{
    // Follows changes of the keyboard that did not start with this button, so its checked state
    // matches what the manager reports.
    if (keyboard_)
        keyboard_->SetChecked(visible);
}

// ---------------------------------------------------------------------------

FrameContextPanel::FrameContextPanel(System::IScreenManager* manager, QGraphicsItem* parent)
    : GraphicsControlPanel(manager, parent)
    , defaultMenuText_(QCoreApplication::translate("FrameContextPanel", "MENU"))
    , defaultBackText_(QCoreApplication::translate("FrameContextPanel", "BACK"))
    , manager_(manager)
{
    setZValue(6.0);
    if (QObject* object = dynamic_cast<QObject*>(manager)) {
        connect(object, SIGNAL(SignalStartedSwitchFrame(System::SwitchFrameContextPtr)), this,
                SLOT(OnStartedSwitchFrame(System::SwitchFrameContextPtr)));
        connect(object, SIGNAL(SignalContextMenu(bool)), this, SLOT(OnContextMenu(bool)));
    }
    GraphicsButtonPrimitive* left = GetButton(LeftButton);
    GraphicsButtonPrimitive* right = GetButton(RightButton);
    connect(left, &GraphicsButtonPrimitive::SignalClicked, this, &FrameContextPanel::SignalBack);
    // The cast picks the overload without arguments, since a plain member pointer would be
    // ambiguous.
    connect(right, &GraphicsButtonPrimitive::SignalClicked, this,
            static_cast<void (FrameContextPanel::*)()>(&FrameContextPanel::OnContextMenuClicked));
    backText_ = new GraphicsTextPrimitive(defaultBackText_, TextFlags(LeftButton));
    backText_->SetFontSpec(*left->FontSpec());
    left->AddItem(backText_, StretchExpanding);
    ApplyTheme(backText_, false);
    menuText_ = new GraphicsTextPrimitive(defaultMenuText_, TextFlags(RightButton));
    menuText_->SetFontSpec(*right->FontSpec());
    right->AddItem(menuText_, StretchExpanding);
    ApplyTheme(menuText_, false);
    ApplyTheme(this, false);
}

// Mode 2 docks the panel at the bottom of the scene; any other mode parks it just below, out of
// view. For a scene at the origin, 600 high, and a panel of 50, the top is at 550 or 601. Without
// a scene the rectangle is null.
QRectF FrameContextPanel::TargetRect(int mode) const
{
    if (!scene())
        return QRectF();
    const QRectF r = scene()->sceneRect();
    const qreal h = PanelHeight();
    if (mode == 2)
        return QRectF(r.x(), r.y() + r.height() - h, r.width(), h);
    return QRectF(r.x(), r.y() + r.height() + 1.0, r.width(), h);
}

// Returns an animation that the caller has to start, or null without a scene. Its duration of 0
// makes the panel jump to the target instead of sliding.
QAbstractAnimation* FrameContextPanel::CreatePlacementAnimation(const System::SwitchFrameContextPtr&, int mode)
{
    if (!scene())
        return nullptr;
    QPropertyAnimation* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(0);
    animation->setEndValue(TargetRect(mode));
    return animation;
}

namespace {

BottomPanelInput InputFor(bool menuOpen, bool hasPrevious)
{
    BottomPanelInput input;
    input.menuOpen = menuOpen;
    input.hasPrevious = hasPrevious;
    input.touchScreen = Core::InputDevices::HasTouchScreen();
    input.useSystemKeyboard = Core::InputDevices::UseSystemKeyboard();
    return input;
}

} // namespace

// Can be asked before a panel exists: a null panel counts as menu closed and no previous screen. A
// null screen never shows the panel.
bool FrameContextPanel::ShouldShow(const FrameContextPanel* panel, const System::IScreenFramePtr& screen)
{
    if (!screen)
        return false;
    const bool menuOpen = panel && panel->menuOpen_;
    return BottomPanelShows(screen, nullptr, InputFor(menuOpen, panel && panel->hasPrevious_));
}

// Brings buttons, texts and the single entry in line with the current screen. The screen is held
// weakly; once it is gone the buttons stay as they were.
void FrameContextPanel::UpdateForFrame()
{
    System::IScreenFramePtr screen = screen_.lock();
    if (!screen)
        return;
    // Taken before the changes, so that a layout pass runs only when a button appeared or
    // disappeared. A change of text alone does not trigger one here.
    const int before = ShownButtonMask();
    const BottomPanelState state = ComputeBottomPanel(screen, nullptr, InputFor(menuOpen_, hasPrevious_));
    SetButtonVisible(KeyboardToggle, state.keyboard);
    SetButtonVisible(LeftButton, state.back);
    SetButtonVisible(RightButton, state.menu);
    if (state.back && backText_)
        backText_->SetText(state.backText);
    if (state.menu) {
        if (menuText_)
            menuText_->SetText(state.menuText);
        // Remembered for OnContextMenuClicked, where a nonzero id makes the button run that entry
        // directly instead of opening a menu.
        singleEntryId_ = state.singleEntryId;
        GetButton(RightButton)->setEnabled(state.menuEnabled);
    }
    if (ShownButtonMask() != before)
        DoLayout();
}

QString FrameContextPanel::BackText() const
{
    return backText_ ? backText_->Text() : QString();
}

QString FrameContextPanel::MenuText() const
{
    return menuText_ ? menuText_->Text() : QString();
}

void FrameContextPanel::OnStartedSwitchFrame(System::SwitchFrameContextPtr context)
{
    // The incoming screen is used, so the buttons change when the switch starts rather than when
    // it ends. A null context clears the screen, and UpdateForFrame then leaves the buttons alone.
    screen_ = context ? context->next : System::IScreenFramePtr();
    UpdateForFrame();
}

void FrameContextPanel::OnContextMenu(bool open)
{
    // Repeated reports of the same state are dropped to avoid a needless recomputation.
    if (open == menuOpen_)
        return;
    menuOpen_ = open;
    UpdateForFrame();
}

void FrameContextPanel::OnContextMenuClicked(bool forceOpenMenu)
{
    // With a single entry the click goes straight to it. If its id no longer resolves, nothing
    // happens and no menu opens. forceOpenMenu skips this shortcut.
    if (singleEntryId_ != 0 && !forceOpenMenu) {
        if (System::ISimpleButtonPtr entry = NVComponentBase::ResolveFirst<System::ISimpleButton>(singleEntryId_))
            entry->Click();
        return;
    }
    Q_EMIT SignalContextMenu();
}

void FrameContextPanel::TriggerBack()
{
    GraphicsButtonPrimitive* left = GetButton(LeftButton);
    // Acts only when a tap could: the button must be enabled, in its place and visible. Qt reports
    // an item as invisible when a parent is hidden, so a hidden panel blocks this too.
    if (left && left->isEnabled() && IsButtonShown(LeftButton) && left->isVisible())
        Q_EMIT SignalBack();
}

void FrameContextPanel::TriggerMenu(bool force)
{
    GraphicsButtonPrimitive* right = GetButton(RightButton);
    // Same conditions as TriggerBack; force is passed on so that the menu can be opened even for a
    // single entry.
    if (right && right->isEnabled() && IsButtonShown(RightButton) && right->isVisible())
        OnContextMenuClicked(force);
}

} // namespace Shell

namespace Shell {

DialogControlPanel::DialogControlPanel(QGraphicsWidget* frame, System::IModalDialog* dialog, QObject* receiver,
                                       const char* slot)
    : GraphicsControlPanel(NVComponentBase::Resolve<System::IScreenManager>().get(), frame)
    , dialog_(dialog)
{
    ApplyTheme(this, false);
    // The receiver is optional; a null or empty slot name is skipped because connect by name could
    // not resolve it.
    if (receiver && slot && *slot)
        connect(this, SIGNAL(SignalButtonClicked(System::IModalDialog::PanelButton)), receiver, slot);
    GraphicsButtonPrimitive* left = GetButton(LeftButton);
    GraphicsButtonPrimitive* right = GetButton(RightButton);
    ApplyTheme(left, false);
    ApplyTheme(right, false);
    connect(left, &GraphicsButtonPrimitive::SignalClicked, this, &DialogControlPanel::OnClickLeft);
    connect(right, &GraphicsButtonPrimitive::SignalClicked, this, &DialogControlPanel::OnClickRight);
    // Empty labels for a start; UpdateButtons replaces the item at index 0 once the dialog
    // supplies a text.
    left->AddItem(new GraphicsTextPrimitive, StretchPreferred);
    right->AddItem(new GraphicsTextPrimitive, StretchPreferred);
    resize(50.0, PanelHeight());
    UpdateButtons();
}

void DialogControlPanel::UpdateButtons()
{
    // The dialog and the panel number their buttons with separate enums, so each dialog button is
    // paired with its panel position.
    const std::pair<System::IModalDialog::PanelButton, int> pairs[] = {
        {System::IModalDialog::LeftButton, LeftButton}, {System::IModalDialog::RightButton, RightButton}};
    for (const auto& pair : pairs) {
        // A null dialog gives empty texts, and an empty text removes the button from the panel.
        // Past this check dialog_ is therefore known to be set.
        const QString text = dialog_ ? dialog_->ButtonText(pair.first) : QString();
        if (text.isEmpty()) {
            SetButtonVisible(pair.second, false);
            continue;
        }
        GraphicsButtonPrimitive* button = GetButton(pair.second);
        GraphicsTextPrimitive* label = new GraphicsTextPrimitive(text, TextFlags(pair.second));
        label->SetFontSpec(*button->FontSpec());
        // Replacing the old label instead of adding one keeps a single text in the button however
        // often this runs.
        if (button->Count() > 0)
            button->SetItemAt(0, label, StretchExpanding);
        else
            button->AddItem(label, StretchExpanding);
        ApplyTheme(label, false);
        button->setEnabled(dialog_->IsButtonEnabled(pair.first));
        SetButtonVisible(pair.second, true);
        button->DoLayout();
    }
    DoLayout();
}

} // namespace Shell

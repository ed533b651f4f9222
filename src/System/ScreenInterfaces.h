#pragma once
// The screen interfaces shared by the component framework, the UI toolkit
// and the application shell. The toolkit's screens implement IScreenFrame;
// the shell's screen manager implements IScreenManager and IUserInputWatcher;
// the shell's main window enters the length-unit converter (ILMUConvertor).
//
// Operations carry neutral defaults, so that a screen or a stand-in
// implements only what it uses.
#include "System/ComponentBase.h"
#include "System/PropertyList.h"

#include <QImage>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTime>
#include <QVariant>
#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

class QAbstractAnimation;
class QGraphicsItem;
class QGraphicsScene;
class QGraphicsWidget;
class QKeyEvent;
class QParallelAnimationGroup;

namespace System {

class IScreenFrame;
typedef boost::shared_ptr<IScreenFrame> IScreenFramePtr;

// The eight options every screen answers (fields 0 to 7). Fields the screen
// manager reads: 1 (2 = covers the whole scene), 2 (caption panel: 1 shown,
// 2 hidden), 3 (1 = main-menu key and context menu apply), 4 (1 or 2 = the
// search applies; also the top panel's mode). The bottom panel reads 5 (2
// hides back), 6 (2 hides the menu; bit 1 enables it) and 7 (1 hides the
// keyboard toggle).
struct ScreenOptions {
    int field[8] = {1, 1, 1, 1, 3, 1, 1, 1};
    int& operator[](int i) { return field[i]; }
    int operator[](int i) const { return field[i]; }
    // Each field given as 0 keeps the value of defaults.
    ScreenOptions MergedOver(const ScreenOptions& defaults) const
    {
        ScreenOptions merged = *this;
        for (int i = 0; i < 8; ++i)
            if (merged.field[i] == 0)
                merged.field[i] = defaults.field[i];
        return merged;
    }
};

// The record of one screen switch.
struct SwitchFrameContext {
    SwitchFrameContext() = default;
    ~SwitchFrameContext();
    SwitchFrameContext(const SwitchFrameContext&) = delete;
    SwitchFrameContext& operator=(const SwitchFrameContext&) = delete;

    IScreenFramePtr next;
    IScreenFramePtr previous; // empty at the first switch
    PropertyList parameters;
    int transition = 0;
    QVariant data;
    // The switch's animation group, owned by the context (null until started).
    QParallelAnimationGroup* animation = nullptr;
    // Bit 0: the switch goes back (restores the saved focus, records no history).
    int restoreFocus = 0;

    // Replaces the owned animation group, deleting the one held.
    void SetAnimation(QParallelAnimationGroup* group);
};
typedef boost::shared_ptr<SwitchFrameContext> SwitchFrameContextPtr;

// A screen. State values: 0 starts to appear, 1 active, 2 starts to
// disappear, 3 hidden.
class IScreenFrame {
public:
    enum State { StateShowing = 0, StateShown = 1, StateHiding = 2, StateHidden = 3 };
    enum AnimationKind { AnimateHide = 1, AnimateShow = 2 };

    virtual ~IScreenFrame() = default;
    // The show (kind 2) or hide (kind 1) animation for a transition value;
    // null when the screen does not animate. The caller takes ownership.
    virtual QAbstractAnimation* CreateAnimation(int transition, int kind)
    {
        (void)transition;
        (void)kind;
        return nullptr;
    }
    // The component id of the screen (a screen is a component).
    virtual int GetFrameId() const
    {
        const INVComponent* component = dynamic_cast<const INVComponent*>(this);
        return component ? component->GetId() : 0;
    }
    virtual QString GetCaption() const { return QString(); }
    virtual void SetState(int state, const SwitchFrameContextPtr& context)
    {
        (void)state;
        (void)context;
    }
    // The ids of the panel buttons (names of button components) the screen
    // offers, its context panel name first; the screen manager completes them
    // (IScreenManager::GetPanelButtonIds).
    virtual void GetPanelButtonIds(std::list<std::string>& ids) { (void)ids; }
    virtual std::string GetContextPanelName() const { return std::string(); }
    virtual QString GetBackCaption() const { return QString(); }
    virtual QString GetMenuCaption() const { return QString(); }
    virtual QGraphicsWidget* GetWidget() { return nullptr; }
    virtual void KeyPress(QKeyEvent* event) { (void)event; }
    virtual void KeyRelease(QKeyEvent* event) { (void)event; }
    // True when the screen handled back itself.
    virtual bool Back() { return false; }
    virtual ScreenOptions GetScreenOptions() const { return ScreenOptions(); }
    virtual void SetParameters(const PropertyList& parameters) { (void)parameters; }
    virtual void SaveState(PropertyList& state) { (void)state; }
    // The widget that should take the focus when the screen is shown, or null.
    virtual QGraphicsWidget* GetFocusWidget() { return nullptr; }
    // True when the screen puts the focus back itself after a menu or dialog.
    virtual bool TakesFocusBack() const { return false; }
    // Switches the item cache of the screen's widget on or off.
    virtual void SetItemCache(bool on) { (void)on; }
};

// A modal dialog; the screen manager shows it in a dialog frame over the
// current screen. Its implementation, a Qt object, has the signals
// SignalButtonClicked(System::IModalDialog*,System::IModalDialog::PanelButton)
// and SignalWantClose(System::IModalDialog*).
class IModalDialog {
public:
    enum PanelButton { LeftButton = 0, RightButton = 1 };
    virtual ~IModalDialog() = default;
    // Empty: no caption.
    virtual QString Caption() const = 0;
    // The dialog's own content widget; the dialog owns it.
    virtual QGraphicsWidget* ContentWidget() = 0;
    // Empty: no such button.
    virtual QString ButtonText(PanelButton button) const = 0;
    virtual bool IsButtonEnabled(PanelButton button) const = 0;
    // Emits SignalButtonClicked(this, button) on the dialog's behalf.
    virtual void EmitButtonClicked(PanelButton button) = 0;
};
typedef boost::shared_ptr<IModalDialog> IModalDialogPtr;

// The screen manager. Its implementation, a Qt object, also emits
// SignalContextMenu(bool), SignalKeyboardToggled(bool),
// SignalStartedSwitchFrame(System::SwitchFrameContextPtr) and
// SignalFinishedSwitchFrame(System::SwitchFrameContextPtr).
class IScreenManager {
public:
    virtual ~IScreenManager() = default;
    virtual QImage GetScreenImage() { return QImage(); }
    // The graphics scene that holds every screen.
    virtual QGraphicsScene* GetScene() const = 0;
    virtual IScreenFramePtr GetCurrentFrame() const { return IScreenFramePtr(); }
    // Back: the previous screen of the history.
    virtual void ShowPreviousFrame() {}
    // Starts or queues a switch to frame with parameters, a transition value
    // (1 for a plain forward switch) and a data value.
    virtual void SwitchToFrame(IScreenFramePtr frame, const PropertyList& parameters, int transition,
                               const QVariant& data) = 0;
    // Milliseconds of every shell and toolkit animation: 0 until the first
    // switch of the run has finished.
    virtual int AnimationDuration() const { return 0; }
    virtual void ShowMainMenu() {}
    virtual void OpenContextMenu() {}
    // Appends the ids of the standard panel buttons that apply to frame.
    virtual void GetPanelButtonIds(const IScreenFramePtr& frame, std::list<std::string>& ids)
    {
        (void)frame;
        (void)ids;
    }
    virtual void UpdateStyle(int props) { (void)props; }
    // The rectangle of frame (null: the current one) in scene coordinates.
    virtual QRectF GetFrameRect(const IScreenFramePtr& frame) const
    {
        (void)frame;
        return QRectF(0, 0, 320, 240);
    }
    virtual QPointF GetSceneCenter() const { return QPointF(); }
    virtual void ShowKeyboard(bool show, QGraphicsItem* item)
    {
        (void)show;
        (void)item;
    }
    virtual void ShowModalDialog(const IModalDialogPtr& dialog) { (void)dialog; }
    // flags: bit 1 the buttons changed, bit 0 relayout.
    virtual void UpdateModalDialog(IModalDialog* dialog, int flags)
    {
        (void)dialog;
        (void)flags;
    }
    // 3 a dialog is shown, 2 the context menu takes the input, 1 a screen is
    // active, 0 otherwise; in state 2 the menu keys mean back.
    virtual int GetInputState() const = 0;
    virtual bool FocusFirstChild(QGraphicsItem* item)
    {
        (void)item;
        return false;
    }
    virtual bool FocusFrame(const IScreenFramePtr& frame)
    {
        (void)frame;
        return false;
    }
    virtual void MinimizeApplication() {}
};

// A button component (not a graphics item): an entry that a module
// registers under panel names ("main_menu", "Context:<screen type>", ...);
// menus and panels list the visible ones. Its implementation, a Qt object,
// emits SignalOnClick() when clicked.
class ISimpleButton {
public:
    virtual ~ISimpleButton() = default;
    virtual QString Caption() const = 0;
    // The caption when the button has no short one.
    virtual QString ShortCaption() const = 0;
    // Entries are listed by this key in ascending byte order.
    virtual std::string OrderKey() const = 0;
    // The style key of the button's graphics item, the entry's id.
    virtual QString Name() const = 0;
    virtual QString PictureName() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    // 0 none, 1 checked, 2 unchecked.
    virtual int CheckState() const = 0;
    virtual void Click() = 0;
};
typedef boost::shared_ptr<ISimpleButton> ISimpleButtonPtr;

// A panel of the shell that the screen manager places during a switch.
class IScreenElement {
public:
    virtual ~IScreenElement() = default;
    // An animation of the panel's "geometry" to its place for the mode (2
    // shown, anything else hidden), or null when the panel is in no scene.
    virtual QAbstractAnimation* CreatePlacementAnimation(const SwitchFrameContextPtr& context, int mode) = 0;
};

// Time of the last user input; its implementation emits SignalUserAction().
class IUserInputWatcher {
public:
    virtual void UserInput() = 0;
    virtual QTime GetLastUserInputTime() const = 0;
    virtual ~IUserInputWatcher() = default;
};

// Length units: a tenth of a millimetre on the screen.
class ILMUConvertor {
public:
    virtual ~ILMUConvertor() = default;
    virtual double GetScale() const = 0;
    virtual double PixelsPerMillimetre() const = 0;
    virtual int LmuToPixels(int lmu) const = 0;
    virtual int PixelsToLmu(int pixels) const = 0;
    virtual int PixelsToPoints(int pixels) const = 0;
};

} // namespace System

Q_DECLARE_METATYPE(System::SwitchFrameContextPtr)
Q_DECLARE_METATYPE(System::IModalDialog::PanelButton)
Q_DECLARE_METATYPE(System::IModalDialog*)

#pragma once
// The screen manager: the one component that switches screens (with their
// show and hide animations), keeps the history that back walks, stacks the
// modal dialogs over the current screen, routes the hardware keys, moves the
// focus and shows the on-screen keyboard. It owns the main graphics view in
// the main window.
//
// Switching: a request while a switch runs waits as the pending switch (a
// newer one replaces it; one for the frame being switched to is dropped).
// The first switch of a run is not animated (AnimationDuration answers 0
// until it has finished); when it has finished the launcher's ready event is
// set, once per run.
#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"
#include "System/SettingsPages.h"
#include "gui/Basic/QGraphicsTarnWidget.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QPointer>
#include <QTime>

#include <deque>
#include <memory>

class GraphicsKeyboardWidget;
class QKeyEvent;
class QWidget;

namespace Shell {

struct BottomPanelState;
class ContextMenu;
class CustomScene;
class DialogControlPanel;
class FrameContextPanel;
class MainGraphicsView;
class MainMenuPanel;
class ModalDialogFrame;

class MainSceneViewManager : public System::NVComponentBase,
                             public System::IScreenManager,
                             public System::IUserInputWatcher,
                             public Mine::ISettingsMember {
    Q_OBJECT
    Q_PROPERTY(int defaultAnimationPeriod READ AnimationDuration WRITE SetDefaultAnimationPeriod)

public:
    struct HistoryItem {
        int frameId = 0;
        System::PropertyList state;
    };
    typedef boost::shared_ptr<HistoryItem> HistoryItemPtr;

    explicit MainSceneViewManager(QWidget* mainWindow);
    ~MainSceneViewManager() override;

    // Component hooks.
    void Initialize() override;
    void Activate() override;

    // System::IScreenManager
    QGraphicsScene* GetScene() const override;
    System::IScreenFramePtr GetCurrentFrame() const override { return current_; }
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList& parameters, int transition,
                       const QVariant& data) override;
    int AnimationDuration() const override { return firstSwitchDone_ ? defaultAnimationPeriod_ : 0; }
    void GetPanelButtonIds(const System::IScreenFramePtr& frame, std::list<std::string>& ids) override;
    void UpdateStyle(int props) override;
    QRectF GetFrameRect(const System::IScreenFramePtr& frame) const override;
    QPointF GetSceneCenter() const override;
    void ShowKeyboard(bool show, QGraphicsItem* item) override;
    void ShowModalDialog(const System::IModalDialogPtr& dialog) override;
    void UpdateModalDialog(System::IModalDialog* dialog, int flags) override;
    int GetInputState() const override;
    bool FocusFirstChild(QGraphicsItem* item) override;
    bool FocusFrame(const System::IScreenFramePtr& frame) override;
    // How long a window manager gets to take the minimised window off the
    // screen before the window is withdrawn instead.
    static constexpr int kMinimizeSettleMs = 300;
    void MinimizeApplication() override;

    // The keyboard page of the general settings (hidden without a touch screen).
    Mine::ISettingsWidgetPtr CreateSettingsWidget(const std::string& memberName) override;

    // System::IUserInputWatcher
    void UserInput() override;
    QTime GetLastUserInputTime() const override { return lastInput_; }

    void SetDefaultAnimationPeriod(int ms) { defaultAnimationPeriod_ = ms; }

    virtual bool IsBusy() const;
    // The widget that takes input now: the top dialog, else the current frame's widget.
    virtual QGraphicsWidget* GetActiveWidget() const;
    virtual void HandleKeyPress(QKeyEvent* event);
    virtual void HandleKeyRelease(QKeyEvent* event);

    // Remembers the scene's focus item when no menu, keyboard or dialog is up.
    void RememberFocus();
    // Puts the remembered focus back; true when it applied.
    bool RestoreFocus();
    // Opens the search screen; false when no city is open.
    bool OpenSearch();
    // What the bottom panel offers for the current screen.
    BottomPanelState BottomPanel();
    // The menu keys: a single context entry runs at once unless forceOpen;
    // otherwise the context menu opens.
    void TriggerMenu(bool forceOpen);

    MainGraphicsView* View() const { return view_; }
    const std::deque<HistoryItemPtr>& History() const { return history_; }
    System::SwitchFrameContextPtr RunningSwitch() const { return running_; }
    System::SwitchFrameContextPtr PendingSwitch() const { return pending_; }
    int ModalCount() const { return int(modal_.size()); }
    bool IsLayoutPending() const { return layoutPending_; }

Q_SIGNALS:
    void SignalUserAction();
    void SignalResize();
    void SignalStartedSwitchFrame(System::SwitchFrameContextPtr context);
    void SignalStartedSwitchFramePriv(System::SwitchFrameContextPtr context);
    void SignalFinishedSwitchFrame(System::SwitchFrameContextPtr context);
    void SignalFinishedSwitchFramePriv();
    void SignalKeyboardToggled(bool visible);
    void SignalContextMenu(bool visible);

public Q_SLOTS:
    void ShowPreviousFrame() override;
    void ShowMainMenu() override;
    void ShowRubrics();
    void UpdateStyle() { UpdateStyle(65535); }
    void OpenContextMenu() override;
    void OnCloseModalDialog(System::IModalDialog* dialog);
    bool OnBack();
    void OnStartedSwitchFrame(System::SwitchFrameContextPtr context);
    void OnFinishedSwitchFrame();
    void OnDataFileAboutToClose();
    void OnContextMenu(bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartSwitch(System::IScreenFramePtr frame, const System::PropertyList& parameters, int transition,
                     const QVariant& data, int restoreFocus);
    bool IsRecordedInHistory(const System::SwitchFrameContextPtr& context) const;
    void SaveFocus(const System::IScreenFramePtr& frame, System::PropertyList& state);
    bool IsFrameNamed(const System::IScreenFramePtr& frame, const std::string& name) const;
    System::ScreenOptions OptionsOf(const System::IScreenFramePtr& frame) const;
    void SetReadyEvent();

    QPointer<MainGraphicsView> view_;
    QPointer<QWidget> mainWindow_;
    std::deque<HistoryItemPtr> history_;
    System::IScreenFramePtr current_;
    System::SwitchFrameContextPtr running_;
    System::SwitchFrameContextPtr pending_;
    std::deque<QPointer<ModalDialogFrame>> modal_;
    QTime lastInput_;
    QPointer<QGraphicsObject> rememberedFocus_;
    bool layoutPending_ = false;
    bool firstSwitchDone_ = false;
    int defaultAnimationPeriod_ = 300;
};

// The main view: fills the main window and shows the scene.
class MainGraphicsView : public QGraphicsView {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundFillColor READ BackgroundFillColor WRITE SetBackgroundFillColor)

public:
    MainGraphicsView(QWidget* mainWindow, MainSceneViewManager* manager);

    // Sets the view's geometry to rect (from (0, 0) to (w - 1, h - 1)) and the
    // scene rectangle to one of the same size centred on the origin.
    void SetGeometry(const QRect& rect);
    // The scene rectangle for a view of w x h pixels.
    static QRectF SceneRectFor(int w, int h);

    QColor BackgroundFillColor() const;
    void SetBackgroundFillColor(const QColor& color);
    CustomScene* Scene() const { return scene_; }
    // The caption panel at the top of the scene.
    MainMenuPanel* CaptionPanel() const { return captionPanel_; }
    // The bottom panel with the back and menu buttons.
    FrameContextPanel* ContextPanel() const { return contextPanel_; }
    ContextMenu* Menu() const { return contextMenu_; }
    // The program's own on-screen keyboard, hidden until asked for.
    GraphicsKeyboardWidget* Keyboard() const { return keyboard_; }

Q_SIGNALS:
    void SignalResize();

protected:
    // The background fill, left out under the items that paint every pixel
    // of their opaque area (the map): Qt would fill there and paint over it.
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    CustomScene* scene_ = nullptr;
    MainMenuPanel* captionPanel_ = nullptr;
    FrameContextPanel* contextPanel_ = nullptr;
    ContextMenu* contextMenu_ = nullptr;
    GraphicsKeyboardWidget* keyboard_ = nullptr;
};

// The scene: stamps user input, hands keys to the screen manager and moves
// the focus spatially with the arrow keys.
class CustomScene : public QGraphicsScene {
    Q_OBJECT

public:
    // Directions of focus moves.
    enum Direction { DirLeft = 1, DirUp = 2, DirRight = 3, DirDown = 4 };

    CustomScene(QObject* parent, MainSceneViewManager* manager);
    ~CustomScene() override;

    virtual void MoveFocus(int direction);
    QGraphicsItem* FindFocusItem(QGraphicsItem* root, int direction, const QRectF& from, const QRectF& clip) const;
    QGraphicsItem* FindFocusItemFromPoint(QGraphicsItem* root, int direction, const QPointF& from,
                                          const QRectF& clip) const;

    static CustomScene* Current();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // A search that judges clipping only by the ancestors up to clipTop
    // (all of them when null).
    QGraphicsItem* FindFocusItemWithin(QGraphicsItem* root, int direction, const QRectF& from, const QRectF& clip,
                                       QGraphicsItem* clipTop) const;
    QGraphicsItem* FindBest(QGraphicsItem* root, int direction, const QPainterPath& region, const QRectF* fromRect,
                            const QPointF* fromPoint, QGraphicsItem* clipTop) const;
    // Offers the move to the focus item's enclosing focus-steering widgets;
    // true when one of them took it.
    bool OfferToCustomFocus(QGraphicsItem* focus, int direction);

    QPointer<MainSceneViewManager> manager_;
};

// The caption of a dialog frame (styled under its class name).
class DialogCaption : public GraphicsTextPrimitive {
    Q_OBJECT

public:
    // Centred and word-wrapped; an empty text gets an empty geometry.
    DialogCaption(const QString& text, QGraphicsItem* parent);
};

// The frame of one modal dialog: a full-scene widget holding the dialog's
// caption (when it has one) above its content widget, sliding in from below
// and swallowing every mouse event that reaches it.
class ModalDialogFrame : public QGraphicsTarnWidget {
    Q_OBJECT

public:
    explicit ModalDialogFrame(const System::IModalDialogPtr& dialog);
    ~ModalDialogFrame() override;

    // Starts the show (true) or hide (false) animation; the hide animation
    // deletes the frame when it ends.
    void AnimateShow(bool show);
    System::IModalDialog* Dialog() const { return dialog_.get(); }
    // flags: 2 refreshes the buttons, 1 fits the frame to the scene again.
    void Update(int flags);
    DialogCaption* Caption() const { return caption_; }
    DialogControlPanel* ControlPanel() const { return panel_; }

public Q_SLOTS:
    void OnButtonClicked(System::IModalDialog::PanelButton button);
    void OnResize();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    bool sceneEvent(QEvent* event) override;

private:
    System::IModalDialogPtr dialog_;
    DialogCaption* caption_ = nullptr;
    DialogControlPanel* panel_ = nullptr;
    QPointer<QGraphicsWidget> content_;
};

} // namespace Shell

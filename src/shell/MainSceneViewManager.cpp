/*
 * Runs the switches between full-screen frames and routes input to whichever of dialog, context
 * menu or current frame holds it. A switch goes from StartSwitch() through OnStartedSwitchFrame(),
 * which starts an animation group, to OnFinishedSwitchFrame(), which makes the new frame current,
 * records the old one in the history and starts a waiting switch. running_ marks a switch in
 * progress, and layouts and further requests are put off while it is set. CustomScene passes keys
 * to the manager first and moves the focus geometrically with what is left over. ModalDialogFrame
 * wraps a dialog in a page over the whole scene and deletes itself after sliding out.
 */
#include "shell/MainSceneViewManager.h"

#include "System/GraphicsItems.h"
#include "System/KeyCommands.h"
#include "core/IDataFile.h"
#include "core/InputDevices.h"
#include "core/Theme.h"
#include "gui/Basic/ICustomFocus.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Keyboard/GraphicsKeyboardWidget.h"
#include "platform/named_event.h"
#include "shell/ContextMenu.h"
#include "shell/FramePanels.h"
#include "shell/MainMenuPanel.h"
#include "shell/MenuScreens.h"
#include "search/SearchInterfaces.h"
#include "shell/PanelLogic.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <functional>

namespace Shell {

using System::IScreenFrame;
using System::IScreenFramePtr;
using System::NVComponentBase;
using System::PropertyList;
using System::SwitchFrameContext;
using System::SwitchFrameContextPtr;

namespace {

// Opened and set by SetReadyEvent() when the first switch has ended.
const char kReadyEventName[] = "TarnMobileReadyEvent";

// Needs both the component and an open file behind it. The main menu, search and the panel entries
// all depend on this test.
bool DataFileOpen()
{
    boost::shared_ptr<Core::IDataFile> dataFile = NVComponentBase::Resolve<Core::IDataFile>();
    return dataFile && dataFile->GetDataFile();
}

// A line edit embedded in the scene: the arrow keys move its cursor.
bool IsLineEdit(QGraphicsItem* item)
{
    if (!item || !item->isWidget())
        return false;
    // isWidget() was checked first, which is what makes the static cast to QGraphicsWidget valid.
    QGraphicsProxyWidget* proxy = qobject_cast<QGraphicsProxyWidget*>(static_cast<QGraphicsWidget*>(item));
    return proxy && qobject_cast<QLineEdit*>(proxy->widget());
}

// An embedded line edit needs the focus twice: the inner QWidget for its cursor and the proxy item
// for the scene. The caller's reason is not used in that case. The item must not be null.
void GiveFocus(QGraphicsItem* item, Qt::FocusReason reason)
{
    if (IsLineEdit(item)) {
        static_cast<QGraphicsProxyWidget*>(static_cast<QGraphicsWidget*>(item))->widget()->setFocus(Qt::MouseFocusReason);
        item->setFocus(Qt::MouseFocusReason);
        return;
    }
    item->setFocus(reason);
}

} // namespace

// ---------------------------------------------------------------------------
// MainSceneViewManager

MainSceneViewManager::MainSceneViewManager(QWidget* mainWindow)
    : NVComponentBase("MainSceneViewManager")
    , mainWindow_(mainWindow)
{
    // The names are spelled as in the SIGNAL and SLOT signatures, which lets Qt match and carry
    // these argument types in string-based and queued connections.
    qRegisterMetaType<SwitchFrameContextPtr>("System::SwitchFrameContextPtr");
    qRegisterMetaType<System::IModalDialog::PanelButton>("System::IModalDialog::PanelButton");
    // Emitted on the manager's own thread this is a direct call, so StartSwitch() returns only
    // after the start of the switch has run.
    connect(this, &MainSceneViewManager::SignalStartedSwitchFramePriv, this,
            &MainSceneViewManager::OnStartedSwitchFrame);
    connect(this, &MainSceneViewManager::SignalFinishedSwitchFramePriv, this,
            &MainSceneViewManager::OnFinishedSwitchFrame);
    Core::Theme::GetValueFor(this, nullptr, false);
}

// Drops frames and contexts by hand while the object is still whole, instead of leaving it to the
// reverse declaration order of member destruction.
MainSceneViewManager::~MainSceneViewManager()
{
    rememberedFocus_.clear();
    modal_.clear();
    pending_.reset();
    running_.reset();
    current_.reset();
    history_.clear();
}

// Makes the manager known under its interfaces, as a member of the general settings too, and
// subscribes to the closing of the data file. The view does not exist yet; Activate() makes it.
void MainSceneViewManager::Initialize()
{
    RegisterComponent();
    RegisterInterface<System::IScreenManager>(this);
    RegisterInterface<System::IUserInputWatcher>(this);
    RegisterInterfaceAndNames<Mine::ISettingsMember>(this, {"general_settings"});
    ConnectToInterface<Core::IDataFile>({}, SIGNAL(SignalDataFileAboutToClose()), this,
                                        SLOT(OnDataFileAboutToClose()));
}

// Creates the view once: without a main window, or when a view exists already, nothing happens.
// Until then GetScene() returns null and the methods that need a scene give up early.
void MainSceneViewManager::Activate()
{
    if (!mainWindow_ || view_)
        return;
    view_ = new MainGraphicsView(mainWindow_, this);
    view_->show();
    // The initial size is set by hand, since the event filter installed next reports only later
    // resizes.
    view_->SetGeometry(QRect(0, 0, mainWindow_->width(), mainWindow_->height()));
    mainWindow_->installEventFilter(this);
    if (!Core::InputDevices::HasTouchScreen()) {
        // Without a touch screen the context menu is the way to the main menu.
        System::ComponentEntry entry;
        entry.caption = QCoreApplication::translate("MainSceneViewManager", "Main Menu [3]", "caption");
        entry.shortCaption = QCoreApplication::translate("MainSceneViewManager", "MAIN MENU", "short caption");
        entry.key = " [3]";
        entry.contextNames = {"context_menu"};
        AddComponent(new System::SimpleButton(this, SLOT(ShowMainMenu()), entry));
    }
}

// The page is hidden without a touch screen, where ShowKeyboard() does nothing either.
Mine::ISettingsWidgetPtr MainSceneViewManager::CreateSettingsWidget(const std::string&)
{
    KeyboardSettingsWidget* page = new KeyboardSettingsWidget;
    if (!Core::InputDevices::HasTouchScreen())
        page->hide();
    return Mine::MakeSettingsPage(page);
}

QGraphicsScene* MainSceneViewManager::GetScene() const
{
    return view_ ? view_->scene() : nullptr;
}

// The entry point for a forward switch: restoreFocus is 0, so the frame being left can enter the
// history and the new frame chooses its own focus.
void MainSceneViewManager::SwitchToFrame(IScreenFramePtr frame, const PropertyList& parameters, int transition,
                                         const QVariant& data)
{
    StartSwitch(frame, parameters, transition, data, 0);
}

// Packs the request into a context and starts it, or keeps it while another switch runs. Only the
// latest waiting request survives: during a switch from A to B, requests for C and then D leave D
// waiting, while another request for B is dropped. A null frame is ignored, so callers may pass an
// unsuccessful lookup straight in.
void MainSceneViewManager::StartSwitch(IScreenFramePtr frame, const PropertyList& parameters, int transition,
                                       const QVariant& data, int restoreFocus)
{
    if (!frame)
        return;
    SwitchFrameContextPtr context(new SwitchFrameContext);
    context->next = frame;
    context->previous = current_;
    context->parameters = parameters;
    // Transition 1 becomes 3 and other values pass unchanged, so replaying a waiting context does
    // not alter its transition again.
    context->transition = transition == 1 ? 3 : transition;
    context->data = data;
    context->restoreFocus = restoreFocus;
    if (running_) {
        if (running_->next && running_->next->GetFrameId() == frame->GetFrameId())
            return;
        pending_ = context;
        return;
    }
    Q_EMIT SignalStartedSwitchFramePriv(context);
}

// Prepares the whole switch before the animation starts: widget into the scene, animations into
// one group, states told to both frames, focus cleared. A switch to the frame that is already
// current ends here, before running_ is set.
void MainSceneViewManager::OnStartedSwitchFrame(SwitchFrameContextPtr context)
{
    if (!context || !context->next || context->next == context->previous)
        return;
    QGraphicsScene* scene = GetScene();
    QGraphicsWidget* widget = context->next->GetWidget();
    if (widget && scene && widget->scene() != scene) {
        if (widget->scene())
            widget->scene()->removeItem(widget);
        scene->addItem(widget);
    }
    const System::ScreenOptions options = OptionsOf(context->next);
    QParallelAnimationGroup* group = new QParallelAnimationGroup;
    FrameContextPanel* panel = view_ ? view_->ContextPanel() : nullptr;
    // The history grows only when the switch finishes, so the entry this switch will add is
    // counted in advance.
    if (panel)
        panel->SetHasPrevious(!history_.empty() || IsRecordedInHistory(context));
    if (MainMenuPanel* caption = view_ ? view_->CaptionPanel() : nullptr) {
        // Option 2 steers the caption panel: 1 opens it with placement mode 2, 2 collapses it with
        // mode 1, and other values leave it as it is.
        if (options[2] == 1 || options[2] == 2)
            if (QAbstractAnimation* place = caption->CreatePlacementAnimation(context, options[2] == 1 ? 2 : 1)) {
                // The panel made itself the parent; the animation is detached so that the group
                // becomes its only owner.
                place->setParent(nullptr);
                group->addAnimation(place);
            }
    }
    if (panel)
        if (QAbstractAnimation* place =
                panel->CreatePlacementAnimation(context, FrameContextPanel::ShouldShow(panel, context->next) ? 2 : 1)) {
            place->setParent(nullptr);
            group->addAnimation(place);
        }
    // Either frame may return no animation. The group then runs with what the panels contributed,
    // possibly nothing.
    if (QAbstractAnimation* show = context->next->CreateAnimation(context->transition, IScreenFrame::AnimateShow))
        group->addAnimation(show);
    if (context->previous)
        if (QAbstractAnimation* hide = context->previous->CreateAnimation(context->transition, IScreenFrame::AnimateHide))
            group->addAnimation(hide);
    context->SetAnimation(group);
    // Set before the frames are told: a switch that one of them requests from SetState() then
    // waits in pending_ instead of nesting inside this one. The context already has its group, so
    // frames can reach the animation.
    running_ = context;

    if (context->previous)
        context->previous->SetState(IScreenFrame::StateHiding, context);
    if (IsFrameNamed(context->next, "main_menu_frame"))
        if (boost::shared_ptr<Search::ISearchEditBox> box = NVComponentBase::Resolve<Search::ISearchEditBox>())
            box->Clear();
    // The parameters come before the showing state, so that the frame has them when it prepares
    // itself.
    context->next->SetParameters(context->parameters);
    context->next->SetState(IScreenFrame::StateShowing, context);
    if (ContextMenu* menu = view_ ? view_->Menu() : nullptr)
        menu->Hide(false);
    // The next arrow key then only makes the focus visible, see CustomScene::MoveFocus().
    Core::InputDevices::SetKeyNavigation(false);
    Q_EMIT SignalStartedSwitchFrame(context);
    // Must come before the focus is cleared below: SaveFocus() uses the remembered item when the
    // switch ends and the scene no longer has one.
    RememberFocus();
    if (!context->parameters.GetOr<bool>("keep_focus", false) && scene && scene->focusItem())
        scene->setFocusItem(nullptr);
    // Queued, so that a group that ends at once (duration 0) never re-enters
    // the switch from its own start.
    connect(group, &QAbstractAnimation::finished, this, &MainSceneViewManager::SignalFinishedSwitchFramePriv,
            Qt::QueuedConnection);
    // The context was given the group, so the group must not delete itself when it stops.
    group->start(QAbstractAnimation::KeepWhenStopped);
}

// Completes the running switch in a fixed order: new current frame, history entry and hidden state
// for the old frame, focus, shown state, public signal, and then whatever was put off meanwhile.
// Until this runs, current_ is still the old frame. Without a running switch it does nothing.
void MainSceneViewManager::OnFinishedSwitchFrame()
{
    SwitchFrameContextPtr context = running_;
    if (!context)
        return;
    current_ = context->next;
    const bool keepFocus = context->parameters.GetOr<bool>("keep_focus", false);
    if (IScreenFramePtr previous = context->previous) {
        if (IsRecordedInHistory(context)) {
            // The entry holds the frame's id and saved state, not the frame itself;
            // ShowPreviousFrame() looks the frame up again. The frame can also keep itself out by
            // setting "out_of_history" in its state.
            HistoryItemPtr item(new HistoryItem);
            previous->SaveState(item->state);
            if (!item->state.GetOr<bool>("out_of_history", false)) {
                item->frameId = previous->GetFrameId();
                SaveFocus(previous, item->state);
                history_.push_back(item);
            }
        }
        previous->SetState(IScreenFrame::StateHidden, context);
    }
    if (!keepFocus) {
        bool focused = false;
        // Bit 1 marks a return through the history. The parameters are then the state saved by
        // SaveFocus(), and its widget gets the focus if it still exists and lies within the frame.
        // Embedded widgets are left to FocusFrame(), which gives line edits their double focus.
        if (context->restoreFocus & 1) {
            const QPointer<QGraphicsWidget> focus =
                context->parameters.GetOr<QPointer<QGraphicsWidget>>("focus_widget", QPointer<QGraphicsWidget>());
            QGraphicsWidget* root = current_->GetWidget();
            if (focus && !qobject_cast<QGraphicsProxyWidget*>(focus.data()) && root
                && (root == focus || root->isAncestorOf(focus))) {
                focus->setFocus(Qt::OtherFocusReason);
                focused = true;
            }
        }
        if (!focused)
            FocusFrame(current_);
    }
    current_->SetState(IScreenFrame::StateShown, context);
    Q_EMIT SignalFinishedSwitchFrame(context);
    // Cleared only after the shown state and the signal, so a switch requested by their receivers
    // lands in pending_ and is started below.
    running_.reset();
    // The first switch ends the unanimated start before a waiting switch
    // begins, so that every switch after the first is animated.
    if (!firstSwitchDone_) {
        SetReadyEvent();
        firstSwitchDone_ = true;
    }
    if (pending_) {
        SwitchFrameContextPtr next = pending_;
        // Emptied before the restart, because the new switch may itself leave a request there that
        // a later reset would lose.
        pending_.reset();
        StartSwitch(next->next, next->parameters, next->transition, next->data, next->restoreFocus);
    } else if (layoutPending_) {
        // A resize during the switch was noted by eventFilter(). It is applied only when no
        // further switch waits, since UpdateStyle() skips the layout while one runs.
        layoutPending_ = false;
        UpdateStyle(1);
    }
}

// If the event cannot be opened, nobody is told and the start goes on as usual.
void MainSceneViewManager::SetReadyEvent()
{
    platform::NamedEvent ready;
    if (ready.Open(kReadyEventName))
        ready.Set();
}

// Asks the component registry whether this frame's id is registered under the name. The found flag
// is the answer; the returned list is not used. A null frame has no name.
bool MainSceneViewManager::IsFrameNamed(const IScreenFramePtr& frame, const std::string& name) const
{
    if (!frame)
        return false;
    bool found = false;
    NVComponentBase::ResolveList<IScreenFrame>(name, 0, frame->GetFrameId(), &found);
    return found;
}

// A return through the history is not recorded, otherwise Back would bounce between two screens.
// After A, B, C the history holds A and B; going back from C takes B out, adds nothing and leaves
// A.
bool MainSceneViewManager::IsRecordedInHistory(const SwitchFrameContextPtr& context) const
{
    return context->previous && !IsFrameNamed(context->previous, "out_of_history") && !(context->restoreFocus & 1);
}

// Stores the focused widget in the state that goes into the history. The remembered focus is
// preferred because the scene's own was normally cleared when the switch started. Items outside
// the frame's widget, and items that are not widgets, are not stored.
void MainSceneViewManager::SaveFocus(const IScreenFramePtr& frame, PropertyList& state)
{
    QGraphicsWidget* root = frame->GetWidget();
    if (!root)
        return;
    auto inside = [root](QGraphicsItem* item) { return item && (item == root || root->isAncestorOf(item)); };
    QGraphicsItem* item = rememberedFocus_ && inside(rememberedFocus_.data()) ? rememberedFocus_.data() : nullptr;
    if (!item && root->scene())
        item = root->scene()->focusItem();
    if (item && item->isWidget() && inside(item))
        state.Set<QPointer<QGraphicsWidget>>("focus_widget",
                                             QPointer<QGraphicsWidget>(static_cast<QGraphicsWidget*>(item)));
}

// The frame's own options take precedence. Option 2 defaults to 1, so a frame that says nothing
// gets the caption panel.
System::ScreenOptions MainSceneViewManager::OptionsOf(const IScreenFramePtr& frame) const
{
    System::ScreenOptions defaults;
    defaults[2] = 1;
    return frame ? frame->GetScreenOptions().MergedOver(defaults) : defaults;
}

// Takes entries off the history until one names a frame that can still be found. Each pass removes
// one, so the loop ends, at the latest with an empty history, where the application is minimised.
void MainSceneViewManager::ShowPreviousFrame()
{
    for (;;) {
        if (history_.empty()) {
            MinimizeApplication();
            return;
        }
        HistoryItemPtr item = history_.back();
        history_.pop_back();
        IScreenFramePtr frame = NVComponentBase::ResolveFirst<IScreenFrame>(item->frameId);
        if (!frame)
            continue;
        // The saved state becomes the parameters. The final 1 asks for the saved focus and keeps
        // the frame being left out of the history.
        StartSwitch(frame, item->state, 2, QVariant(), 1);
        return;
    }
}

// Back works from the inside out: an open context menu is closed, then the current frame may use
// the key for itself, and only then the history is consulted. The result is true in each case.
bool MainSceneViewManager::OnBack()
{
    if (ContextMenu* menu = view_ ? view_->Menu() : nullptr)
        if (menu->IsShown()) {
            // Hidden before the focus is restored, because RestoreFocus() refuses while the menu
            // is shown.
            menu->Hide(true);
            RestoreFocus();
            return true;
        }
    if (current_ && current_->Back())
        return true;
    ShowPreviousFrame();
    return true;
}

// Ignored without an open data file, during a switch and before the first screen, so this request
// never waits in pending_.
void MainSceneViewManager::ShowMainMenu()
{
    if (!DataFileOpen() || running_ || !current_)
        return;
    SwitchToFrame(NVComponentBase::Resolve<IScreenFrame>("main_menu_frame"), PropertyList(), 1, QVariant());
}

// Unlike ShowMainMenu() this has no conditions of its own: during a switch the request waits, and
// a frame that is not registered is ignored by StartSwitch().
void MainSceneViewManager::ShowRubrics()
{
    SwitchToFrame(NVComponentBase::Resolve<IScreenFrame>("rubrics_frame"), PropertyList(), 1, QVariant());
}

void MainSceneViewManager::OpenContextMenu()
{
    ContextMenu* menu = view_ ? view_->Menu() : nullptr;
    QGraphicsScene* scene = GetScene();
    if (!menu || !scene || running_ || !current_)
        return;
    QRect area = scene->sceneRect().toRect();
    FrameContextPanel* panel = view_->ContextPanel();
    // The menu must not cover the bottom panel. With an area ending at 159 and a panel 40 high, it
    // ends at 119.
    if (panel && FrameContextPanel::ShouldShow(panel, current_))
        area.setBottom(area.bottom() - int(panel->PanelHeight()));
    // Has to happen before Show(): once the menu is visible, RememberFocus() does nothing.
    if (!menu->isVisible())
        RememberFocus();
    menu->Show(area, current_, menu->isVisible());
}

// Empties the history and, unless the startup screen is already showing, leaves that screen as its
// only entry. Back then leads there instead of minimising the application.
void MainSceneViewManager::OnDataFileAboutToClose()
{
    history_.clear();
    IScreenFramePtr startup = NVComponentBase::Resolve<IScreenFrame>("startup_screen");
    if (startup && current_ && current_->GetFrameId() != startup->GetFrameId()) {
        HistoryItemPtr item(new HistoryItem);
        item->frameId = startup->GetFrameId();
        history_.push_back(item);
    }
}

// Gives the focus back to the screen before the listeners are told that the menu has gone.
void MainSceneViewManager::OnContextMenu(bool visible)
{
    if (!visible)
        RestoreFocus();
    Q_EMIT SignalContextMenu(visible);
}

// Adds to the caller's list without clearing it: search goes to the end and the context menu to
// the front. Touch screens get neither, nor does any frame while no data file is open. Option 4
// admits search for 1 and 2, as in OpenSearch().
void MainSceneViewManager::GetPanelButtonIds(const IScreenFramePtr& frame, std::list<std::string>& ids)
{
    if (!frame || !DataFileOpen() || Core::InputDevices::HasTouchScreen())
        return;
    const System::ScreenOptions options = OptionsOf(frame);
    if ((options[4] == 1 || options[4] == 2) && !IsFrameNamed(frame, "main_menu_frame")
        && !IsFrameNamed(frame, "search_frame"))
        ids.push_back("search_frame");
    if (options[3] == 1)
        ids.push_front("context_menu");
}

// The room left for a frame between the panels. A scene from y -160 to 160 with a caption of 30
// and a bottom panel of 40 leaves -130 to 120. With option 1 set to 2 the frame gets the whole
// scene. A null frame stands for the current one, and without scene or frame a fixed 320 by 240 is
// returned.
QRectF MainSceneViewManager::GetFrameRect(const IScreenFramePtr& frame) const
{
    const IScreenFramePtr f = frame ? frame : current_;
    QGraphicsScene* scene = GetScene();
    if (!scene || !f)
        return QRectF(0, 0, 320, 240);
    QRectF r = scene->sceneRect();
    const System::ScreenOptions options = OptionsOf(f);
    if (options[1] != 2 && options[2] == 1 && view_ && view_->CaptionPanel())
        r.setTop(r.top() + view_->CaptionPanel()->PanelHeight());
    if (options[1] != 2 && view_ && view_->ContextPanel() && FrameContextPanel::ShouldShow(view_->ContextPanel(), f))
        r.setBottom(r.bottom() - view_->ContextPanel()->PanelHeight());
    return r;
}

// Bit 2 refreshes the bottom panel for the frame, bit 1 lays out the frame and both panels. The
// refresh goes first, since the layout depends on the panel. During a switch the layout is
// skipped, because the animations are setting the same geometries.
void MainSceneViewManager::UpdateStyle(int props)
{
    FrameContextPanel* panel = view_ ? view_->ContextPanel() : nullptr;
    if ((props & 2) && panel)
        panel->UpdateForFrame();
    if ((props & 1) && !running_ && current_) {
        if (QGraphicsWidget* widget = current_->GetWidget())
            widget->setGeometry(GetFrameRect(current_));
        if (MainMenuPanel* caption = view_ ? view_->CaptionPanel() : nullptr) {
            const QRectF r = GetScene()->sceneRect();
            caption->setGeometry(OptionsOf(current_)[2] == 1 ? QRectF(r.x(), r.y(), r.width(), caption->PanelHeight())
                                                            : QRectF(r.x(), r.y(), r.width(), 0));
        }
        if (panel)
            panel->setGeometry(panel->TargetRect(FrameContextPanel::ShouldShow(panel, current_) ? 2 : 1));
    }
}

QPointF MainSceneViewManager::GetSceneCenter() const
{
    QGraphicsScene* scene = GetScene();
    if (!scene)
        return QPointF();
    const QRectF r = scene->sceneRect();
    return QPointF(r.x() + r.width() / 2, r.y() + r.height() / 2);
}

// Tells who gets the keys, strongest first: 3 a modal dialog, 2 the context menu, 1 the current
// frame, 0 nobody, as during a switch or before the first screen. HandleKeyPress() branches on
// these values.
int MainSceneViewManager::GetInputState() const
{
    if (!modal_.empty())
        return 3;
    if (ContextMenu* menu = view_ ? view_->Menu() : nullptr)
        if (menu->FocusItem(nullptr))
            return 2;
    if (!running_ && current_)
        return 1;
    return 0;
}

bool MainSceneViewManager::IsBusy() const
{
    return running_ || !current_;
}

// Follows the same precedence as GetInputState(). The result is the root within which
// CustomScene::MoveFocus() looks for its target, so arrow keys cannot leave an open dialog or
// menu.
QGraphicsWidget* MainSceneViewManager::GetActiveWidget() const
{
    if (!modal_.empty())
        return modal_.back();
    if (ContextMenu* menu = view_ ? view_->Menu() : nullptr)
        if (QGraphicsWidget* list = menu->FocusItem(nullptr))
            return list;
    return current_ ? current_->GetWidget() : nullptr;
}

// The accepted flag is the answer to CustomScene::keyPressEvent(): accepted means used up, ignored
// lets the scene try its focus keys. Each branch therefore accepts first and takes that back for
// keys it does not know. With input state 0 the event stays as it came.
void MainSceneViewManager::HandleKeyPress(QKeyEvent* event)
{
    if (!event)
        return;
    switch (GetInputState()) {
    case 1: {
        event->accept();
        switch (System::TranslateKeyEvent(event)) {
        case System::KeyBack:
            // The key counts as used even when the bottom panel offers no way back.
            if (BottomPanel().back)
                OnBack();
            break;
        case System::KeySecondSoft:
        case System::KeyMenu:
            // The menu key always asks for the list, while the soft key may run a single entry
            // directly.
            TriggerMenu(System::TranslateKeyEvent(event) == System::KeyMenu);
            break;
        case System::KeyHome:
            if (OptionsOf(current_)[3] == 1)
                ShowMainMenu();
            break;
        case System::KeySearch:
            if (!OpenSearch())
                event->ignore();
            break;
        default:
            event->ignore();
            break;
        }
        // Only keys the manager left over reach the frame, which may accept them in turn.
        if (!event->isAccepted() && current_)
            current_->KeyPress(event);
        break;
    }
    case 2: {
        event->accept();
        switch (System::TranslateKeyEvent(event)) {
        case System::KeyBack:
            if (ContextMenu* menu = view_ ? view_->Menu() : nullptr)
                menu->Hide(true);
            break;
        case System::KeyHome:
            if (OptionsOf(current_)[3] == 1)
                ShowMainMenu();
            break;
        case System::KeySearch:
            if (!OpenSearch())
                event->ignore();
            break;
        default:
            event->ignore();
            break;
        }
        break;
    }
    case 3: {
        // The last dialog in the list is the top one and the only one to get keys.
        ModalDialogFrame* frame = modal_.back();
        System::IModalDialog* dialog = frame ? frame->Dialog() : nullptr;
        event->accept();
        const int code = System::TranslateKeyEvent(event);
        System::IModalDialog::PanelButton button;
        if (code == System::KeyBack)
            button = System::IModalDialog::LeftButton;
        else if (code == System::KeySecondSoft)
            button = System::IModalDialog::RightButton;
        else {
            event->ignore();
            break;
        }
        // A disabled or unlabelled button is not triggered, yet its key stays accepted and goes no
        // further.
        if (dialog && dialog->IsButtonEnabled(button) && !dialog->ButtonText(button).isEmpty())
            dialog->EmitButtonClicked(button);
        break;
    }
    default:
        break;
    }
}

// Releases go only to a current frame that holds the input; menus and dialogs get none.
void MainSceneViewManager::HandleKeyRelease(QKeyEvent* event)
{
    if (event && GetInputState() == 1 && current_)
        current_->KeyRelease(event);
}

BottomPanelState MainSceneViewManager::BottomPanel()
{
    BottomPanelInput input;
    input.hasPrevious = !history_.empty();
    input.touchScreen = Core::InputDevices::HasTouchScreen();
    input.useSystemKeyboard = Core::InputDevices::UseSystemKeyboard();
    return ComputeBottomPanel(current_, this, input);
}

// Uses the same state that describes the bottom panel, so a key does nothing where the panel's
// menu button is absent or disabled. A non-zero singleEntryId is clicked directly unless forceOpen
// asks for the list.
void MainSceneViewManager::TriggerMenu(bool forceOpen)
{
    const BottomPanelState panel = BottomPanel();
    if (!panel.menu || !panel.menuEnabled)
        return;
    if (panel.singleEntryId != 0 && !forceOpen) {
        // A single entry is run at once.
        if (System::ISimpleButtonPtr entry = NVComponentBase::ResolveFirst<System::ISimpleButton>(panel.singleEntryId))
            entry->Click();
        return;
    }
    OpenContextMenu();
}

// False only without an open data file, which lets the key pass on. On a screen whose option 4
// does not admit search the result is still true, so the key is swallowed without effect.
bool MainSceneViewManager::OpenSearch()
{
    if (!DataFileOpen())
        return false;
    IScreenFramePtr search = NVComponentBase::Resolve<IScreenFrame>("search_frame");
    const int mode = OptionsOf(current_)[4];
    if (search && (mode == 1 || mode == 2)) {
        PropertyList parameters;
        parameters.Set<bool>("focus_searchbox", true);
        SwitchToFrame(search, parameters, 1, QVariant());
    }
    return true;
}

// Goes depth first: a child is tried before its own children, and those before its next sibling.
// Only widgets are entered. False means that nothing took the focus, also for a null item.
bool MainSceneViewManager::FocusFirstChild(QGraphicsItem* item)
{
    if (!item)
        return false;
    for (QGraphicsItem* child : item->childItems()) {
        if ((child->flags() & QGraphicsItem::ItemIsFocusable) && child->isVisible() && child->isEnabled()) {
            GiveFocus(child, Qt::OtherFocusReason);
            return true;
        }
        if (child->isWidget() && FocusFirstChild(child))
            return true;
    }
    return false;
}

// The frame's own choice comes first; otherwise the first focusable item inside its widget is
// taken.
bool MainSceneViewManager::FocusFrame(const IScreenFramePtr& frame)
{
    if (!frame)
        return false;
    if (QGraphicsWidget* focus = frame->GetFocusWidget()) {
        GiveFocus(focus, Qt::OtherFocusReason);
        return true;
    }
    return FocusFirstChild(frame->GetWidget());
}

// Notes the screen's focus so that it can return after a menu or dialog. While one of them is open
// the focus is theirs and must not replace the noted one. If nothing has the focus, the earlier
// note stays.
void MainSceneViewManager::RememberFocus()
{
    QGraphicsScene* scene = GetScene();
    if (!scene || !modal_.empty())
        return;
    if (ContextMenu* menu = view_ ? view_->Menu() : nullptr)
        if (menu->isVisible())
            return;
    if (QGraphicsItem* item = scene->focusItem())
        if (QGraphicsObject* object = item->toGraphicsObject())
            rememberedFocus_ = object;
}

// Gives the remembered focus back once and then forgets it. A frame with TakesFocusBack() chooses
// anew instead. False tells OnCloseModalDialog() to find a focus by other means.
bool MainSceneViewManager::RestoreFocus()
{
    if (!rememberedFocus_ || !modal_.empty())
        return false;
    if (ContextMenu* menu = view_ ? view_->Menu() : nullptr)
        if (menu->IsShown())
            return false;
    if (current_ && current_->TakesFocusBack())
        FocusFrame(current_);
    else
        rememberedFocus_->setFocus(Qt::MouseFocusReason);
    rememberedFocus_.clear();
    return true;
}

// Shows or hides the system keyboard or the scene's own, on touch screens only. The text goes to
// the given item, else to the focused one, else to the first line edit found in the scene, which
// is focused on the way.
void MainSceneViewManager::ShowKeyboard(bool show, QGraphicsItem* item)
{
    if (!Core::InputDevices::HasTouchScreen())
        return;
    QGraphicsScene* scene = GetScene();
    QGraphicsItem* target = item ? item : (scene ? scene->focusItem() : nullptr);
    if (!target && scene) {
        for (QGraphicsItem* candidate : scene->items(Qt::AscendingOrder))
            if (IsLineEdit(candidate)) {
                target = candidate;
                GiveFocus(target, Qt::MouseFocusReason);
                break;
            }
    }
    if (Core::InputDevices::UseSystemKeyboard()) {
        if (show) {
            Core::InputDevices::ShowSystemKeyboard();
            if (target)
                GiveFocus(target, Qt::OtherFocusReason);
        } else {
            Core::InputDevices::HideSystemKeyboard();
        }
        return;
    }
    GraphicsKeyboardWidget* keyboard = view_ ? view_->Keyboard() : nullptr;
    // No change means no work and no signal, so SignalKeyboardToggled reports real changes only.
    if (!keyboard || !scene || keyboard->IsShown() == show)
        return;
    // With sticky focus, a tap on the background or on an item that takes no focus leaves the text
    // field focused.
    scene->setStickyFocus(show);
    if (show) {
        keyboard->setFocusProxy(target);
        keyboard->OnShow();
    } else {
        if (keyboard->focusProxy())
            keyboard->setFocusProxy(nullptr);
        keyboard->OnHide();
    }
    Q_EMIT SignalKeyboardToggled(show);
}

// Puts the dialog on top of those already open. The frame must be in the scene before
// AnimateShow(), which takes its rectangle from there.
void MainSceneViewManager::ShowModalDialog(const System::IModalDialogPtr& dialog)
{
    QGraphicsScene* scene = GetScene();
    if (!dialog || !scene)
        return;
    ModalDialogFrame* frame = new ModalDialogFrame(dialog);
    connect(this, &MainSceneViewManager::SignalResize, frame, &ModalDialogFrame::OnResize);
    if (QObject* object = dynamic_cast<QObject*>(dialog.get()))
        connect(object, SIGNAL(SignalWantClose(System::IModalDialog*)), this,
                SLOT(OnCloseModalDialog(System::IModalDialog*)));
    scene->addItem(frame);
    // From here RememberFocus() does nothing, so the screen's focus stays noted until the last
    // dialog has closed.
    modal_.push_back(frame);
    Core::InputDevices::SetKeyNavigation(false);
    // This also makes the frame visible, which the search below needs: FocusFirstChild() passes
    // over invisible items.
    frame->AnimateShow(true);
    if (!FocusFirstChild(dialog->ContentWidget())) {
        // Content without anything to focus leaves the focus to the frame's other items, and no
        // keyboard is needed.
        FocusFirstChild(frame);
        ShowKeyboard(false, nullptr);
    }
}

// Closing the top dialog hands the focus down: to the dialog below, else to the remembered item,
// else to the current frame. Closing one further down leaves the focus alone. A dialog that is not
// in the list is ignored.
void MainSceneViewManager::OnCloseModalDialog(System::IModalDialog* dialog)
{
    if (modal_.empty() || !dialog)
        return;
    auto it = std::find_if(modal_.begin(), modal_.end(),
                           [dialog](const QPointer<ModalDialogFrame>& f) { return f && f->Dialog() == dialog; });
    if (it == modal_.end())
        return;
    QPointer<ModalDialogFrame> frame = *it;
    if (it + 1 == modal_.end()) {
        if (QGraphicsScene* scene = GetScene())
            scene->setFocusItem(nullptr);
        frame->AnimateShow(false);
        // Removed before the focus is restored, because RestoreFocus() refuses while the list has
        // entries.
        modal_.pop_back();
        if (!modal_.empty()) {
            if (modal_.back())
                FocusFirstChild(modal_.back()->Dialog()->ContentWidget());
        } else if (!RestoreFocus()) {
            FocusFrame(current_);
        }
    } else {
        frame->AnimateShow(false);
        modal_.erase(it);
    }
}

// Hands the flags to the frame that wraps this dialog; without such a frame nothing happens.
void MainSceneViewManager::UpdateModalDialog(System::IModalDialog* dialog, int flags)
{
    for (const QPointer<ModalDialogFrame>& frame : modal_)
        if (frame && frame->Dialog() == dialog) {
            frame->Update(flags);
            return;
        }
}

void MainSceneViewManager::MinimizeApplication()
{
    if (!mainWindow_)
        return;
    mainWindow_->showMinimized();
    // A window manager iconifies the window and takes it off the screen. Where
    // none does (a bare X server, a kiosk), the window would stay as it was:
    // it is then withdrawn. Either way a second start brings it back.
    QPointer<QWidget> window = mainWindow_;
    // The window is hidden only if it is still minimised, visible and exposed after the delay, or
    // has no handle at all. An unexposed window was taken off the screen by the window manager and
    // is left alone. The guarded pointer covers a window destroyed in the meantime.
    QTimer::singleShot(kMinimizeSettleMs, this, [window]() {
        if (!window || !(window->windowState() & Qt::WindowMinimized) || !window->isVisible())
            return;
        QWindow* handle = window->windowHandle();
        if (!handle || handle->isExposed())
            window->hide();
    });
}

// CustomScene calls this for mouse events and key presses. The time kept is the time of day,
// without a date.
void MainSceneViewManager::UserInput()
{
    lastInput_ = QTime::currentTime();
    Q_EMIT SignalUserAction();
}

// Follows the main window's size. The view is resized at once, but during a switch the layout of
// the frame and panels waits for OnFinishedSwitchFrame(). False lets the window handle the event
// as well.
bool MainSceneViewManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainWindow_ && event->type() == QEvent::Resize && view_) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        view_->SetGeometry(QRect(0, 0, size.width(), size.height()));
        if (!running_)
            UpdateStyle(1);
        else
            layoutPending_ = true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// MainGraphicsView

MainGraphicsView::MainGraphicsView(QWidget* mainWindow, MainSceneViewManager* manager)
    : QGraphicsView(mainWindow)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    Core::Theme::GetValueFor(this, nullptr, false);
    // The scene comes first, since each panel, the menu and the keyboard below is added to it.
    scene_ = new CustomScene(this, manager);
    setScene(scene_);
    captionPanel_ = new MainMenuPanel(manager);
    scene_->addItem(captionPanel_);
    connect(captionPanel_, &MainMenuPanel::SignalShowMainMenu, manager, &MainSceneViewManager::ShowMainMenu);
    contextPanel_ = new FrameContextPanel(manager);
    scene_->addItem(contextPanel_);
    connect(contextPanel_, &FrameContextPanel::SignalBack, manager, &MainSceneViewManager::OnBack);
    connect(contextPanel_, &FrameContextPanel::SignalContextMenu, manager, &MainSceneViewManager::OpenContextMenu);
    contextMenu_ = new ContextMenu;
    scene_->addItem(contextMenu_);
    connect(contextMenu_, &ContextMenu::SignalContextMenu, manager, &MainSceneViewManager::OnContextMenu);
    connect(manager, &MainSceneViewManager::SignalResize, contextMenu_, &ContextMenu::OnResize);
    keyboard_ = new GraphicsKeyboardWidget;
    connect(manager, &MainSceneViewManager::SignalResize, keyboard_, &GraphicsKeyboardWidget::OnResize);
    keyboard_->hide();
    // Below the 7.0 of ModalDialogFrame, so a dialog covers the keyboard.
    keyboard_->setZValue(5.0);
    scene_->addItem(keyboard_);
    const QRect r = mainWindow ? mainWindow->rect() : QRect(0, 0, 240, 320);
    setSceneRect(SceneRectFor(r.width(), r.height()));
    scene_->setSceneRect(sceneRect());
    // The manager passes the view's signal on. The menu, the keyboard and open dialogs listen to
    // the manager and need not know the view.
    connect(this, &MainGraphicsView::SignalResize, manager, &MainSceneViewManager::SignalResize);
}

// Puts the scene's origin in the middle of the window. The QRect corners are inclusive, hence the
// -1: 240 by 320 runs from (-120, -160) to (119, 159), and an odd width of 5 from -2 to 2.
QRectF MainGraphicsView::SceneRectFor(int w, int h)
{
    return QRectF(QRect(QPoint(-(w / 2), -(h / 2)), QPoint(w - 1 - w / 2, h - 1 - h / 2)));
}

void MainGraphicsView::SetGeometry(const QRect& rect)
{
    setGeometry(rect);
    const QRectF sceneRect = SceneRectFor(rect.width(), rect.height());
    setSceneRect(sceneRect);
    // Set on the scene before the signal goes out, because receivers such as
    // ModalDialogFrame::OnResize() read the new rectangle from it.
    scene_->setSceneRect(sceneRect);
    Q_EMIT SignalResize();
}

QColor MainGraphicsView::BackgroundFillColor() const
{
    return backgroundBrush().color();
}

void MainGraphicsView::SetBackgroundFillColor(const QColor& color)
{
    setBackgroundBrush(QBrush(color, Qt::SolidPattern));
    // An opaque fill covers every pixel the items leave: the viewport need
    // not be filled before each paint as well.
    const bool opaque = color.alpha() == 255;
    viewport()->setAutoFillBackground(!opaque);
    // Promises Qt that each paint covers the whole viewport. A colour with an alpha of 128 cannot
    // keep that promise, so the automatic fill is switched back on for it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

// Leaves out the parts of the background that opaque items will paint over anyway. An item that
// cannot be shown to cover a rectangle is skipped, which costs some painting but never leaves a
// hole.
void MainGraphicsView::drawBackground(QPainter* painter, const QRectF& rect)
{
    QRegion fill(rect.toAlignedRect());
    const QRegion whole = fill;
    if (scene_) {
        for (QGraphicsItem* item : scene_->items(rect, Qt::IntersectsItemBoundingRect)) {
            // Only what is seen whole: shown, not faded, not clipped by a parent.
            if (!item->isVisible() || item->effectiveOpacity() < 1.0 || item->isClipped() ||
                (item->flags() & QGraphicsItem::ItemIgnoresTransformations))
                continue;
            const QPainterPath opaque = item->opaqueArea();
            // Up to TxScale a transform only moves and scales, so a rectangle stays upright;
            // rotated and sheared items are passed over.
            if (opaque.isEmpty() || item->sceneTransform().type() > QTransform::TxScale)
                continue;
            // A rectangle, upright on the screen: the whole pixels inside it.
            const QRectF bounds = opaque.boundingRect();
            QPainterPath rectangle;
            rectangle.addRect(bounds);
            if (opaque != rectangle)
                continue;
            const QRectF box = item->sceneTransform().mapRect(bounds);
            // Rounded inwards, so a pixel that is only partly covered keeps its background. A box
            // from 10.3 to 20.7 gives 11 to 19, both inclusive.
            const QPoint from(int(std::ceil(box.left())), int(std::ceil(box.top())));
            const QPoint to(int(std::floor(box.right())) - 1, int(std::floor(box.bottom())) - 1);
            if (to.x() >= from.x() && to.y() >= from.y())
                fill -= QRect(from, to);
        }
    }
    if (fill == whole) {
        QGraphicsView::drawBackground(painter, rect);
        return;
    }
    painter->save();
    // Intersected with the clip already set, so the painting never reaches beyond what was asked
    // for.
    painter->setClipRegion(fill, Qt::IntersectClip);
    QGraphicsView::drawBackground(painter, rect);
    painter->restore();
}

// ---------------------------------------------------------------------------
// CustomScene

namespace {
// The scene constructed last, or null after that one is destroyed.
CustomScene* g_currentScene = nullptr;
}

CustomScene::CustomScene(QObject* parent, MainSceneViewManager* manager)
    : QGraphicsScene(parent)
    , manager_(manager)
{
    g_currentScene = this;
}

CustomScene::~CustomScene()
{
    // An older scene that goes away must not clear the entry of a newer one.
    if (g_currentScene == this)
        g_currentScene = nullptr;
}

CustomScene* CustomScene::Current()
{
    return g_currentScene;
}

void CustomScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (manager_) {
        manager_->UserInput();
        // Before the base class handles the press, which may move the focus: what is remembered is
        // the focus as it was before the click.
        manager_->RememberFocus();
    }
    QGraphicsScene::mousePressEvent(event);
}

void CustomScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (manager_) {
        manager_->UserInput();
        manager_->RememberFocus();
    }
    QGraphicsScene::mouseReleaseEvent(event);
}

void CustomScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (manager_)
        manager_->UserInput();
    QGraphicsScene::mouseMoveEvent(event);
}

void CustomScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (manager_)
        manager_->UserInput();
    QGraphicsScene::mouseDoubleClickEvent(event);
}

// Releases made up by auto-repeat are dropped, so a held key yields one release.
void CustomScene::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat() && manager_)
        manager_->HandleKeyRelease(event);
}

// The manager gets each key first. What it leaves over moves the focus or goes to the focused
// item, unless a switch is running. Without a manager the scene behaves like a plain
// QGraphicsScene.
void CustomScene::keyPressEvent(QKeyEvent* event)
{
    if (!manager_) {
        QGraphicsScene::keyPressEvent(event);
        return;
    }
    manager_->UserInput();
    manager_->RememberFocus();
    // Starts as ignored, since the manager does not touch the event when nobody holds the input.
    event->ignore();
    manager_->HandleKeyPress(event);
    if (event->isAccepted())
        return;
    if (manager_->IsBusy()) {
        event->ignore();
        return;
    }
    switch (System::TranslateKeyEvent(event)) {
    case System::KeyLeft:
        // In a line edit, left and right move the text cursor, whereas up and down leave the
        // field.
        if (IsLineEdit(focusItem()))
            QGraphicsScene::keyPressEvent(event);
        else
            MoveFocus(DirLeft);
        break;
    case System::KeyRight:
        if (IsLineEdit(focusItem()))
            QGraphicsScene::keyPressEvent(event);
        else
            MoveFocus(DirRight);
        break;
    case System::KeyUp:
        MoveFocus(DirUp);
        break;
    case System::KeyDown:
        MoveFocus(DirDown);
        break;
    default:
        QGraphicsScene::keyPressEvent(event);
        break;
    }
    // Set whatever the base class decided, so the key does not travel on to the view's parents.
    event->accept();
}

// Moves the focus one step inside the active widget. Enclosing widgets with ICustomFocus are asked
// first, then the nearest item in that direction is looked for, and a fruitless move up may end in
// the search box.
void CustomScene::MoveFocus(int direction)
{
    QGraphicsWidget* root = manager_ ? manager_->GetActiveWidget() : nullptr;
    QGraphicsItem* focus = focusItem();
    if (!Core::InputDevices::IsKeyNavigation()) {
        // On a touch screen the first arrow key only makes the focus visible.
        Core::InputDevices::SetKeyNavigation(true);
        if (focus)
            focus->update();
        return;
    }
    // A focus outside the active widget, for instance on the screen behind a dialog, is no
    // starting point.
    if (focus && (!root || (focus != root && !root->isAncestorOf(focus))))
        focus = nullptr;
    if (focus && OfferToCustomFocus(focus, direction))
        return;
    if (!root)
        return;
    const QRectF r = root->sceneBoundingRect();
    const QRectF clip = sceneRect();
    QGraphicsItem* target = nullptr;
    if (focus) {
        target = FindFocusItem(root, direction, focus->sceneBoundingRect(), clip);
    } else {
        // Without a focus the search starts from a point outside the root, on the side opposite to
        // the move, so the first item met is the one at that edge. For a root of 100 by 50 at (0,
        // 0), down starts at (50, -100) and right at (-200, 25).
        QPointF from;
        switch (direction) {
        case DirDown: from = QPointF(r.x() + r.width() / 2, r.y() - 2 * r.height()); break;
        case DirUp: from = QPointF(r.x() + r.width() / 2, r.y() + 2 * r.height()); break;
        case DirLeft: from = QPointF(r.x() + 3 * r.width(), r.y() + r.height() / 2); break;
        default: from = QPointF(r.x() - 2 * r.width(), r.y() + r.height() / 2); break;
        }
        target = FindFocusItemFromPoint(root, direction, from, clip);
    }
    if (target) {
        GiveFocus(target, Qt::MouseFocusReason);
        return;
    }
    // Nothing above: up from the top of a screen goes to the search box,
    // unless a menu or a dialog holds the input.
    if (direction != DirUp || !manager_ || manager_->ModalCount() > 0)
        return;
    if (ContextMenu* menu = manager_->View() ? manager_->View()->Menu() : nullptr)
        if (menu->isVisible())
            return;
    if (boost::shared_ptr<Search::ISearchEditBox> box = System::NVComponentBase::Resolve<Search::ISearchEditBox>())
        if (box->IsFieldShown())
            box->SetFocus();
}

// True means the move is settled, even if the focus stays where it is. False sends MoveFocus() on
// to its own search.
bool CustomScene::OfferToCustomFocus(QGraphicsItem* focus, int direction)
{
    // The nearest enclosing widget that steers the focus among its own items
    // and takes this move decides it.
    ICustomFocus::Request request;
    request.direction = direction;
    request.current = focus;
    request.finder = [this](QGraphicsItem* panel, int dir, const QRectF& from) -> QGraphicsItem* {
        // Rows scrolled out of the widget's view are still reachable: only
        // the panel itself bounds the search.
        const QRectF bounds = panel->sceneBoundingRect();
        // Passing the panel as the last ancestor to check keeps widgets further out from rejecting
        // rows they clip.
        return FindFocusItemWithin(panel, dir, from, bounds, panel);
    };
    ICustomFocus::Result result;
    QGraphicsItem* decider = nullptr;
    for (QGraphicsItem* a = focus->parentItem(); a && !decider; a = a->parentItem()) {
        ICustomFocus* custom = dynamic_cast<ICustomFocus*>(a);
        if (custom && custom->NextFocus(request, result))
            decider = a;
    }
    if (!decider)
        return false;
    // The widget took the move but named no target, so the focus stays put.
    if (!result.item)
        return true;
    // Every enclosing focus-steering widget brings the new place into view:
    // the one that decided with its own rectangle, the others with it mapped
    // into their coordinates.
    QPointer<QGraphicsObject> guard = result.item->toGraphicsObject();
    // Tells an item that is no QGraphicsObject, and so cannot be watched, from one that is watched
    // and has been deleted.
    const bool object = guard;
    QGraphicsItem* target = result.item;
    if (!result.rect.isNull()) {
        const QRectF sceneRect = decider->mapRectToScene(result.rect);
        for (QGraphicsItem* a = focus->parentItem(); a; a = a->parentItem())
            if (ICustomFocus* custom = dynamic_cast<ICustomFocus*>(a))
                custom->EnsureVisible(a == decider ? result.rect : a->mapRectFromScene(sceneRect));
    }
    // Bringing the place into view can destroy the target; it must not be touched then.
    if (object && !guard)
        return true;
    GiveFocus(target, Qt::MouseFocusReason);
    return true;
}

QGraphicsItem* CustomScene::FindFocusItem(QGraphicsItem* root, int direction, const QRectF& from,
                                          const QRectF& clip) const
{
    return FindFocusItemWithin(root, direction, from, clip, nullptr);
}

// Searches a band beside the starting rectangle. Sideways the band has its height plus a tenth on
// both sides; up and down it spans the full width. Going right from a 30 by 10 rectangle at (10,
// 20), it starts at x 40 and covers y 19 to 31. Only item centres have to lie in it.
QGraphicsItem* CustomScene::FindFocusItemWithin(QGraphicsItem* root, int direction, const QRectF& from,
                                                const QRectF& clip, QGraphicsItem* clipTop) const
{
    const QRectF s = sceneRect();
    const qreal big = 100 * qMax(s.width(), s.height());
    const qreal x = from.x(), y = from.y(), w = from.width(), h = from.height();
    const qreal m = h * 0.1;
    QRectF band;
    switch (direction) {
    case DirLeft: band = QRectF(x - big, y - m, big, h + 2 * m); break;
    case DirRight: band = QRectF(x + w, y - m, big, h + 2 * m); break;
    case DirUp: band = QRectF(x - big, y - big, w + 2 * big, big); break;
    default: band = QRectF(x - big, y + h, w + 2 * big, big); break;
    }
    QPainterPath region;
    region.addRect(band.intersected(clip));
    return FindBest(root, direction, region, &from, nullptr, clipTop);
}

// Searches a sector of 100 degrees opening in the direction of the move. Qt counts angles
// counter-clockwise from three o'clock, so up runs from 40 to 140, centred on 90, and right from
// -50 to 50. The radius, five times the scene's longer side, reaches across the scene from the
// distant starting points.
QGraphicsItem* CustomScene::FindFocusItemFromPoint(QGraphicsItem* root, int direction, const QPointF& from,
                                                   const QRectF& clip) const
{
    const QRectF s = sceneRect();
    const qreal radius = 5 * qMax(s.width(), s.height());
    qreal start;
    switch (direction) {
    case DirLeft: start = 130; break;
    case DirUp: start = 40; break;
    case DirRight: start = -50; break;
    default: start = 220; break;
    }
    QPainterPath pie;
    pie.moveTo(from);
    pie.arcTo(QRectF(from.x() - radius, from.y() - radius, 2 * radius, 2 * radius), start, 100);
    pie.closeSubpath();
    QPainterPath clipPath;
    clipPath.addRect(clip);
    return FindBest(root, direction, pie.intersected(clipPath), nullptr, &from, nullptr);
}

// Returns the nearest focusable item below root whose centre lies in the region, or null. Exactly
// one of fromRect and fromPoint is given and decides how distance is measured. The item that has
// the focus is never its own target.
QGraphicsItem* CustomScene::FindBest(QGraphicsItem* root, int direction, const QPainterPath& region,
                                     const QRectF* fromRect, const QPointF* fromPoint, QGraphicsItem* clipTop) const
{
    QGraphicsItem* best = nullptr;
    qreal bestDistance = 0;
    QGraphicsItem* current = focusItem();
    std::function<void(QGraphicsItem*)> visit = [&](QGraphicsItem* item) {
        for (QGraphicsItem* child : item->childItems()) {
            // Depth first: an item comes before its children, its children before its later siblings.
            const auto descend = [&visit, child]() { visit(child); };
            // The destructor also runs on each continue below, so the children of an unsuitable
            // item are still visited.
            struct Later {
                std::function<void()> f;
                ~Later() { f(); }
            } later{descend};
            if (child == current || !(child->flags() & QGraphicsItem::ItemIsFocusable) || !child->isVisible()
                || !child->isEnabled())
                continue;
            const QRectF c = child->sceneBoundingRect();
            if (!region.contains(c.center()))
                continue;
            qreal distance;
            if (fromPoint) {
                distance = QLineF(*fromPoint, c.center()).length();
            } else if (direction == DirLeft) {
                // The gap between the facing edges: from x 100 to an item at 20 that is 60 wide,
                // it is 20.
                distance = fromRect->x() - (c.x() + c.width());
            } else if (direction == DirRight) {
                // Measured from left edge to left edge. The width of the starting rectangle adds
                // the same amount to each candidate and does not change their order.
                distance = c.x() - fromRect->x();
            } else {
                // Measured from the middle of the left edge to the candidate's centre: from (0,
                // 110) to (30, 70) is 50.
                distance = QLineF(QPointF(fromRect->x(), fromRect->y() + fromRect->height() / 2), c.center()).length();
            }
            if (best && bestDistance != 0 && !(distance < bestDistance))
                continue;
            bool clipped = false;
            // An item must lie wholly inside each ancestor up to and including clipTop, or up to
            // the outermost one when clipTop is null. Partly scrolled-out items are thus no
            // targets.
            for (QGraphicsItem* a = child->parentItem(); a; a = a == clipTop ? nullptr : a->parentItem())
                if (!a->sceneBoundingRect().contains(c)) {
                    clipped = true;
                    break;
                }
            if (clipped)
                continue;
            best = child;
            bestDistance = distance;
        }
    };
    visit(root);
    return best;
}

// ---------------------------------------------------------------------------
// ModalDialogFrame

DialogCaption::DialogCaption(const QString& text, QGraphicsItem* parent)
    : GraphicsTextPrimitive(text, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, parent)
{
    // An empty caption gets an empty rectangle and no theme, so it takes up no room.
    if (text.isEmpty())
        setGeometry(QRectF());
    else
        QGraphicsTarnWidget::ApplyTheme(this, false);
}

// Caption and button panel are the frame's own children, while the content widget is only borrowed
// from the dialog until the destructor returns it. The frame stays hidden until AnimateShow() has
// a scene to place it in.
ModalDialogFrame::ModalDialogFrame(const System::IModalDialogPtr& dialog)
    : dialog_(dialog)
{
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    setFocusPolicy(Qt::StrongFocus);
    if (dialog_) {
        const QString caption = dialog_->Caption();
        if (!caption.isEmpty())
            caption_ = new DialogCaption(caption, this);
        panel_ = new DialogControlPanel(this, dialog_.get(), this,
                                        SLOT(OnButtonClicked(System::IModalDialog::PanelButton)));
        content_ = dialog_->ContentWidget();
        if (content_)
            content_->setParentItem(this);
    }
    // Above the keyboard's 5.0, so the page covers that too.
    setZValue(7.0);
    // Its own page: nothing of the screen under it shows through.
    QGraphicsTarnWidget::ApplyTheme(this, false);
    hide();
}

ModalDialogFrame::~ModalDialogFrame()
{
    // The content widget belongs to the dialog: it leaves the frame and the
    // scene before the frame's children go.
    if (content_) {
        QGraphicsScene* owner = content_->scene();
        // Losing its parent leaves the widget in the scene as a top-level item, hence the separate
        // removal.
        content_->setParentItem(nullptr);
        if (owner)
            owner->removeItem(content_);
    }
    // Released only now: this may be the last reference to the dialog, whose widget had to be
    // detached first.
    dialog_.reset();
}

// Slides the page in from below the scene, or out again. In a scene from y -160 that is 320 high,
// the page starts or ends at y 160. Without a screen manager the duration is 0 and the page jumps.
void ModalDialogFrame::AnimateShow(bool show)
{
    QParallelAnimationGroup* group = new QParallelAnimationGroup(this);
    boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>();
    const int duration = manager ? manager->AnimationDuration() : 0;
    // Hiding ends the frame's life. The connection is made before the start, since an animation of
    // duration 0 can finish within it.
    if (!show)
        connect(group, &QAbstractAnimation::finished, this, &QObject::deleteLater);
    if (scene()) {
        const QRectF r = scene()->sceneRect();
        const QRectF below = r.translated(0, r.height());
        QPropertyAnimation* animation = new QPropertyAnimation(this, "geometry");
        animation->setStartValue(show ? below : r);
        animation->setEndValue(show ? r : below);
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::Linear);
        group->addAnimation(animation);
    }
    setVisible(true);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Bit 2 refreshes the buttons and bit 1 fits the page to the scene again.
void ModalDialogFrame::Update(int flags)
{
    if ((flags & 2) && panel_)
        panel_->UpdateButtons();
    if (flags & 1)
        OnResize();
}

// Only reports the click. Whether the dialog closes is up to the dialog, which asks the manager
// through SignalWantClose.
void ModalDialogFrame::OnButtonClicked(System::IModalDialog::PanelButton button)
{
    if (dialog_)
        dialog_->EmitButtonClicked(button);
}

void ModalDialogFrame::OnResize()
{
    if (scene())
        setGeometry(scene()->sceneRect());
}

// Stacks caption, content and button panel from top to bottom. With a height of 320, a caption of
// 30, a panel of 40 and margins of 5, the content starts at 35 and is 240 high. On a page too
// small for that, its size stops at 0 instead of turning negative.
void ModalDialogFrame::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    const qreal w = size().width();
    const qreal h = size().height();
    qreal captionHeight = 0;
    if (caption_) {
        // The caption keeps the height it has, its preferred one once shown.
        captionHeight = caption_->size().height();
        if (captionHeight <= 0)
            captionHeight = caption_->SizeForWidth(int(w)).height();
        caption_->setGeometry(QRectF(0, 0, w, captionHeight));
    }
    const qreal panelHeight = panel_ ? panel_->PanelHeight() : 0;
    // The content sits inside the frame's margins, a box on the page.
    const QMargins& m = Margins();
    if (content_)
        content_->setGeometry(QRectF(m.left(), captionHeight + m.top(), qMax<qreal>(0, w - m.left() - m.right()),
                                     qMax<qreal>(0, h - captionHeight - panelHeight - m.top() - m.bottom())));
    if (panel_)
        panel_->setGeometry(QRectF(0, h - panelHeight, w, panelHeight));
}

// Mouse events that no child took end here; otherwise Qt would offer them to the screen
// underneath, which must stay out of reach while the dialog is open.
bool ModalDialogFrame::sceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::GraphicsSceneMouseMove:
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseRelease:
    case QEvent::GraphicsSceneMouseDoubleClick:
    case QEvent::GraphicsSceneContextMenu:
        return true;
    default:
        return QGraphicsTarnWidget::sceneEvent(event);
    }
}

} // namespace Shell

/*
 * Arranges the strip at the top of the scene: main-menu button, caption and search box. Each
 * started switch reaches OnStartedSwitchFrame(), which lets ComputeTopPanel() decide on button,
 * text and mode and then lays out again. buttonVisible_ and mode_ keep that decision, so a later
 * DoLayout() repeats it. The height comes from outside, through the animation that
 * CreatePlacementAnimation() hands to the caller.
 */
#include "shell/MainMenuPanel.h"

#include "core/IDataFile.h"
#include "core/InputDevices.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "shell/PanelLogic.h"

#include <QGraphicsScene>
#include <QPropertyAnimation>

namespace Shell {

MainMenuCaption::MainMenuCaption(QGraphicsItem* parent)
    : GraphicsTextPrimitive(parent)
{
    ApplyTheme(this, false);
}

MainMenuButton::MainMenuButton(QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, nullptr, StretchPreferred, nullptr, StretchPreferred, nullptr,
                                 StretchPreferred)
{
    AddItem(new GraphicsImagePrimitive(this), StretchPreferred);
    ApplyTheme(this, false);
}

MainMenuPanel::MainMenuPanel(System::IScreenManager* manager, QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Horizontal, parent)
    , manager_(manager)
    , button_(new MainMenuButton(this))
    , caption_(new MainMenuCaption(this))
{
    // Stacked above its siblings, the caption and the search box; the value ranks only the panel's
    // own children.
    button_->setZValue(100000.0);
    button_->hide();
    ApplyTheme(this, false);
    connect(button_, &GraphicsButtonPrimitive::SignalClicked, this, &MainMenuPanel::SignalShowMainMenu);
    // The interface itself is not used as a QObject, so the cast finds out; with a null manager
    // the panel hears of no switches.
    if (QObject* object = dynamic_cast<QObject*>(manager))
        connect(object, SIGNAL(SignalStartedSwitchFrame(System::SwitchFrameContextPtr)), this,
                SLOT(OnStartedSwitchFrame(System::SwitchFrameContextPtr)));
}

// A panel collapsed to height 0 reports what its caption needs, so that it can be opened again.
// With a 320 wide scene and margins of 5 on every side, the caption is asked for its height at
// width 310 and 10 is added.
qreal MainMenuPanel::PanelHeight()
{
    if (size().height() > 0)
        return size().height();
    const QMargins& m = Margins();
    const int width = scene() ? int(scene()->sceneRect().width()) : 240;
    return caption_->SizeForWidth(width - m.left() - m.right()).height() + m.top() + m.bottom();
}

// Mode 2 opens the panel across the scene, other modes collapse it to height 0. The duration is 0,
// so the geometry jumps. Without a scene the result is null.
QAbstractAnimation* MainMenuPanel::CreatePlacementAnimation(const System::SwitchFrameContextPtr&, int mode)
{
    if (!scene())
        return nullptr;
    const QRectF r = scene()->sceneRect();
    QPropertyAnimation* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(0);
    // At the top of the scene; a hidden panel takes no height there.
    animation->setEndValue(QRectF(r.x(), r.y(), r.width(), mode == 2 ? PanelHeight() : 0));
    return animation;
}

void MainMenuPanel::OnStartedSwitchFrame(System::SwitchFrameContextPtr context)
{
    if (!context || !context->next)
        return;
    boost::shared_ptr<Core::IDataFile> dataFile = System::NVComponentBase::Resolve<Core::IDataFile>();
    bool isMainMenu = false, isSearch = false;
    System::NVComponentBase::ResolveList<System::IScreenFrame>("main_menu_frame", 0, context->next->GetFrameId(),
                                                               &isMainMenu);
    System::NVComponentBase::ResolveList<System::IScreenFrame>("search_frame", 0, context->next->GetFrameId(),
                                                               &isSearch);
    const TopPanelState state = ComputeTopPanel(context->next, Core::InputDevices::HasTouchScreen(),
                                                dataFile && dataFile->GetDataFile(), isMainMenu, isSearch);
    buttonVisible_ = state.mainMenuButton;
    button_->setVisible(buttonVisible_);
    caption_->SetText(state.caption);
    mode_ = state.mode;
    if (boost::shared_ptr<Search::ISearchEditBox> box = SearchBox())
        box->UpdateForScreen(context->next);
    // Called directly, because button, text and mode can change while the panel's size stays the
    // same.
    DoLayout();
}

boost::shared_ptr<Search::ISearchEditBox> MainMenuPanel::SearchBox()
{
    // Looked up at the first switch rather than at construction: the panel
    // is made while the screen manager initialises, and the search box
    // needs the screen manager.
    boost::shared_ptr<Search::ISearchEditBox> box = searchBox_.lock();
    if (!box && !searchBoxLookedUp_) {
        // Set before the lookup, so that it happens once even when no search box is found.
        searchBoxLookedUp_ = true;
        box = System::NVComponentBase::Resolve<Search::ISearchEditBox>();
        searchBox_ = box;
        if (box && box->Widget())
            box->Widget()->setParentItem(this);
    }
    return box;
}

void MainMenuPanel::DoLayout()
{
    const QMargins& m = Margins();
    const QRectF r = QRectF(QPointF(0, 0), size()).adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    // Sized only while it has no size yet. With 40 of inner height and a preferred width of 25 it
    // becomes 40 by 40.
    if (buttonVisible_ && button_->size().isEmpty()) {
        // Its preferred size for the panel's height, at least a square.
        const QSizeF preferred = button_->SizeForHeight(int(r.height()));
        button_->resize(qMax(preferred.width(), r.height()), r.height());
    }
    const QSizeF buttonSize = button_->size();
    // Reads the stored pointer only: a layout before the first switch must not trigger the lookup
    // in SearchBox().
    boost::shared_ptr<Search::ISearchEditBox> box = searchBox_.lock();
    QGraphicsWidget* boxWidget = box ? box->Widget() : nullptr;
    const bool haveBox = boxWidget != nullptr;
    // The search box is placed first; the caption then ends where its text
    // area begins.
    // It is placed on every layout, whatever the mode: its buttons stay at
    // the panel's right end when the window changes size.
    double textLeft = 0;
    if (haveBox) {
        // The fixed mode 2 and text start of 0 serve only to place the box. InputRect() is read
        // once the box has its geometry, and the second call below uses the real mode.
        const TopPanelLayout place = LayoutTopPanel(r, Spacing(), buttonSize, buttonVisible_, 2, true, 0);
        boxWidget->setGeometry(place.searchBox);
        if (mode_ == 1 || mode_ == 2)
            textLeft = box->InputRect().left();
    }
    const TopPanelLayout layout = LayoutTopPanel(r, Spacing(), buttonSize, buttonVisible_, mode_, haveBox, textLeft);
    if (buttonVisible_)
        button_->setPos(layout.button.topLeft());
    caption_->setVisible(layout.captionVisible);
    if (layout.captionVisible)
        caption_->setGeometry(layout.caption);
}

} // namespace Shell

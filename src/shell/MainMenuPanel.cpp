#include "shell/MainMenuPanel.h"

#include "core/IDataFile.h"
#include "core/InputDevices.h"
#include "shell/PanelLogic.h"

#include <QGraphicsScene>
#include <QPropertyAnimation>

namespace Shell {

MainMenuCaption::MainMenuCaption(QGraphicsItem* parent)
    : GraphicsTextPrimitive(parent)
{
    ApplyTheme(this, false);
}

MainMenuPanel::MainMenuPanel(System::IScreenManager* manager, QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Horizontal, parent)
    , manager_(manager)
    , caption_(new MainMenuCaption(this))
{
    ApplyTheme(this, false);
    if (QObject* object = dynamic_cast<QObject*>(manager))
        connect(object, SIGNAL(SignalStartedSwitchFrame(System::SwitchFrameContextPtr)), this,
                SLOT(OnStartedSwitchFrame(System::SwitchFrameContextPtr)));
}

qreal MainMenuPanel::PanelHeight()
{
    if (size().height() > 0)
        return size().height();
    const QMargins& m = Margins();
    const int width = scene() ? int(scene()->sceneRect().width()) : 240;
    return caption_->SizeForWidth(width - m.left() - m.right()).height() + m.top() + m.bottom();
}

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
    // The main-menu button comes with the toolkit's buttons, the search box
    // with the search module.
    buttonVisible_ = false;
    caption_->SetText(state.caption);
    mode_ = state.mode;
    DoLayout();
}

void MainMenuPanel::DoLayout()
{
    const QMargins& m = Margins();
    const QRectF r = QRectF(QPointF(0, 0), size()).adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const TopPanelLayout layout = LayoutTopPanel(r, Spacing(), QSizeF(), buttonVisible_, mode_, false, 0);
    caption_->setVisible(layout.captionVisible);
    if (layout.captionVisible)
        caption_->setGeometry(layout.caption);
}

} // namespace Shell

/*
 * Runs the life of the pop-up menu. Show builds one row per entry from ContextMenuEntries,
 * measures the list, slides it up and reports the menu as open; Hide reports it closed and slides
 * the list out, after which OnHideFinished frees the list and releases the screen. shown_ flips as
 * soon as closing starts, while list_ and screen_ last until the slide has ended. A row click or a
 * release above the list leads to Hide(true). A resize goes back through the screen manager, and
 * Show with relayoutOnly refits the open list without rebuilding it.
 */
#include "shell/ContextMenu.h"

#include "core/InputDevices.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "shell/PanelLogic.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace Shell {

using System::NVComponentBase;

ContextMenuItem::ContextMenuItem(QGraphicsItem* parent, const System::ISimpleButtonPtr& button)
    : QSimpleButtonGraphicsItem(Qt::Horizontal, parent, button)
{
    // A null button or an empty caption leaves the row without a text item.
    const QString caption = button ? button->Caption() : QString();
    if (!caption.isEmpty())
        AddItem(new GraphicsTextPrimitive(caption, GraphicsTextPrimitive::DefaultFlags, this), StretchExpanding);
    ApplyTheme(this, false);
}

ContextMenu::ContextMenu(QGraphicsItem* parent)
    : QGraphicsTarnWidget(parent)
{
    // Below the 6.0 that FrameContextPanel gives itself, so where the two are siblings the panel
    // is drawn over the menu.
    setZValue(4.0);
    hide();
    setFlag(QGraphicsItem::ItemClipsToShape, true);
    setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
    setFocusPolicy(Qt::ClickFocus);
    ApplyTheme(this, false);
}

void ContextMenu::SetFadeOpacity(qreal value)
{
    fadeOpacity_ = value;
    update();
}

QGraphicsWidget* ContextMenu::FocusItem(QGraphicsWidget* fallback) const
{
    // shown_ is already false during the closing slide, so focus goes to the fallback although the
    // list still exists.
    return shown_ && list_ ? list_.data() : fallback;
}

void ContextMenu::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QColor colour = backgroundColor_;
    if (colour.isValid())
        colour.setAlpha(int(colour.alpha() * fadeOpacity_));
    painter->setBrush(QBrush(colour, Qt::SolidPattern));
    painter->setPen(QPen(Qt::black));
    painter->drawRect(QRectF(0, 0, size().width(), size().height()));
}

bool ContextMenu::BuildItems(const System::IScreenFramePtr& screen)
{
    // Deferred deletion keeps the old rows valid for any of their signal handlers still running;
    // clearing the pointer at once stops the other methods from using the outgoing list.
    if (list_) {
        list_->deleteLater();
        list_.clear();
    }
    const std::vector<System::ISimpleButtonPtr> entries = ContextMenuEntries(screen, nullptr);
    if (entries.empty())
        return false;
    GraphicsListWidget* list = new GraphicsListWidget(this, Qt::Vertical, 0);
    list->SetOptionFlag(8, true);
    list->SetOption(true);
    list->SetStyleName(QStringLiteral("ContextMenuList"));
    for (const System::ISimpleButtonPtr& entry : entries) {
        ContextMenuItem* item = new ContextMenuItem(list, entry);
        connect(item, &GraphicsButtonPrimitive::SignalClicked, this, &ContextMenu::OnClick);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        item->setSizePolicy(policy);
        list->AddItem(item);
    }
    list_ = list;
    return true;
}

// The manager's animation time scaled and cut to whole milliseconds: 255 gives 168. Without a
// manager the result is 0.
int ContextMenu::Duration() const
{
    boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>();
    return int((manager ? manager->AnimationDuration() : 0) * 0.66);
}

// Gives the list the full area first, so that its content is measured at the real width, then
// clamps: in an area 600 high, content of 180 gives 180, 900 gives 600 and 5 gives 20. The list is
// left filling the area, so callers must set or animate its geometry afterwards. list_ must not be
// null.
qreal ContextMenu::ListHeight()
{
    const qreal areaHeight = area_.height();
    list_->setGeometry(QRectF(0, 0, area_.width(), areaHeight));
    list_->ForceLayout(true);
    return qMax<qreal>(20.0, qMin<qreal>(list_->ContentSize().height(), areaHeight));
}

void ContextMenu::Show(const QRect& area, const System::IScreenFramePtr& screen, bool relayoutOnly)
{
    Core::InputDevices::SetKeyNavigation(false);
    area_ = QRectF(area);
    const QRectF sceneRect = scene() ? scene()->sceneRect() : QRectF(area);
    const qreal AW = area_.width(), AH = area_.height();
    if (relayoutOnly) {
        if (!shown_)
            return;
        setGeometry(sceneRect);
        if (list_) {
            // The list sits on the bottom edge: an area 600 high and a list of 180 put its top at
            // 420.
            const qreal LH = ListHeight();
            list_->setGeometry(QRectF(0, AH - LH, AW, LH));
        }
        return;
    }
    // A screen without any visible entry gets no menu at all.
    if (!BuildItems(screen))
        return;
    setGeometry(sceneRect);
    shown_ = true;
    show();
    QParallelAnimationGroup* group = new QParallelAnimationGroup(this);
    const qreal LH = ListHeight();
    QPropertyAnimation* slide = new QPropertyAnimation(list_.data(), "geometry");
    slide->setStartValue(QRectF(0, AH, AW, LH));
    slide->setEndValue(QRectF(0, AH - LH, AW, LH));
    slide->setDuration(Duration());
    group->addAnimation(slide);
    fadeOpacity_ = 1.0;
    connect(group, &QAbstractAnimation::finished, this, &ContextMenu::OnShowFinished);
    screen_ = screen;
    // Queued: an animation of duration 0 must not finish inside this call.
    group->start(QAbstractAnimation::DeleteWhenStopped);
    Q_EMIT SignalContextMenu(true);
}

void ContextMenu::Hide(bool animated)
{
    if (!shown_)
        return;
    // Cleared before anything else because OnHideFinished returns early while it is set. It also
    // makes a second Hide do nothing, so each closing reports false once.
    shown_ = false;
    if (!animated) {
        hide();
        Q_EMIT SignalContextMenu(false);
        OnHideFinished();
        return;
    }
    QParallelAnimationGroup* group = new QParallelAnimationGroup(this);
    if (list_) {
        const qreal LH = ListHeight();
        QPropertyAnimation* slide = new QPropertyAnimation(list_.data(), "geometry");
        slide->setEndValue(QRectF(0, area_.height(), area_.width(), LH));
        slide->setDuration(Duration());
        group->addAnimation(slide);
    }
    Q_EMIT SignalContextMenu(false);
    connect(group, &QAbstractAnimation::finished, this, &ContextMenu::OnHideFinished);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void ContextMenu::OnResize()
{
    if (!shown_)
        return;
    // area_ still holds the old size here, so the manager is asked to open the menu again.
    if (boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>())
        manager->OpenContextMenu();
}

void ContextMenu::OnClick()
{
    Hide(true);
}

void ContextMenu::OnShowFinished()
{
    if (list_ && list_->Count() > 0)
        if (QGraphicsWidget* row = list_->ItemAt(0))
            row->setFocus(Qt::OtherFocusReason);
}

// Show may have run during the closing slide; list_ and screen_ then belong to the reopened menu
// and must survive.
void ContextMenu::OnHideFinished()
{
    if (shown_)
        return; // opened again meanwhile
    hide();
    if (list_) {
        list_->deleteLater();
        list_.clear();
    }
    if (screen_) {
        screen_->SetItemCache(false);
        screen_.reset();
    }
}

void ContextMenu::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Qt sends the release to the item that accepted the press, so without this mouseReleaseEvent
    // would not be reached.
    event->accept();
}

void ContextMenu::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    if (!list_)
        return;
    double unit = 1.0;
    if (boost::shared_ptr<System::ILMUConvertor> lmu = NVComponentBase::Resolve<System::ILMUConvertor>("monitor"))
        unit = lmu->PixelsPerMillimetre() * 0.1;
    // Both values are in the menu's coordinates. At 10 pixels per millimetre the margin is 5
    // pixels: with the list's top at 420, a release at 414 closes the menu and one at 415 does
    // not.
    if (list_->geometry().top() - event->pos().y() > 5 * unit)
        Hide(true);
}

} // namespace Shell

/*
 * Messages wait in a map keyed by rising ids, and a one-second timer works on the lowest id until
 * that entry runs out, announcing each new front entry by signals that the strip widgets are
 * connected to. The first message starts the timer, and a tick that finds the queue empty stops
 * it. Activate has to run before messages are posted, because it connects the timer to OnTimeout.
 * Independently of the queue, the panel keeps a row of buttons: Refresh rebuilds it from the
 * registered notification buttons, and their visibility signals then add or remove single ones.
 */
#include "shell/NotificationConsole.h"

#include "gui/Buttons/SimpleButton.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"

namespace Shell {

using System::NVComponentBase;

NotificationConsole::NotificationConsole()
    : NVComponentBase("NotificationConsole")
{
    placement_.alignment = 0x48;
    placement_.order = 1.0f;
}

void NotificationConsole::Initialize()
{
    RegisterComponent();
    RegisterNames(this, {"cat_carto_defoult_indicators"});
    RegisterInterface<System::IIndicator>(this);
    RegisterInterface<INotificationConsole>(this);
}

void NotificationConsole::Activate()
{
    // Without the unique connection a second Activate would make each tick count twice.
    connect(&timer_, &QTimer::timeout, this, &NotificationConsole::OnTimeout, Qt::UniqueConnection);
}

QGraphicsWidget* NotificationConsole::CreateWidget(QGraphicsItem* parent)
{
    ConsoleGraphicsWidget* widget = new ConsoleGraphicsWidget(parent);
    connect(this, &NotificationConsole::SignalNewNotification, widget, &ConsoleGraphicsWidget::OnSignalNewNotification);
    // The front message may have been announced before this strip was connected, so it is sent
    // again; strips connected earlier receive it once more too.
    if (!queue_.empty()) {
        Q_EMIT SignalNewNotification(queue_.begin()->second.text);
        Q_EMIT SignalStatusChanged();
    }
    return widget;
}

int NotificationConsole::AddNotification(const Notification& notification)
{
    // Map order is posting order because ids only count up.
    const int id = nextId_++;
    queue_[id] = notification;
    if (!timer_.isActive()) {
        active_ = true;
        Q_EMIT SignalStatusChanged();
        timer_.start(1000);
        // The first tick runs at once instead of a second later, and it already counts. With
        // seconds 3 and hold 0 the count is 2 right away, 1 after one second and 0 after two, when
        // the entry is erased; the tick at three seconds turns the console inactive. With seconds
        // 1 the entry is already gone when its id is returned.
        OnTimeout();
    }
    return id;
}

void NotificationConsole::RemoveNotification(int id)
{
    auto it = queue_.find(id);
    if (it == queue_.end())
        return;
    // The message on display is not cut off: hold 0 makes the timer count down the seconds it has
    // left. One whose seconds are used up goes at the next tick. Messages still waiting are
    // dropped at once.
    if (id == shownId_)
        it->second.hold = 0;
    else
        queue_.erase(it);
}

void NotificationConsole::ClearNotifications()
{
    if (queue_.empty())
        return;
    // nextId_ is left alone, so an id handed out earlier does not come to name a later message.
    queue_.clear();
    shownId_ = -1;
    active_ = false;
    timer_.stop();
    Q_EMIT SignalStatusChanged();
}

void NotificationConsole::OnTimeout()
{
    if (queue_.empty()) {
        shownId_ = -1;
        active_ = false;
        timer_.stop();
        Q_EMIT SignalStatusChanged();
        return;
    }
    auto it = queue_.begin();
    // shownId_ keeps a message from being announced again on every tick of its stay.
    if (it->first != shownId_) {
        shownId_ = it->first;
        Q_EMIT SignalNewNotification(it->second.text);
        Q_EMIT SignalStatusChanged();
    }
    Notification& n = it->second;
    bool finished = false;
    // Hold 0 counts down seconds. A positive hold is counted down instead, leaving seconds
    // untouched. Hold -1 keeps the message until RemoveNotification, but its seconds still run
    // down to 0, so an early removal leaves it up for the rest of its time.
    if (n.hold == 0) {
        --n.seconds;
        finished = n.seconds < 1;
    } else if (n.hold > 0) {
        --n.hold;
        finished = n.hold < 1;
    } else if (n.hold == -1) {
        if (n.seconds > 0)
            --n.seconds;
    }
    if (finished) {
        // Nothing is announced here; the next tick shows the following message or finds the queue
        // empty.
        queue_.erase(it);
        shownId_ = -1;
    }
}

// ---------------------------------------------------------------------------

ConsoleGraphicsWidget::ConsoleGraphicsWidget(QGraphicsItem* parent)
    : GraphicsTextPrimitive(QString(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, parent)
{
    // The strip takes no mouse input, so presses reach what lies beneath it.
    setAcceptedMouseButtons(Qt::NoButton);
    setEnabled(false);
    hide();
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    // The text wraps, so the height it needs depends on the width it is given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ApplyTheme(this, false);
}

void ConsoleGraphicsWidget::OnSignalNewNotification(QString text)
{
    SetText(text);
}

// ---------------------------------------------------------------------------

NotificationPanelButton::NotificationPanelButton(QGraphicsItem* parent, const System::ISimpleButtonPtr& button)
    : QSimpleButtonGraphicsItem(Qt::Horizontal, parent, button)
{
    if (button && !button->PictureName().isEmpty())
        AddItem(new GraphicsImagePrimitive(button->PictureName(), this), StretchExpanding);
    ApplyTheme(this, false);
}

NotificationPanel::NotificationPanel(Qt::Orientation orientation, const std::string& registryName, QGraphicsItem* parent)
    : QGraphicsTarnWidget(parent)
    , layout_(new QGraphicsLinearLayout(orientation))
    , orientation_(orientation)
    , registryName_(registryName)
{
    setLayout(layout_);
    ApplyTheme(this, false);
}

QMargins NotificationPanel::ContentMargins() const
{
    qreal l, t, r, b;
    layout_->getContentsMargins(&l, &t, &r, &b);
    return QMargins(int(l), int(t), int(r), int(b));
}

void NotificationPanel::SetContentMargins(const QMargins& m)
{
    layout_->setContentsMargins(m.left(), m.top(), m.right(), m.bottom());
}

QSizeF NotificationPanel::PreferredSize() const
{
    // Width and height grow separately: a stored 50 x 50 and buttons needing 120 x 40 give 120 x
    // 50.
    return preferredSize_.expandedTo(layout_->preferredSize());
}

NotificationPanelButton* NotificationPanel::ButtonFor(System::ISimpleButton* button) const
{
    for (int i = 0; i < layout_->count(); ++i)
        if (NotificationPanelButton* item = dynamic_cast<NotificationPanelButton*>(layout_->itemAt(i)))
            if (item->SimpleButton().get() == button)
                return item;
    return nullptr;
}

void NotificationPanel::RemoveButton(NotificationPanelButton* button)
{
    layout_->removeItem(button);
    // Without a parent item the button would remain in the scene as a top-level item, so it is
    // hidden first. Deletion waits for the event loop, which lets code still running inside the
    // button finish.
    button->hide();
    button->setParentItem(nullptr);
    button->setParent(nullptr);
    button->deleteLater();
}

void NotificationPanel::Append(const System::ISimpleButtonPtr& button)
{
    layout_->addItem(new NotificationPanelButton(this, button));
}

void NotificationPanel::Refresh()
{
    while (layout_->count() > 0) {
        if (NotificationPanelButton* item = dynamic_cast<NotificationPanelButton*>(layout_->itemAt(0)))
            RemoveButton(item);
        else
            layout_->removeAt(0);
    }
    for (const boost::shared_ptr<System::NotificationButton>& button :
         NVComponentBase::ResolveAll<System::NotificationButton>(registryName_)) {
        if (!button)
            continue;
        // Hidden buttons are connected as well, so that they can join the row later; the unique
        // connection allows for repeated calls of Refresh.
        connect(button.get(), &System::NotificationButton::SignalVisibilitychanged, this,
                &NotificationPanel::OnVisibilityChanged, Qt::UniqueConnection);
        if (button->IsVisible())
            Append(button);
    }
}

void NotificationPanel::OnVisibilityChanged()
{
    System::NotificationButton* button = qobject_cast<System::NotificationButton*>(sender());
    if (!button)
        return;
    // A button already in the row is not added twice when it reports that it is visible.
    if (NotificationPanelButton* item = ButtonFor(button)) {
        if (!button->IsVisible()) {
            RemoveButton(item);
            update();
            Q_EMIT SignalCountChanged();
        }
        return;
    }
    if (button->IsVisible()) {
        // sender() gives a plain pointer but Append needs a shared one, so the component is looked
        // up by its id. It joins at the end of the row; the next Refresh puts it back in resolved
        // order.
        boost::shared_ptr<System::NotificationButton> shared =
            NVComponentBase::ResolveFirst<System::NotificationButton>(button->GetId());
        if (!shared)
            return;
        Append(shared);
        Q_EMIT SignalCountChanged();
    }
}

} // namespace Shell

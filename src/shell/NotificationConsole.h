#pragma once
// Background messages: the console queues messages that modules post, shows
// the oldest in a strip at the bottom of the map screen (it is one of the
// map's indicators) and counts its seconds on a one-second timer; the panel
// is the row of picture buttons under the main menu's city button, one for
// every visible notification button.
#include "System/ComponentBase.h"
#include "System/NotificationInterfaces.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QGraphicsLinearLayout>
#include <QPointer>
#include <QTimer>

#include <map>
#include <string>

namespace Shell {

class NotificationConsole : public System::NVComponentBase, public System::IIndicator, public INotificationConsole {
    Q_OBJECT

public:
    NotificationConsole();

    void Initialize() override;
    void Activate() override;

    bool IsActive() const override { return active_; }
    const char* Name() const override { return "NotificationConsole"; }
    const System::IndicatorPlacement* Placement() const override { return &placement_; }
    QGraphicsWidget* CreateWidget(QGraphicsItem* parent) override;

    int AddNotification(const Notification& notification) override;
    void RemoveNotification(int id) override;
    void ClearNotifications() override;

    int ShownId() const { return shownId_; }
    bool IsQueued(int id) const { return queue_.count(id) != 0; }
    bool IsTimerRunning() const { return timer_.isActive(); }

Q_SIGNALS:
    void SignalStatusChanged();
    void SignalNewNotification(QString text);

public Q_SLOTS:
    void OnTimeout();

private:
    System::IndicatorPlacement placement_;
    bool active_ = false;
    std::map<int, Notification> queue_;
    QTimer timer_;
    int shownId_ = -1;
    int nextId_ = 1;
};

// The strip that shows the console's current message.
class ConsoleGraphicsWidget : public GraphicsTextPrimitive {
    Q_OBJECT

public:
    explicit ConsoleGraphicsWidget(QGraphicsItem* parent);

public Q_SLOTS:
    void OnSignalNewNotification(QString text);
};

class NotificationPanelButton : public QSimpleButtonGraphicsItem {
    Q_OBJECT

public:
    NotificationPanelButton(QGraphicsItem* parent, const System::ISimpleButtonPtr& button);
};

class NotificationPanel : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(qreal spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(QMargins contentMargins READ ContentMargins WRITE SetContentMargins)
    Q_PROPERTY(QSizeF preferredSize READ PreferredSize WRITE SetPreferredSize)

public:
    NotificationPanel(Qt::Orientation orientation, const std::string& registryName, QGraphicsItem* parent = nullptr);

    // Rebuilds the panel buttons from the visible notification buttons.
    void Refresh();
    bool HasItems() const { return layout_->count() > 0; }
    int ButtonCount() const { return layout_->count(); }

    qreal Spacing() const { return layout_->spacing(); }
    void SetSpacing(qreal spacing) { layout_->setSpacing(spacing); }
    QMargins ContentMargins() const;
    void SetContentMargins(const QMargins& margins);
    // The stored size, grown to what the buttons need.
    QSizeF PreferredSize() const;
    void SetPreferredSize(const QSizeF& size) { preferredSize_ = size; }

Q_SIGNALS:
    void SignalCountChanged();

public Q_SLOTS:
    void OnVisibilityChanged();

private:
    NotificationPanelButton* ButtonFor(System::ISimpleButton* button) const;
    void RemoveButton(NotificationPanelButton* button);
    void Append(const System::ISimpleButtonPtr& button);

    QSizeF preferredSize_ = QSizeF(50.0, 50.0);
    QGraphicsLinearLayout* layout_;
    Qt::Orientation orientation_;
    std::string registryName_;
};

} // namespace Shell

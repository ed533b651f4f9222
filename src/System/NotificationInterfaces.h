#pragma once
// Background messages for the user (the notification console) and the
// indicators that the map screen shows in its rows.
#include <QString>

#include <cstdint>

class QGraphicsItem;
class QGraphicsWidget;

class INotificationConsole {
public:
    struct Notification {
        QString text;
        // Display time in one-second ticks.
        std::int32_t seconds = 0;
        // 0: show for `seconds` ticks; n > 0: show for n ticks; -1: until
        // withdrawn but at least `seconds` ticks; other negatives: until
        // withdrawn.
        std::int32_t hold = 0;
    };
    virtual ~INotificationConsole() = default;
    // Queues a copy; answers its id.
    virtual int AddNotification(const Notification& notification) = 0;
    virtual void RemoveNotification(int id) = 0;
    virtual void ClearNotifications() = 0;
};

namespace System {

// Where an indicator sits: Qt alignment flags (top 0x20, bottom 0x40, left
// 0x01, justified 0x08) and the sort order within its row (lower first).
struct IndicatorPlacement {
    std::uint32_t alignment = 0x21;
    float order = 0.0f;
};

// Its implementation, a Qt object, emits SignalStatusChanged() when
// IsActive or its content changes.
class IIndicator {
public:
    virtual ~IIndicator() = default;
    virtual bool IsActive() const = 0;
    virtual const char* Name() const = 0;
    virtual const IndicatorPlacement* Placement() const = 0;
    // The caller owns the widget.
    virtual QGraphicsWidget* CreateWidget(QGraphicsItem* parent) = 0;
};

} // namespace System

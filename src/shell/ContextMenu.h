#pragma once
// The context menu: the visible entries registered under the current
// screen's panel names, sorted by order key, in a list that slides up from
// the bottom of the area the screen manager allows, over a translucent
// backdrop. It closes after a choice, a tap well above the list, or back.
// A screen that offers no visible entry gets no menu.
#include "System/ScreenInterfaces.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <QColor>
#include <QPointer>

namespace Shell {

class ContextMenuItem : public QSimpleButtonGraphicsItem {
    Q_OBJECT

public:
    ContextMenuItem(QGraphicsItem* parent, const System::ISimpleButtonPtr& button);
};

class ContextMenu : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(qreal fadeOpacity READ FadeOpacity WRITE SetFadeOpacity)
    Q_PROPERTY(QColor backgroundColor READ BackgroundColor WRITE SetBackgroundColor)

public:
    explicit ContextMenu(QGraphicsItem* parent = nullptr);

    // Opens the menu for screen within area, or fits an open one to a new
    // area when relayoutOnly.
    void Show(const QRect& area, const System::IScreenFramePtr& screen, bool relayoutOnly);
    void Hide(bool animated);
    // True when at least one entry was made.
    bool BuildItems(const System::IScreenFramePtr& screen);
    // The entry list while the menu is shown, otherwise fallback.
    virtual QGraphicsWidget* FocusItem(QGraphicsWidget* fallback) const;

    bool IsShown() const { return shown_; }
    GraphicsListWidget* List() const { return list_.data(); }
    qreal FadeOpacity() const { return fadeOpacity_; }
    void SetFadeOpacity(qreal value);
    QColor BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(const QColor& color) { backgroundColor_ = color; update(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

Q_SIGNALS:
    void SignalContextMenu(bool is_visible);

public Q_SLOTS:
    void OnResize();
    void OnClick();
    void OnHideFinished();
    void OnShowFinished();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // The list's height for the area: its content, at least 20, at most the area.
    qreal ListHeight();
    int Duration() const;

    System::IScreenFramePtr screen_;
    bool shown_ = false;
    qreal fadeOpacity_ = 1.0;
    QPointer<GraphicsListWidget> list_;
    QRectF area_;
    QColor backgroundColor_;
};

} // namespace Shell

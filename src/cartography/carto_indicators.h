#pragma once
// What the map widget shows along its edges: the four indicator panels and
// their gaps, the map buttons (main menu, search, zoom in, zoom out), and
// the animation under the finger while the map view waits for a long press.
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"

#include <QTimer>

namespace Cartography {

// One of the widget's four edge panels.
class IndicatorLayputPanel : public GraphicsPanelPrimitive {
    Q_OBJECT

public:
    IndicatorLayputPanel(Qt::Orientation orientation, QGraphicsItem* parent);
    // Empties the panel's item list: gaps are deleted, indicator items are
    // handed back to keeper (they are not destroyed).
    void ReleaseItems(QGraphicsItem* keeper);
};

// A stretchable gap between indicator items.
class IndicatorLayoutPlaceHolder : public GraphicsPlaceHolderPrimitive {
    Q_OBJECT

public:
    IndicatorLayoutPlaceHolder();
};

class ZoomInButton : public GraphicsAdvButtonPrimitive {
    Q_OBJECT

public:
    explicit ZoomInButton(QGraphicsItem* parent = nullptr);
};

class ZoomOutButton : public GraphicsAdvButtonPrimitive {
    Q_OBJECT

public:
    explicit ZoomOutButton(QGraphicsItem* parent = nullptr);
};

// Opens the search screen with an empty search text.
class SearchButton : public GraphicsAdvButtonPrimitive {
    Q_OBJECT

public:
    explicit SearchButton(QGraphicsItem* parent = nullptr);

protected:
    void EmitClicked() override;
    // At least as large as its picture: the top row gives a button of
    // stretch 0 no more than its minimum width.
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;
};

// Goes to the main menu.
class MainMenuButton : public GraphicsAdvButtonPrimitive {
    Q_OBJECT

public:
    explicit MainMenuButton(QGraphicsItem* parent = nullptr);

protected:
    void EmitClicked() override;
    // At least as large as its picture (as the search button).
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;
};

// Shown under the finger after startDelay until the long press ends.
class CartoLongPressAnimation : public GraphicsAnimationPrimitive {
    Q_OBJECT
    Q_PROPERTY(int startDelay READ StartDelay WRITE SetStartDelay)

public:
    explicit CartoLongPressAnimation(QGraphicsItem* parent);
    ~CartoLongPressAnimation() override;

    int StartDelay() const { return startDelay_; }
    void SetStartDelay(int ms) { startDelay_ = ms; }
    // Centres the animation on (x, y) and starts the delay.
    void Start(qreal x, qreal y);
    // The animation lasts the press duration less the start delay (0 below 1).
    void SetPressDuration(int ms);
    // Stops the delay and the animation and hides it.
    void Finish();
    QTimer* DelayTimer() const { return delayTimer_; }

private slots:
    void OnLongPressDelayTimer();

private:
    int startDelay_ = 0;
    QTimer* delayTimer_;
};

} // namespace Cartography

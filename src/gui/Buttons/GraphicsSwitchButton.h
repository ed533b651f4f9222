#pragma once
// An on/off switch: a slider picture moving inside a border picture. A tap
// toggles it; the slider can be dragged and snaps to the nearer end; changes
// are animated. The on state is the checked state bit, so both pictures show
// their "checked" and "pressed" variants. Offset 0 is the on end; the off end
// is negative (the slider moved to the left).
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QTimer>

class GraphicsSwitchButton : public GraphicsImagePrimitive {
    Q_OBJECT
    Q_PROPERTY(int sliderOffset READ SliderOffset WRITE SetSliderOffset)
    Q_PROPERTY(QString imageSliderName READ SliderImageName WRITE SetSliderImageName)
    Q_PROPERTY(QString imageBorderName READ BorderImageName WRITE SetBorderImageName)

public:
    explicit GraphicsSwitchButton(QGraphicsItem* parent = nullptr);

    virtual bool IsPressed() const { return TestStateFlag(StatePressed); }
    virtual bool IsOn() const { return TestStateFlag(StateChecked); }
    virtual void SetOn(bool on);
    virtual QString SliderImageName() const;
    virtual void SetSliderImageName(const QString& name);
    virtual QString BorderImageName() const { return ImageName(); }
    virtual void SetBorderImageName(const QString& name) { SetImageName(name); }
    virtual int SliderOffset() const { return sliderOffset_; }
    virtual void SetSliderOffset(int offset);

    int OnPosition() const { return 0; }
    int OffPosition();
    int DragThreshold() const { return dragThreshold_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

signals:
    void SignalClicked();
    void SignalPressed();
    void SignalReleased();
    void SignalToggled(bool on);

protected:
    virtual void EmitClicked() { emit SignalClicked(); }
    virtual void EmitPressed() { emit SignalPressed(); }
    virtual void EmitReleased() { emit SignalReleased(); }
    virtual void EmitToggled(bool on) { emit SignalToggled(on); }

    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool SetPressed(bool on);
    int StatePosition() { return IsOn() ? OnPosition() : OffPosition(); }

    System::IPictureCollectionPtr slider_;
    int sliderOffset_ = 0;
    QPointF lastPosition_;
    QPointF pressPosition_;
    QTimer clickTimer_;
    int dragThreshold_ = 0;
};

// A row of a text and a switch at its right end; the activate key toggles it.
class GraphicsSwitchTextPanel : public GraphicsPanelPrimitive {
    Q_OBJECT
    Q_PROPERTY(QString fontStyleName READ FontStyleName WRITE SetFontStyleName)

public:
    explicit GraphicsSwitchTextPanel(const QString& text, QGraphicsItem* parent = nullptr);

    GraphicsSwitchButton* Switch() const { return switch_; }
    GraphicsTextPrimitive* Text() const { return text_; }
    // The text child takes the font style.
    void SetFontStyleName(const QString& name) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    GraphicsSwitchButton* switch_;
    GraphicsTextPrimitive* text_;
};

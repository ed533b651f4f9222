/*
 * Declares the bar and the parts it is built from. GraphicsScrollBar keeps the scrolling values,
 * the state and the appearance settings, while the picture names live in its three elements, and
 * the bar's picture properties only forward to them. Each element keeps a pointer back to its bar
 * and a state of its own, numbered as in the bar's State enum. The settings are Qt properties, so
 * they can also be set by name through the meta-object system. The two small classes at the end
 * only fix the orientation.
 */
#pragma once
// The scroll bar of a scroll area: a thin indicator floating over the
// content's edge, made of two arrows and a slider, that fades between the
// states Invisible, Inactive and Active.
#include "gui/Basic/ImageManager.h"

#include <QGraphicsWidget>
#include <QMargins>

// Needed ahead of its definition because elements point to their bar, while the bar's inline
// methods call into the elements and so need those classes complete.
class GraphicsScrollBar;

// One part of a scroll bar (an arrow or the slider) with its picture.
class GraphicsScrollBarElement : public QGraphicsWidget {
    Q_OBJECT
    Q_PROPERTY(QString picture READ Picture WRITE SetPicture)
    Q_PROPERTY(int alignment READ Alignment WRITE SetAlignment)
public:
    GraphicsScrollBarElement(GraphicsScrollBar* bar, const QString& name);
    virtual void SetState(int state, int pause);
    virtual void SetPicture(const QString& name);
    // Qt alignment flags held as a plain int, the type the property declares; centred by default.
    virtual int Alignment() const { return alignment_; }
    virtual void SetAlignment(int alignment);
    QString Picture() const { return picture_; }
    int State() const { return state_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

public Q_SLOTS:
    virtual void OnSetInvisible();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    QImage Pixmap() const;
    QPointF Place(const QSize& pixmap, bool alongAxisToo) const;

    GraphicsScrollBar* bar_;
    // Written as a literal because the bar's class, and so its enum, is still incomplete at this
    // point.
    int state_ = 0; // GraphicsScrollBar::Undefined
    QString picture_;
    int alignment_ = Qt::AlignCenter;
    System::IPictureCollectionPtr collection_;
};

// Differs from an arrow only in how it is painted: the inherited constructors, state, picture and
// alignment handling stay those of the base class.
class GraphicsScrollBarSlider : public GraphicsScrollBarElement {
    Q_OBJECT
public:
    using GraphicsScrollBarElement::GraphicsScrollBarElement;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;
};


class GraphicsScrollBar : public QGraphicsWidget {
    Q_OBJECT
    Q_PROPERTY(QMargins margins READ Margins WRITE SetMargins)
    Q_PROPERTY(qreal spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(qreal inactiveOpacity READ InactiveOpacity WRITE SetInactiveOpacity)
    Q_PROPERTY(qreal activeOpacity READ ActiveOpacity WRITE SetActiveOpacity)
    Q_PROPERTY(QString arrowBack READ ArrowBack WRITE SetArrowBack)
    Q_PROPERTY(QString arrowForward READ ArrowForward WRITE SetArrowForward)
    Q_PROPERTY(QString slider READ SliderPicture WRITE SetSliderPicture)

public:
    // Undefined is the value before any SetState(), distinct from the three real states, so the
    // first real state always differs from the stored one.
    enum State { Undefined = 0, Invisible = 1, Inactive = 2, Active = 3 };
    Q_ENUM(State)

    typedef GraphicsScrollBarElement Element;
    typedef GraphicsScrollBarSlider Slider;

    GraphicsScrollBar(QGraphicsItem* parent, Qt::Orientation orientation);

    void SetState(int state);
    int CurrentState() const { return state_; }
    void SetPosition(qreal position);
    void SetMaximum(qreal maximum);
    qreal Position() const { return position_; }
    qreal Maximum() const { return maximum_; }
    void SetContentFits(bool fits);
    bool ContentFits() const { return contentFits_; }
    void SetSliderHidden(bool hidden);
    bool SliderHidden() const { return sliderHidden_; }
    // Holds a Qt::Orientation value as an int: 1 is horizontal, 2 is vertical.
    int Orientation() const { return orientation_; }
    void SetStyleName(const QString& name);
    int FadeDuration() const { return fadeDuration_; }

    QMargins Margins() const { return margins_; }
    void SetMargins(const QMargins& margins);
    qreal Spacing() const { return spacing_; }
    void SetSpacing(qreal spacing);
    qreal InactiveOpacity() const { return inactiveOpacity_; }
    void SetInactiveOpacity(qreal opacity);
    qreal ActiveOpacity() const { return activeOpacity_; }
    void SetActiveOpacity(qreal opacity);
    // The picture accessors dereference the elements without a check, so all three must exist
    // before any of these properties is read or written.
    QString ArrowBack() const { return back_->Picture(); }
    void SetArrowBack(const QString& name) { back_->SetPicture(name); }
    QString ArrowForward() const { return forward_->Picture(); }
    void SetArrowForward(const QString& name) { forward_->SetPicture(name); }
    QString SliderPicture() const { return slider_->Picture(); }
    void SetSliderPicture(const QString& name) { slider_->SetPicture(name); }

    Element* BackArrow() const { return back_; }
    Element* ForwardArrow() const { return forward_; }
    Slider* SliderElement() const { return slider_; }

public Q_SLOTS:
    virtual void OnSetInvisible();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    void Layout();
    void AfterPositionChange();

    // These three pointers and orientation_ have no default value here; the constructor has to set
    // them.
    Element* back_;
    Element* forward_;
    Slider* slider_;
    int orientation_;
    int state_ = Undefined;
    qreal spacing_ = 0;
    QMargins margins_ = QMargins(4, 4, 4, 4);
    qreal position_ = 0;
    // Until the setters are called the bar stands at 0 of 100.
    qreal maximum_ = 100.0;
    qreal inactiveOpacity_ = 0.25;
    qreal activeOpacity_ = 0.75;
    // A new bar counts its content as fitting until SetContentFits(false) is called.
    bool contentFits_ = true;
    bool sliderHidden_ = false;
    // Has a public reader but no public setter, so only the bar's own methods can change it from
    // 0.
    int fadeDuration_ = 0;
};

// Having its own Q_OBJECT gives the class its own meta-object name, so code that matches by class
// name can tell vertical from horizontal bars.
class GraphicsVScrollBar : public GraphicsScrollBar {
    Q_OBJECT
public:
    explicit GraphicsVScrollBar(QGraphicsItem* parent = nullptr) : GraphicsScrollBar(parent, Qt::Vertical) {}
};

class GraphicsHScrollBar : public GraphicsScrollBar {
    Q_OBJECT
public:
    explicit GraphicsHScrollBar(QGraphicsItem* parent = nullptr) : GraphicsScrollBar(parent, Qt::Horizontal) {}
};

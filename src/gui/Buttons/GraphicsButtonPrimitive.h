#pragma once
// Buttons: a panel that tracks a pressed state and an optional checked state,
// reports clicks and shows "pressed", "checked" and "focused-checked"
// backgrounds. A click emits SignalReleased(), SignalToggled(bool) (checkable
// buttons) and SignalClicked(), in this order. Derived classes change what a
// signal does through the protected Emit* hooks, which emit by default.
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "System/ScreenInterfaces.h"

#include <QMap>
#include <QPointer>

class GraphicsButtonPrimitive : public GraphicsPanelPrimitive {
    Q_OBJECT

public:
    explicit GraphicsButtonPrimitive(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    GraphicsButtonPrimitive(Qt::Orientation orientation, QGraphicsItem* parent = nullptr,
                            Qt::WindowFlags flags = Qt::WindowFlags());
    ~GraphicsButtonPrimitive() override;

    virtual bool IsPressed() const { return TestStateFlag(StatePressed); }
    virtual bool IsCheckable() const { return checkable_; }
    virtual void SetCheckable(bool on) { checkable_ = on; }
    virtual bool IsChecked() const { return TestStateFlag(StateChecked); }
    virtual void SetChecked(bool on);
    virtual bool ExtraFlag() const { return extraFlag_; }
    virtual void SetExtraFlag(bool on) { extraFlag_ = on; }

    void SetStateFlags(int flags) override;
    void SetStateFlag(int mask, bool on) override;
    void SetBackgroundName(const QString& name) override;
    GraphicsBackgroundPtr Background() override;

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

    // True when the state changed; the caller repaints.
    bool SetPressed(bool on);
    // The toggle of checkable buttons, the statistics report and SignalClicked.
    void Click();

    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool sceneEvent(QEvent* event) override;

private:
    void Init();
    GraphicsBackgroundPtr StateBackground(int key, const QString& suffix);
    bool PassesOn(QGraphicsTarnWidget* child, bool buttonStates, bool* stop) const;

    bool checkable_ = false;
    bool extraFlag_ = false;
    QMap<int, GraphicsBackgroundPtr> stateBackgrounds_;
};

// A button of up to three children; the last picture child and the last
// text child take the forwarded properties.
class GraphicsAdvButtonPrimitive : public GraphicsButtonPrimitive {
    Q_OBJECT
    Q_PROPERTY(QString text READ Text WRITE SetText)
    Q_PROPERTY(int textAlignment READ TextAlignment WRITE SetTextAlignment)
    Q_PROPERTY(QString textFontStyleName READ TextFontStyleName WRITE SetTextFontStyleName)
    Q_PROPERTY(QString imageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(int imageAlignment READ ImageAlignment WRITE SetImageAlignment)
    Q_PROPERTY(QPointF imageOffset READ ImageOffset WRITE SetImageOffset)

public:
    GraphicsAdvButtonPrimitive(QGraphicsItem* parent, Qt::Orientation orientation,
                               QGraphicsTarnWidget* child1 = nullptr, StretchPolicy stretch1 = StretchMinimal,
                               QGraphicsTarnWidget* child2 = nullptr, StretchPolicy stretch2 = StretchMinimal,
                               QGraphicsTarnWidget* child3 = nullptr, StretchPolicy stretch3 = StretchMinimal);

    virtual QString Text() const;
    virtual void SetText(const QString& text);
    virtual int TextAlignment() const;
    virtual void SetTextAlignment(int flags);
    virtual QString TextFontStyleName() const;
    virtual void SetTextFontStyleName(const QString& name);
    virtual QString ImageName() const;
    virtual void SetImageName(const QString& name);
    virtual int ImageAlignment() const;
    virtual void SetImageAlignment(int alignment);
    virtual QPointF ImageOffset() const;
    virtual void SetImageOffset(const QPointF& offset);

    void InsertItem(int index, QGraphicsTarnWidget* child, StretchPolicy stretch) override;
    void SetItemAt(int index, QGraphicsTarnWidget* child, StretchPolicy stretch) override;
    QGraphicsTarnWidget* ReplaceItem(QGraphicsTarnWidget* oldChild, QGraphicsTarnWidget* newChild,
                                     StretchPolicy stretch) override;

    GraphicsImagePrimitive* PictureChild() const { return picture_; }
    GraphicsTextPrimitive* TextChild() const { return text_; }

private:
    void Register(QGraphicsTarnWidget* child);

    QPointer<GraphicsImagePrimitive> picture_;
    QPointer<GraphicsTextPrimitive> text_;
};

class GraphicsTextButtonPrimitive : public GraphicsAdvButtonPrimitive {
    Q_OBJECT
    Q_PROPERTY(int alignment READ TextAlignment WRITE SetTextAlignment)

public:
    explicit GraphicsTextButtonPrimitive(QGraphicsItem* parent = nullptr);
    GraphicsTextButtonPrimitive(const QString& text, int textFlags, QGraphicsItem* parent = nullptr);
};

// A checkable button with a check picture; each click toggles it.
class GraphicsCheckedButtonPrimitive : public GraphicsAdvButtonPrimitive {
    Q_OBJECT

public:
    GraphicsCheckedButtonPrimitive(QGraphicsItem* parent, Qt::Orientation orientation, QGraphicsTarnWidget* child2,
                                   StretchPolicy stretch2, QGraphicsTarnWidget* child3 = nullptr,
                                   StretchPolicy stretch3 = StretchMinimal);
    GraphicsCheckedButtonPrimitive(const QString& text, int textFlags, QGraphicsItem* parent = nullptr);
    GraphicsCheckedButtonPrimitive(QGraphicsItem* parent, Qt::Orientation orientation, QGraphicsTarnWidget* child1,
                                   StretchPolicy stretch1, QGraphicsTarnWidget* child2, StretchPolicy stretch2,
                                   QGraphicsTarnWidget* child3, StretchPolicy stretch3);

private:
    void Finish();
};

// Exclusive among the siblings that carry the same object name.
class GraphicsRadioButton : public GraphicsAdvButtonPrimitive {
    Q_OBJECT

public:
    GraphicsRadioButton(const QString& objectName, const QString& text, int textFlags,
                        QGraphicsItem* parent = nullptr);

    void SetChecked(bool on) override;
    // Clears the check of the group without any signal.
    virtual void UncheckGroup();

private:
    QList<GraphicsRadioButton*> Group() const;
};

// The graphics face of a button component: clicks run the component.
class QSimpleButtonGraphicsItem : public GraphicsButtonPrimitive {
    Q_OBJECT

public:
    QSimpleButtonGraphicsItem(Qt::Orientation orientation, QGraphicsItem* parent,
                              const System::ISimpleButtonPtr& button);
    System::ISimpleButtonPtr SimpleButton() const { return button_; }

private slots:
    void OnClick();

private:
    System::ISimpleButtonPtr button_;
};

#pragma once
// The program's own on-screen keyboard: one widget that slides up from the
// bottom of the screen area, shows one of the layouts of the keyboard
// configuration ("Keyboard.conf"), highlights the key under the finger with
// an enlarged hint above it, and types into its focus proxy by sending it a
// key press and a key release for every key.
//
// The keys of the current layout are rendered once into a picture of the
// key area; only layout switches, shift changes and resizes render it again.
#include "gui/Basic/QGraphicsTarnWidget.h"
#include "gui/Keyboard/KeyboardButtons.h"

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointer>

class QPropertyAnimation;

class GraphicsKeyboardWidget : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(QString fontNormal READ FontNormal WRITE SetFontNormal)
    Q_PROPERTY(QString fontHighlight READ FontHighlight WRITE SetFontHighlight)
    Q_PROPERTY(QString fontHint READ FontHint WRITE SetFontHint)

public:
    explicit GraphicsKeyboardWidget(QGraphicsItem* parent = nullptr);
    ~GraphicsKeyboardWidget() override;

    // True from OnShow() until OnHide(), also while an animation runs.
    bool IsShown() const { return shown_; }

    // The key area in the keyboard's coordinates and the rectangle the shown
    // keyboard takes in the scene, both from the current screen area.
    QRectF KeyArea() const;
    QRectF TargetRect() const;

    QString CurrentLayout() const { return current_; }
    QString DefaultLayout() const { return default_; }
    QStringList Layouts() const { return order_; }
    QList<KeyboardButton*> Keys(const QString& layout) const { return layouts_.value(layout); }
    bool Shift() const { return shift_; }
    KeyboardHintButton* Hint() const { return hint_; }
    KeyboardHighlightButton* Highlight() const { return highlight_; }
    const QPixmap& KeyPicture() const { return picture_; }
    // How often the key picture was rendered.
    int Renderings() const { return renderings_; }

    QString FontNormal() const { return fontNormal_; }
    void SetFontNormal(const QString& name);
    QString FontHighlight() const { return fontHighlight_; }
    void SetFontHighlight(const QString& name);
    QString FontHint() const { return fontHint_; }
    void SetFontHint(const QString& name);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

public slots:
    void OnShow();
    void OnHide();
    void OnResize();
    void OnHidingFinished();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRectF ScreenArea() const;
    void LoadLayouts();
    void SwitchTo(const QString& layout);
    void DrawKeyPicture();
    KeyboardButton* KeyAt(const QPointF& scenePos) const;
    void Track(const QPointF& scenePos);
    void ClickKey(KeyboardButton* key);
    void Type(int keyCode, const QString& text);
    void Animate(const QRectF& from, const QRectF& to, bool show);

    bool shown_ = false;
    qreal areaPartPortrait_ = 0.45;
    qreal areaPartLandscape_ = 0.7;
    QPixmap picture_;
    KeyPictureCache cache_;
    QString current_;
    QString default_;
    QStringList order_;
    QMap<QString, QList<KeyboardButton*>> layouts_;
    KeyboardHintButton* hint_ = nullptr;
    KeyboardHighlightButton* highlight_ = nullptr;
    bool shift_ = false;
    GraphicsFontSpec font_;
    QString fontNormal_;
    QString fontHighlight_;
    QString fontHint_;
    QPointer<QPropertyAnimation> animation_;
    int renderings_ = 0;
};

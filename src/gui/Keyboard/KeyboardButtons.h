#pragma once
// The keys of the on-screen keyboard: plain keys that know their place in the
// layout and draw themselves into the keyboard's picture, the enlarged hint
// above the keyboard and the highlight over the pressed key. Keys are plain
// graphics items; the keyboard widget drives them.
#include "gui/Basic/GraphicsFontSpec.h"

#include <QGraphicsRectItem>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>

class QGraphicsWidget;

// Images by picture name, in the sizes asked for so far; shared by the keys
// of one keyboard and owned by it.
typedef QMap<QString, QList<QImage>> KeyPictureCache;

namespace KeyboardPictures {

// The four key pictures of the current screen size class.
QString Plain();
QString Highlighted();
QString Hint();
QString Pressed();

// An image of the cache at an exact size. With mode 0x200 only an image of
// exactly that size is used (and kept); otherwise whatever comes is kept.
QImage Get(KeyPictureCache* cache, const QSize& size, const QString& name, int mode, const QString& state);

} // namespace KeyboardPictures

class KeyboardButtonBase : public QGraphicsRectItem {
public:
    KeyboardButtonBase(QGraphicsWidget* owner, KeyPictureCache* cache, const QString& text);

    virtual void SetShift(bool on) { shift_ = on; }
    virtual void SetHighlighted(bool on) { highlighted_ = on; }
    // One character follows the shift state; longer texts are unchanged.
    QString Text() const;
    void SetShowsHint(bool on) { showsHint_ = on; }
    bool ShowsHint() const { return showsHint_; }
    bool Shift() const { return shift_; }
    bool Highlighted() const { return highlighted_; }

protected:
    QGraphicsWidget* owner_;
    KeyPictureCache* cache_;
    QString text_;
    bool shift_ = false;
    bool highlighted_ = false;
    bool showsHint_ = false;
};

class KeyboardButton : public KeyboardButtonBase {
public:
    KeyboardButton(QGraphicsWidget* owner, KeyPictureCache* cache, qreal x, qreal y, qreal width, qreal height,
                   const QString& keyName, const QString& text, const QString& pictureName);

    // Places the key in the keyboard area by its fractions.
    void SetRect(const QRectF& area);
    const QRectF& Area() const { return area_; }
    const QString& KeyName() const { return keyName_; }
    const QString& PictureName() const { return pictureName_; }
    void SetShift(bool on) override;
    void SetHighlighted(bool on) override;
    // Draws the key into the keyboard's picture.
    void Draw(QPainter* painter, const GraphicsFontSpec& font);
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    QString keyName_;
    qreal x_, y_, width_, height_;
    QString pictureName_;
    QImage picture_;
    QRectF area_;
};

class KeyboardHintButton : public KeyboardButtonBase {
public:
    KeyboardHintButton(QGraphicsWidget* owner, KeyPictureCache* cache, const QString& background = QString());

    // Shows the hint for the key; none hides it.
    virtual void SetButton(KeyboardButton* key);
    KeyboardButton* Button() const { return key_; }
    void SetFontSpec(const GraphicsFontSpec& font) { font_ = font; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    KeyboardButton* key_ = nullptr;
    QString background_;
    QString pictureName_;
    QImage picture_;
    GraphicsFontSpec font_;
};

class KeyboardHighlightButton : public KeyboardHintButton {
public:
    KeyboardHighlightButton(QGraphicsWidget* owner, KeyPictureCache* cache);
    void SetButton(KeyboardButton* key) override;
};

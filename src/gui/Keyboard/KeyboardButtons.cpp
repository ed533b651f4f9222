/*
 * Places and draws the keys of the on-screen keyboard and the two items that follow the finger. A
 * KeyboardButton turns its fractions into a pixel rectangle in SetRect(), which has to come before
 * Draw(), and then draws background and face into the painter it is given. The hint and the
 * highlight copy text, shift state and picture name from a key in SetButton() and paint themselves
 * as scene items. All of them fetch images through KeyboardPictures::Get() and the cache their
 * owner passes in.
 */
#include "gui/Keyboard/KeyboardButtons.h"

#include "gui/Basic/ImageManager.h"
#include "core/Theme.h"

#include <QGraphicsWidget>
#include <QPainter>

#include <cmath>

namespace KeyboardPictures {

namespace {

QString Named(const char* pattern)
{
    // The size class is read at each call, but the hint and the highlight keep the name they got
    // when constructed.
    return QString::fromLatin1(pattern).arg(Core::SizeClassName);
}

} // namespace

QString Plain()
{
    return Named(":/%1/Keyboard/keyboard_button.png");
}

QString Highlighted()
{
    return Named(":/%1/Keyboard/keyboard_button_highlighted.png");
}

QString Hint()
{
    return Named(":/%1/Keyboard/keyboard_button_hint.png");
}

QString Pressed()
{
    return Named(":/%1/Keyboard/keyboard_button_pressed.png");
}

// Looks for a cached image of this name and size before asking the image manager. The result is
// null without a cache or a manager, so callers have to test it before drawing.
QImage Get(KeyPictureCache* cache, const QSize& size, const QString& name, int mode, const QString& state)
{
    if (!cache)
        return QImage();
    QList<QImage>& list = (*cache)[name];
    for (const QImage& image : list)
        if (image.size() == size)
            return image;
    boost::shared_ptr<System::IImageManager> manager = System::NVComponentBase::Resolve<System::IImageManager>();
    if (!manager)
        return QImage();
    const QImage image = manager->GetPicture(name, state, size.width(), size.height(), mode);
    // With mode 0x200 an image of another size is neither kept nor returned, and the caller draws
    // without it. Other modes accept any size, which is why callers centre the result.
    if (image.size() == size || mode != 0x200) {
        list.append(image);
        return image;
    }
    return QImage();
}

} // namespace KeyboardPictures

namespace {

// Rounds halves upwards for negative values too: 2.5 gives 3 and -2.5 gives -2.
int RoundHalfUp(qreal value)
{
    return int(std::floor(value + 0.5));
}

// Gives the middle pixel, the left or upper one of two for even sizes: left 32 and width 32 give
// int(47.5) = 47. Subtracting (32 - 1) / 2 = 15 in whole numbers leads back to 32, so an image as
// large as the key covers it exactly.
QPointF CentreOf(const QRectF& r)
{
    return QPointF(int(r.left() + (r.width() - 1) / 2), int(r.top() + (r.height() - 1) / 2));
}

} // namespace

KeyboardButtonBase::KeyboardButtonBase(QGraphicsWidget* owner, KeyPictureCache* cache, const QString& text)
    : QGraphicsRectItem(owner), owner_(owner), cache_(cache), text_(text)
{
}

// The case is applied on every call, so text_ may be stored in either case: "a" reads "A" with
// shift on, while "abc" stays as it is.
QString KeyboardButtonBase::Text() const
{
    if (text_.size() != 1)
        return text_;
    return shift_ ? text_.toUpper() : text_.toLower();
}

KeyboardButton::KeyboardButton(QGraphicsWidget* owner, KeyPictureCache* cache, qreal x, qreal y, qreal width,
                               qreal height, const QString& keyName, const QString& text, const QString& pictureName)
    : KeyboardButtonBase(owner, cache, text.isEmpty() ? keyName : text),
      keyName_(keyName),
      x_(x),
      y_(y),
      width_(width),
      height_(height),
      pictureName_(pictureName)
{
}

// With an area of 320 x 168, the fractions 0.1, 0.25, 0.1, 0.25 give a key at (32, 42) of 32 x 42
// pixels. The key's picture is dropped because it was fetched for the old size.
void KeyboardButton::SetRect(const QRectF& area)
{
    area_ = area;
    picture_ = QImage();
    setRect(QRectF(RoundHalfUp(area.x() + area.width() * x_), RoundHalfUp(area.y() + area.height() * y_),
                   RoundHalfUp(area.width() * width_), RoundHalfUp(area.height() * height_)));
}

void KeyboardButton::SetShift(bool on)
{
    if (on == shift_)
        return;
    shift_ = on;
    // Only the key named "shift", in any case, lights up with the state; every other key loses its
    // highlight.
    SetHighlighted(on && keyName_.toLower() == QLatin1String("shift"));
    picture_ = QImage();
}

void KeyboardButton::SetHighlighted(bool on)
{
    if (on == highlighted_)
        return;
    // The picture was fetched for the other state and has to be requested again at the next
    // drawing.
    picture_ = QImage();
    highlighted_ = on;
}

void KeyboardButton::Draw(QPainter* painter, const GraphicsFontSpec& font)
{
    const QRectF r = rect();
    const QSize size(qRound(r.width()), qRound(r.height()));
    const QImage background = KeyboardPictures::Get(
        cache_, size, highlighted_ ? KeyboardPictures::Highlighted() : KeyboardPictures::Plain(), 0x200, QString());
    const QPointF centre = CentreOf(r);
    // Without a background image the face is the key's rectangle, so the text or picture is still
    // drawn.
    QRectF face = r;
    if (!background.isNull()) {
        face = QRectF(QPointF(centre.x() - (background.width() - 1) / 2, centre.y() - (background.height() - 1) / 2),
                      QSizeF(background.size()));
        painter->drawImage(face.topLeft(), background);
    }
    if (pictureName_.isEmpty()) {
        font.DrawText(painter, face, Qt::AlignCenter, Text(), true);
        return;
    }
    // Kept in the key until size, shift or highlight changes. If no image comes, the key shows
    // just its background, not its text.
    if (picture_.isNull())
        picture_ = KeyboardPictures::Get(cache_, size, pictureName_, 0,
                                         highlighted_ ? QStringLiteral("highlighted") : QString());
    if (!picture_.isNull()) {
        const QPointF faceCentre = CentreOf(face);
        painter->drawImage(QPointF(faceCentre.x() - (picture_.width() - 1) / 2,
                                   faceCentre.y() - (picture_.height() - 1) / 2),
                           picture_);
    }
}

KeyboardHintButton::KeyboardHintButton(QGraphicsWidget* owner, KeyPictureCache* cache, const QString& background)
    : KeyboardButtonBase(owner, cache, QString()), background_(background.isEmpty() ? KeyboardPictures::Hint() : background)
{
}

// Sizes the hint to 1.4 times the key and centres it over the key's column, just above the key
// area, whatever row the key is in. A 32 x 42 key at x 32 in an area with top 0 gives a hint of
// 44.8 x 58.8 at (25, -58).
void KeyboardHintButton::SetButton(KeyboardButton* key)
{
    key_ = key;
    if (!key) {
        hide();
        text_.clear();
        return;
    }
    text_ = key->Text();
    // Text() applies the case again, so without the key's shift state a capital would turn back
    // into a small letter.
    shift_ = key->Shift();
    const QRectF k = key->rect();
    const qreal width = 1.4 * k.width();
    const qreal height = 1.4 * k.height();
    const int centreX = int(k.center().x());
    const int centreY = int(key->Area().top() - height / 2);
    // The hint sits on whole pixels.
    qreal left = int(centreX - width / 2);
    const qreal top = int(centreY - height / 2);
    const qreal keyboardWidth = owner_ ? owner_->size().width() : 0;
    // Keeps the hint within the keyboard's width. At width 320 a key at x 288 puts it at 281,
    // ending at 325.8, so it moves 6 pixels left to 275; a key at x 0 puts it at -6, which becomes
    // 0.
    if (left + width >= keyboardWidth - 1)
        left -= int(left + width - (keyboardWidth - 1));
    else if (left <= 0)
        left += int(-left);
    pictureName_ = key->PictureName();
    picture_ = QImage();
    setRect(QRectF(left, top, width, height));
    show();
    // Two keys can lead to the same rectangle, and setRect() alone would then not repaint the new
    // text.
    update();
}

void KeyboardHintButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF r = rect();
    const QSize size(qRound(r.width()), qRound(r.height()));
    const QImage background = KeyboardPictures::Get(cache_, size, background_, 0x200, QString());
    QRectF face = r;
    if (!background.isNull()) {
        face = QRectF(QPointF(0, 0), QSizeF(background.size()));
        face.moveCenter(r.center());
        painter->drawImage(face.topLeft(), background);
    }
    if (pictureName_.isEmpty()) {
        font_.DrawText(painter, face, Qt::AlignCenter, Text(), true);
        return;
    }
    // Requested in the size of the enlarged face, not of the key, and kept until the next
    // SetButton().
    if (picture_.isNull())
        picture_ = KeyboardPictures::Get(cache_, face.size().toSize(), pictureName_, 0,
                                         highlighted_ ? QStringLiteral("highlighted") : QString());
    if (!picture_.isNull()) {
        QRectF at(QPointF(0, 0), QSizeF(picture_.size()));
        at.moveCenter(face.center());
        painter->drawImage(at.topLeft(), picture_);
    }
}

// Differs from the hint in its background and its placing; painting is inherited.
KeyboardHighlightButton::KeyboardHighlightButton(QGraphicsWidget* owner, KeyPictureCache* cache)
    : KeyboardHintButton(owner, cache, KeyboardPictures::Pressed())
{
}

void KeyboardHighlightButton::SetButton(KeyboardButton* key)
{
    key_ = key;
    if (!key) {
        hide();
        text_.clear();
        return;
    }
    text_ = key->Text();
    shift_ = key->Shift();
    pictureName_ = key->PictureName();
    // Selects the "highlighted" state of the key's picture, so a shift key that is on keeps that
    // look while pressed.
    highlighted_ = key->Highlighted();
    picture_ = QImage();
    // Covers the key exactly, without enlarging or shifting.
    setRect(key->rect());
    show();
}

/*
 * Loads key layouts from the settings, renders the current one into a pixmap and turns touches
 * into key events for the focus proxy. Layouts are read on first need, by showing, resizing or
 * painting. A press or move goes through Track() to the highlight and hint items, and the release
 * hands the highlighted key to ClickKey(), which switches layout, toggles shift, asks for hiding
 * or calls Type(). The key items paint nothing themselves: they serve as hit areas and draw into
 * the pixmap, so a change to their look shows only after DrawKeyPicture() and a repaint.
 */
#include "gui/Keyboard/GraphicsKeyboardWidget.h"

#include "core/ISettings.h"
#include "core/Settings.h"
#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyleOptionGraphicsItem>

namespace {

Core::ISettingEntryPtr KeyboardEntry(const QString& group)
{
    return Core::Settings::GetSettingEntry(group, Core::ISettings::EntryKeyboard);
}

// Accepts a comma separated string as well as a real list, since a setting may arrive in either
// form. "abc, sym,," gives "abc" and "sym": trimming comes first, so that entries of blanks only
// are dropped too.
QStringList TextList(const QVariant& value)
{
    QStringList list = value.type() == QVariant::String ? value.toString().split(QLatin1Char(','))
                                                        : value.toStringList();
    for (QString& text : list)
        text = text.trimmed();
    list.removeAll(QString());
    return list;
}

// Key name to text of one subgroup of a layout ("Aliases", "Images").
QMap<QString, QString> TextMap(const QString& group)
{
    QMap<QString, QString> map;
    // A missing group leaves the map empty, and the later lookups by key name then give empty
    // texts.
    if (Core::ISettingEntryPtr entry = KeyboardEntry(group))
        for (const QString& key : entry->ChildKeys())
            map.insert(key, entry->StringValue(key));
    return map;
}

// The result may be null; callers test it and fall back to fixed values or do nothing.
boost::shared_ptr<System::IScreenManager> ScreenManager()
{
    return System::NVComponentBase::Resolve<System::IScreenManager>();
}

} // namespace

GraphicsKeyboardWidget::GraphicsKeyboardWidget(QGraphicsItem* parent) : QGraphicsTarnWidget(parent)
{
    hint_ = new KeyboardHintButton(this, &cache_);
    highlight_ = new KeyboardHighlightButton(this, &cache_);
    for (KeyboardButtonBase* item : {static_cast<KeyboardButtonBase*>(hint_), static_cast<KeyboardButtonBase*>(highlight_)}) {
        item->hide();
        // The keys keep the default z value 0, so the hint and the highlight are drawn above them.
        item->setZValue(1.0);
        item->setFlag(ItemIsFocusable, false);
    }
    setFocusPolicy(Qt::StrongFocus);
    // Without this flag Qt passes the whole bounding rectangle as exposedRect, and paint() could
    // not limit itself to the exposed part.
    setFlag(ItemUsesExtendedStyleOption, true);
    hide();
    ApplyTheme(this, false);
}

GraphicsKeyboardWidget::~GraphicsKeyboardWidget()
{
    if (animation_)
        animation_->stop();
}

// Nothing is rendered here: the new font appears with the next DrawKeyPicture().
void GraphicsKeyboardWidget::SetFontNormal(const QString& name)
{
    fontNormal_ = name;
    font_ = GraphicsFontSpec(name);
}

void GraphicsKeyboardWidget::SetFontHighlight(const QString& name)
{
    fontHighlight_ = name;
    highlight_->SetFontSpec(GraphicsFontSpec(name));
}

void GraphicsKeyboardWidget::SetFontHint(const QString& name)
{
    fontHint_ = name;
    hint_->SetFontSpec(GraphicsFontSpec(name));
}

QRectF GraphicsKeyboardWidget::ScreenArea() const
{
    if (boost::shared_ptr<System::IScreenManager> manager = ScreenManager())
        return manager->GetFrameRect(System::IScreenFramePtr());
    return QRectF(0, 0, 320, 240);
}

// The origin is always (0, 0), as keys are placed in the widget's own coordinates. With the
// default parts a 320 x 240 screen is landscape and gives 320 x 168, while 240 x 320 gives 240 x
// 144. A square screen counts as portrait.
QRectF GraphicsKeyboardWidget::KeyArea() const
{
    const QRectF area = ScreenArea();
    const qreal part = area.width() > area.height() ? areaPartLandscape_ : areaPartPortrait_;
    return QRectF(0, 0, qRound(area.width()), qRound(area.height() * part));
}

QRectF GraphicsKeyboardWidget::TargetRect() const
{
    const QRectF area = ScreenArea();
    const qreal height = KeyArea().height();
    if (area.height() <= height)
        return area;
    // On a 320 x 240 screen at (0, 0) with 168 high keys this is (0, 72, 320, 168), flush with the
    // bottom edge.
    return QRectF(area.left(), area.bottom() - height, area.width(), height);
}

// Replaces all layouts by those the settings name, creates their keys hidden and ends in
// SwitchTo(), which shows and renders one of them. If no layout is configured, layouts_ stays
// empty and the next caller that finds it so tries again.
void GraphicsKeyboardWidget::LoadLayouts()
{
    for (const QList<KeyboardButton*>& keys : layouts_)
        qDeleteAll(keys);
    layouts_.clear();
    // The map sorts layouts by name, so order_ keeps the order of the configuration.
    order_.clear();
    default_.clear();

    const Core::ISettingEntryPtr settings = KeyboardEntry(QStringLiteral("Keyboard/Settings"));
    if (settings) {
        areaPartPortrait_ = settings->DoubleValue(QStringLiteral("AreaPartPortrait"), 0.45);
        areaPartLandscape_ = settings->DoubleValue(QStringLiteral("AreaPartLandscape"), 0.7);
    }
    const QStringList names = settings ? TextList(settings->Value(QStringLiteral("Keyboards"))) : QStringList();
    const QRectF area = KeyArea();
    QString firstDefault;
    for (const QString& name : names) {
        const QString group = QStringLiteral("Keyboard/") + name;
        const QMap<QString, QString> aliases = TextMap(group + QStringLiteral("/Aliases"));
        const QMap<QString, QString> images = TextMap(group + QStringLiteral("/Images"));
        bool isDefault = false;
        QStringList noHints;
        if (Core::ISettingEntryPtr entry = KeyboardEntry(group)) {
            isDefault = entry->BoolValue(QStringLiteral("Default"), false);
            noHints = TextList(entry->Value(QStringLiteral("OutOfHints")));
        }
        QList<KeyboardButton*> keys;
        if (Core::ISettingEntryPtr buttons = KeyboardEntry(group + QStringLiteral("/Buttons"))) {
            for (const QString& key : buttons->ChildKeys()) {
                bool exists = false;
                const QVariant value = buttons->Value(key, QVariant(), &exists);
                // A key is a rectangle of fractions of the key area; entries of another type are
                // skipped.
                if (!exists || !value.canConvert<QRectF>())
                    continue;
                const QRectF r = value.toRectF();
                KeyboardButton* button = new KeyboardButton(this, &cache_, r.x(), r.y(), r.width(), r.height(), key,
                                                            aliases.value(key), images.value(key));
                button->hide();
                button->SetShowsHint(!noHints.contains(key));
                // New keys start unshifted, so they have to take over the shift state the keyboard
                // is in.
                button->SetShift(shift_);
                button->SetRect(area);
                keys.append(button);
            }
        }
        // A name listed twice keeps its first place in order_, but the later keys replace the
        // earlier ones, which are deleted here because the map was their only list.
        if (!layouts_.contains(name))
            order_.append(name);
        else
            qDeleteAll(layouts_.value(name));
        layouts_.insert(name, keys);
        // If several layouts are marked as default, the last one wins; if none is, the first in
        // order_ is taken below.
        if (isDefault)
            default_ = name;
    }
    if (default_.isEmpty() && !order_.isEmpty())
        default_ = order_.first();
    // A reload stays on the current layout as long as it still exists.
    if (layouts_.contains(current_))
        SwitchTo(current_);
    else if (!default_.isEmpty())
        SwitchTo(default_);
}

void GraphicsKeyboardWidget::SwitchTo(const QString& layout)
{
    // Must be set before rendering, because DrawKeyPicture() draws the keys of current_.
    current_ = layout;
    DrawKeyPicture();
    for (auto it = layouts_.cbegin(); it != layouts_.cend(); ++it)
        for (KeyboardButton* key : it.value())
            key->setVisible(it.key() == current_);
    update();
}

void GraphicsKeyboardWidget::DrawKeyPicture()
{
    // LoadLayouts() comes back here through SwitchTo(), but by then layouts_ is filled, so the
    // nesting ends after one step.
    if (layouts_.isEmpty())
        LoadLayouts();
    cache_.clear();
    const QSize size = KeyArea().size().toSize();
    // An empty area still gets a 1 x 1 pixmap: a null picture_ would make paint() render again on
    // every call.
    QPixmap picture(size.isEmpty() ? QSize(1, 1) : size);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied to picture_.
        QPainter painter(&picture);
        for (KeyboardButton* key : layouts_.value(current_))
            key->Draw(&painter, font_);
    }
    picture_ = picture;
    ++renderings_;
}

void GraphicsKeyboardWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    if (picture_.isNull())
        DrawKeyPicture();
    // Clipping is set only for partial repaints, so that the background and the picture touch no
    // more than the exposed part.
    if (option && option->exposedRect != boundingRect())
        painter->setClipRect(option->exposedRect);
    const QRectF area = KeyArea();
    if (GraphicsBackgroundPtr background = Background())
        background->Paint(painter, area, BackgroundMode());
    (void)widget;
    painter->drawPixmap(area.topLeft(), picture_);
}

void GraphicsKeyboardWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    if (layouts_.isEmpty())
        LoadLayouts();
    const QRectF area = KeyArea();
    // Keys of hidden layouts are placed as well, so SwitchTo() can show them without computing
    // positions.
    for (const QList<KeyboardButton*>& keys : layouts_)
        for (KeyboardButton* key : keys)
            key->SetRect(area);
    DrawKeyPicture();
}

KeyboardButton* GraphicsKeyboardWidget::KeyAt(const QPointF& scenePos) const
{
    // The key items stay at position (0, 0) and carry their place in rect(), so keyboard
    // coordinates can be compared with it directly. QRectF::contains() counts edges as inside,
    // hence a point between two touching keys can hit both.
    const QPointF local = mapFromScene(scenePos);
    KeyboardButton* found = nullptr;
    // Later children are drawn above earlier ones: the last hit wins.
    for (KeyboardButton* key : layouts_.value(current_))
        if (key->isVisibleTo(this) && key->rect().contains(local))
            found = key;
    return found;
}

void GraphicsKeyboardWidget::Track(const QPointF& scenePos)
{
    KeyboardButton* key = KeyAt(scenePos);
    if (!key) {
        highlight_->SetButton(nullptr);
        hint_->SetButton(nullptr);
        return;
    }
    highlight_->SetButton(key);
    if (key->ShowsHint())
        hint_->SetButton(key);
}

void GraphicsKeyboardWidget::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !KeyArea().contains(event->pos())) {
        // An ignored press makes the scene offer it to the items below, and the keyboard does not
        // grab the mouse.
        event->ignore();
        return;
    }
    event->accept();
    Track(event->scenePos());
}

void GraphicsKeyboardWidget::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    // Sliding with the button held moves the highlight along, so the key that types is the one
    // reached last, not the one first pressed.
    Track(event->scenePos());
}

void GraphicsKeyboardWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The key has to be fetched before the highlight is cleared below, since SetButton(nullptr)
    // forgets it.
    KeyboardButton* key = KeyArea().contains(event->pos()) ? highlight_->Button() : nullptr;
    // The key shown under the finger goes away in any case; only a release
    // inside the keys types.
    hint_->SetButton(nullptr);
    highlight_->SetButton(nullptr);
    if (key)
        ClickKey(key);
}

void GraphicsKeyboardWidget::ClickKey(KeyboardButton* key)
{
    const QString name = key->KeyName();
    // Layout names are tested first and with exact case, so a key named like a layout always
    // switches to it; the special names below match in any case.
    if (layouts_.contains(name)) {
        SwitchTo(name);
        return;
    }
    const QString lower = name.toLower();
    if (lower == QLatin1String("shift")) {
        shift_ = !shift_;
        // All layouts follow, so the shift state survives a layout switch. It stays on until shift
        // is pressed again; typing does not reset it.
        for (const QList<KeyboardButton*>& keys : layouts_)
            for (KeyboardButton* k : keys)
                k->SetShift(shift_);
        key->SetHighlighted(shift_);
        DrawKeyPicture();
        update();
        return;
    }
    if (lower == QLatin1String("hide")) {
        // Hiding is requested from the screen manager instead of calling OnHide() directly.
        if (boost::shared_ptr<System::IScreenManager> manager = ScreenManager())
            manager->ShowKeyboard(false, nullptr);
        return;
    }
    if (lower == QLatin1String("space"))
        Type(Qt::Key_Space, QStringLiteral(" "));
    else if (lower == QLatin1String("bksp"))
        Type(Qt::Key_Backspace, QString());
    else
        Type(0, key->Text()); // the text as the key shows it, in the shift state's case
}

// Needs a focus proxy in the same scene; otherwise the key is dropped. Ordinary keys come with key
// code 0, so the receiver has to read the event's text, which may hold several characters.
void GraphicsKeyboardWidget::Type(int keyCode, const QString& text)
{
    QGraphicsItem* proxy = focusProxy();
    QGraphicsScene* owner = scene();
    if (!proxy || !owner || proxy->scene() != owner)
        return;
    QKeyEvent press(QEvent::KeyPress, keyCode, Qt::NoModifier, text, false, 1);
    owner->sendEvent(proxy, &press);
    // Receivers that track held keys see every key go up again.
    if (focusProxy() != proxy || proxy->scene() != owner)
        return;
    QKeyEvent release(QEvent::KeyRelease, keyCode, Qt::NoModifier, text, false, 1);
    owner->sendEvent(proxy, &release);
}

void GraphicsKeyboardWidget::focusOutEvent(QFocusEvent* event)
{
    if (boost::shared_ptr<System::IScreenManager> manager = ScreenManager())
        manager->ShowKeyboard(false, nullptr);
    QGraphicsTarnWidget::focusOutEvent(event);
}

void GraphicsKeyboardWidget::Animate(const QRectF& from, const QRectF& to, bool show)
{
    // An animation stopped before its end does not emit finished(), so a hiding cut short by
    // OnShow() cannot hide the keyboard later.
    if (animation_)
        animation_->stop();
    QPropertyAnimation* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setStartValue(from);
    animation->setEndValue(to);
    boost::shared_ptr<System::IScreenManager> manager = ScreenManager();
    animation->setDuration(manager ? qMax(0, manager->AnimationDuration()) : 0);
    animation->setEasingCurve(show ? QEasingCurve::OutQuad : QEasingCurve::InQuad);
    // Connected before start(), because an animation of duration 0 jumps to its end and finishes
    // inside that call.
    if (!show)
        connect(animation, &QAbstractAnimation::finished, this, &GraphicsKeyboardWidget::OnHidingFinished);
    animation_ = animation;
    // The animation deletes itself when stopped; animation_ is a QPointer and becomes null then.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void GraphicsKeyboardWidget::OnShow()
{
    if (shown_)
        return;
    shown_ = true;
    if (layouts_.isEmpty())
        LoadLayouts();
    const QRectF target = TargetRect();
    // With a new size the slide starts just below the target, already in the final size, so only
    // the position changes and the keys are not rendered at every step. With the size unchanged it
    // starts where the keyboard is, for example halfway through a hiding.
    const QRectF from = size() != target.size() ? target.translated(0, target.height()) : geometry();
    setVisible(true);
    Animate(from, target, true);
}

void GraphicsKeyboardWidget::OnHide()
{
    if (!shown_)
        return;
    shown_ = false;
    const QRectF area = ScreenArea();
    // Keeps the size and moves the top edge to the screen's bottom; the widget stays visible until
    // OnHidingFinished().
    Animate(geometry(), QRectF(QPointF(area.left(), area.bottom()), size()), false);
}

void GraphicsKeyboardWidget::OnResize()
{
    if (isVisible())
        setGeometry(TargetRect());
}

void GraphicsKeyboardWidget::OnHidingFinished()
{
    hide();
}

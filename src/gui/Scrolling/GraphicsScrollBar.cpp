/*
 * Shows a scroll position with three child elements, one at each end and a slider between them,
 * that fade in and out. SetPosition and SetMaximum both lead to AfterPositionChange, which chooses
 * the elements to show; the slider's place depends on the ratio of the two values. The slider
 * widget spans the whole track and its picture is drawn at the right spot inside it, so scrolling
 * needs a repaint and no new geometry. Layout places the elements, and a resized element fetches
 * its picture again for the new size.
 */
#include "gui/Scrolling/GraphicsScrollBar.h"

#include "System/ScreenInterfaces.h"
#include "core/Theme.h"

#include <QGraphicsSceneResizeEvent>
#include <QPainter>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

namespace {

int ScreenAnimationDuration()
{
    if (boost::shared_ptr<System::IScreenManager> manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        return manager->AnimationDuration();
    // Zero makes the fades immediate when there is no screen manager.
    return 0;
}

QObject* ParentObject(QGraphicsItem* item)
{
    // Gives null for a missing parent and also for a plain item that is no QObject.
    return item ? item->toGraphicsObject() : nullptr;
}

} // namespace

// --- Element -------------------------------------------------------------------

GraphicsScrollBarElement::GraphicsScrollBarElement(GraphicsScrollBar* bar, const QString& name) : QGraphicsWidget(bar), bar_(bar)
{
    // The name is in place before the theme is asked, since that call passes the objects but no
    // name.
    setObjectName(name);
    Core::Theme::GetValueFor(this, bar, false);
}

// Active fades the element in; any other state fades it out and hides it at the end. The new state
// is recorded at once, so repeated calls during a fade do not start it again.
void GraphicsScrollBarElement::SetState(int state, int pause)
{
    if (state == state_)
        return;
    QSequentialAnimationGroup* group = new QSequentialAnimationGroup(this);
    if (pause > 0)
        group->addPause(pause);
    // No start value is set, so the fade begins at the current opacity and a reversed one does not
    // jump.
    QPropertyAnimation* fade = new QPropertyAnimation(this, "opacity");
    fade->setDuration(bar_->ContentFits() ? 0 : bar_->FadeDuration());
    if (state == GraphicsScrollBar::Active) {
        // A hidden item stays unseen whatever its opacity, so it has to be shown before the fade.
        show();
        fade->setEndValue(1.0);
    } else {
        fade->setEndValue(0.0);
        connect(fade, SIGNAL(finished()), this, SLOT(OnSetInvisible()));
    }
    state_ = state;
    group->addAnimation(fade);
    // The group owns the pause and the fade and deletes itself, so nothing here keeps a pointer to
    // it.
    group->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

void GraphicsScrollBarElement::SetPicture(const QString& name)
{
    // An empty name leaves the present picture in place; resizeEvent relies on this while no
    // picture has been set.
    if (name.isEmpty())
        return;
    picture_ = name;
    // Cleared first, so that without an image manager nothing is drawn rather than the previous
    // picture.
    collection_.reset();
    if (boost::shared_ptr<System::IImageManager> manager = System::NVComponentBase::Resolve<System::IImageManager>())
        collection_ = manager->GetPictureCollection(name);
    update();
}

void GraphicsScrollBarElement::SetAlignment(int alignment)
{
    alignment_ = alignment;
    update();
}

void GraphicsScrollBarElement::OnSetInvisible()
{
    hide();
}

void GraphicsScrollBarElement::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    // Setting the same name again fetches the collection anew and schedules a repaint.
    SetPicture(picture_);
}

QImage GraphicsScrollBarElement::Pixmap() const
{
    if (!collection_)
        return QImage();
    return collection_->GetPicture(QString(), int(size().width()), int(size().height()), 0);
}

// Centres the picture unless an alignment flag pins it to an edge: a picture 24 wide in a width of
// 40 lies at x = 8, or at 16 with AlignRight. Left wins over right and top over bottom when both
// are set.
QPointF GraphicsScrollBarElement::Place(const QSize& pixmap, bool) const
{
    const qreal w = size().width();
    const qreal h = size().height();
    qreal x = (w - pixmap.width()) / 2;
    qreal y = (h - pixmap.height()) / 2;
    if (alignment_ & Qt::AlignLeft)
        x = 0;
    else if (alignment_ & Qt::AlignRight)
        x = w - pixmap.width();
    if (alignment_ & Qt::AlignTop)
        y = 0;
    else if (alignment_ & Qt::AlignBottom)
        y = h - pixmap.height();
    return QPointF(x, y);
}

void GraphicsScrollBarElement::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (bar_->ContentFits() || !collection_)
        return;
    const QImage pixmap = Pixmap();
    if (pixmap.isNull())
        return;
    painter->drawImage(Place(pixmap.size(), false), pixmap);
}

// The picture travels over the slider's length minus its own: with length 300 and picture 60 the
// track is 240, so position 0.25 of 1 draws it at 60.
void GraphicsScrollBarSlider::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (bar_->ContentFits() || bar_->SliderHidden() || !collection_)
        return;
    const QImage pixmap = Pixmap();
    if (pixmap.isNull())
        return;
    const bool vertical = bar_->Orientation() == Qt::Vertical;
    const int L = int(vertical ? size().height() : size().width());
    const int P = vertical ? pixmap.height() : pixmap.width();
    const int track = L - P;
    // Too little room to show a position: a picture of 60 needs a track of more than 20.
    if (track <= P / 3)
        return;
    const qreal along = bar_->Maximum() != 0 ? bar_->Position() / bar_->Maximum() * track : 0;
    // Place supplies the coordinate across the axis; the one along it is replaced below.
    QPointF at = Place(pixmap.size(), false);
    if (vertical)
        at.setY(along);
    else
        at.setX(along);
    painter->drawImage(at, pixmap);
}

// --- GraphicsScrollBar --------------------------------------------------------------

GraphicsScrollBar::GraphicsScrollBar(QGraphicsItem* parent, Qt::Orientation orientation)
    : QGraphicsWidget(parent), orientation_(orientation)
{
    // The bar paints nothing itself; its children do.
    setFlag(ItemHasNoContents);
    const bool vertical = orientation == Qt::Vertical;
    back_ = new Element(this, vertical ? QStringLiteral("arrowUp") : QStringLiteral("arrowLeft"));
    forward_ = new Element(this, vertical ? QStringLiteral("arrowDown") : QStringLiteral("arrowRight"));
    // The elements must exist before SetState, which already uses the slider.
    slider_ = new Slider(this, vertical ? QStringLiteral("vSlider") : QStringLiteral("hSlider"));
    // The first fade is immediate.
    SetState(Inactive);
    // Assigned after the first SetState, which would otherwise take this duration for its fade.
    fadeDuration_ = ScreenAnimationDuration();
}

void GraphicsScrollBar::SetStyleName(const QString& name)
{
    setObjectName(name);
    Core::Theme::GetValueFor(this, ParentObject(parentItem()), false);
}

// Fades the whole bar, while the slider has a fade of its own on top. The new state is recorded at
// once and not at the end of the fade, so asking for it again meanwhile does nothing.
void GraphicsScrollBar::SetState(int state)
{
    if (state == state_ || state == Undefined)
        return;
    QSequentialAnimationGroup* group = new QSequentialAnimationGroup(this);
    QPropertyAnimation* fade = new QPropertyAnimation(this, "opacity");
    const int duration = contentFits_ ? 0 : fadeDuration_;
    fade->setDuration(duration);
    switch (state) {
    case Invisible:
        fade->setEndValue(0.0);
        connect(fade, SIGNAL(finished()), this, SLOT(OnSetInvisible()));
        break;
    case Inactive:
        show();
        fade->setEndValue(inactiveOpacity_);
        // The bar keeps its present look for one fade length before it dims; the slider waits
        // equally long.
        if (duration > 0)
            group->addPause(duration);
        slider_->SetState(Invisible, duration);
        break;
    case Active:
    default:
        show();
        fade->setEndValue(activeOpacity_);
        // The slider shows strictly between the ends; at 0 or at the maximum it fades out.
        if (position_ > 0 && position_ < maximum_)
            slider_->SetState(Active, 0);
        else
            slider_->SetState(Invisible, 0);
        break;
    }
    state_ = state;
    group->addAnimation(fade);
    group->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

// A maximum of 0 hides the whole bar. Strictly between the ends all three elements are shown; at
// an end the slider and that end's element fade out, and the opposite one is left as it is.
void GraphicsScrollBar::AfterPositionChange()
{
    if (maximum_ == 0) {
        SetState(Invisible);
    } else {
        // Content that can scroll again brings a hidden bar back, in its dimmed state.
        if (state_ == Invisible)
            SetState(Inactive);
        if (position_ > 0 && position_ < maximum_) {
            back_->SetState(Active, 0);
            forward_->SetState(Active, 0);
            slider_->SetState(Active, 0);
        } else {
            slider_->SetState(Invisible, 0);
            if (position_ <= 0)
                back_->SetState(Invisible, 0);
            else if (position_ >= maximum_)
                forward_->SetState(Invisible, 0);
        }
    }
    slider_->update();
}

void GraphicsScrollBar::SetPosition(qreal position)
{
    // Kept as given, even outside 0 .. maximum: a position of -0.05 while the content is pulled
    // past its start counts as being at the start.
    position_ = position;
    AfterPositionChange();
}

void GraphicsScrollBar::SetMaximum(qreal maximum)
{
    maximum_ = maximum;
    AfterPositionChange();
}

void GraphicsScrollBar::SetContentFits(bool fits)
{
    if (fits == contentFits_)
        return;
    // The elements read this flag when they paint, and it also cuts later fades to zero length;
    // the current state and opacity stay as they are.
    contentFits_ = fits;
    back_->update();
    forward_->update();
    slider_->update();
    update();
}

void GraphicsScrollBar::SetSliderHidden(bool hidden)
{
    // Affects just the slider's painting and is independent of the state that fades it.
    sliderHidden_ = hidden;
    slider_->update();
}

void GraphicsScrollBar::SetMargins(const QMargins& margins)
{
    margins_ = margins;
    Layout();
}

void GraphicsScrollBar::SetSpacing(qreal spacing)
{
    spacing_ = spacing;
    Layout();
}

void GraphicsScrollBar::SetInactiveOpacity(qreal opacity)
{
    inactiveOpacity_ = opacity;
    // Applied directly if the bar is in this state now; otherwise the next fade to it picks up the
    // value.
    if (state_ == Inactive) {
        setOpacity(opacity);
        update();
    }
}

void GraphicsScrollBar::SetActiveOpacity(qreal opacity)
{
    activeOpacity_ = opacity;
    if (state_ == Active) {
        setOpacity(opacity);
        update();
    }
}

void GraphicsScrollBar::OnSetInvisible()
{
    hide();
}

void GraphicsScrollBar::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    Layout();
}

// The end elements are squares as wide as the bar inside its margins, and the slider fills the
// rest. A vertical bar of 40 x 600 with no margins and spacing 5 puts them at y = 0 and 560 and
// the slider from 45 to 555.
void GraphicsScrollBar::Layout()
{
    const QSizeF s = size();
    if (orientation_ == Qt::Vertical) {
        const int side = int(s.width() - margins_.left() - margins_.right());
        const qreal x = margins_.left();
        const qreal top = margins_.top();
        const qreal bottom = s.height() - margins_.bottom();
        back_->setGeometry(QRectF(x, top, side, side));
        forward_->setGeometry(QRectF(x, bottom - side, side, side));
        const qreal start = top + side + spacing_;
        const qreal end = bottom - side - spacing_;
        // On a bar too short for both squares the slider gets length 0 instead of a negative one.
        slider_->setGeometry(QRectF(x, start, side, qMax<qreal>(0, end - start)));
    } else {
        // The same arrangement with the axes exchanged: the side now comes from the height.
        const int side = int(s.height() - margins_.top() - margins_.bottom());
        const qreal y = margins_.top();
        const qreal left = margins_.left();
        const qreal right = s.width() - margins_.right();
        back_->setGeometry(QRectF(left, y, side, side));
        forward_->setGeometry(QRectF(right - side, y, side, side));
        const qreal start = left + side + spacing_;
        const qreal end = right - side - spacing_;
        slider_->setGeometry(QRectF(start, y, qMax<qreal>(0, end - start), side));
    }
}

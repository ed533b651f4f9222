/*
 * Draws a themed background chosen from the widget's state and answers Qt's size questions through
 * two overridable methods. State changes lead to a repaint, where paint asks Background for the
 * variant and Lookup fetches it from the background manager once and remembers the answer.
 * Geometry changes travel up the parent chain as a posted request to the nearest ancestor that has
 * asked for them. Touch events are accepted here, and mouse events are swallowed when an option
 * flag says so.
 */
#include "gui/Basic/QGraphicsTarnWidget.h"

#include "core/InputDevices.h"
#include "core/Theme.h"

#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsSceneMouseEvent>

QEvent::Type QGraphicsTarnWidget::ItemRelayoutRequest::Type()
{
    // Registered on first use and kept, so that posted requests and the code testing for them
    // agree on one number.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QGraphicsTarnWidget::QGraphicsTarnWidget(QGraphicsItem* parent, Qt::WindowFlags flags) : QGraphicsWidget(parent, flags)
{
    setContentsMargins(0, 0, 0, 0);
    setAcceptTouchEvents(true);
    QSizePolicy policy = sizePolicy();
    // Tells Qt layouts that the height depends on the width, so they ask sizeHint with a width
    // constraint, which leads to SizeForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // During construction virtual calls stop at this class, so setters overridden in a derived
    // class are not reached from here.
    ApplyTheme(this, false);
}

QGraphicsTarnWidget::~QGraphicsTarnWidget() = default;

void QGraphicsTarnWidget::ApplyTheme(QGraphicsWidget* widget, bool forced)
{
    Core::Theme::GetValue(widget, forced);
}

void QGraphicsTarnWidget::SetStateFlags(int flags)
{
    stateFlags_ = flags;
    update();
}

// Changes the bits without a repaint, unlike SetStateFlags; the caller calls update(), as
// SetHighLighted does. Clearing mask 0x2 from 0x3 leaves 0x1.
void QGraphicsTarnWidget::SetStateFlag(int mask, bool on)
{
    if (on)
        stateFlags_ |= mask;
    else
        stateFlags_ &= ~mask;
}

// Keyboard focus counts only while the user navigates by keys, so a widget focused by touch does
// not get the focused background.
bool QGraphicsTarnWidget::IsFocused() const
{
    return (flags() & ItemIsFocusable) && hasFocus() && Core::InputDevices::IsKeyNavigation();
}

void QGraphicsTarnWidget::SetHighLighted(bool on)
{
    if (on == IsHighLighted())
        return;
    SetStateFlag(StateHighLighted, on);
    update();
}

void QGraphicsTarnWidget::SetBackgroundName(const QString& name)
{
    backgroundName_ = name;
    // The stored variants belong to the old name; emptying the slots makes Lookup ask again under
    // the new one.
    for (CachedBackground& cached : backgrounds_)
        cached = CachedBackground();
}

// The slot is marked before the manager answers, so a missing variant is remembered as null and
// not asked for at every paint. With an empty name nothing is asked and the slot's present content
// is returned, which is how a background given to SetBackground is found.
const GraphicsBackgroundPtr& QGraphicsTarnWidget::Lookup(int kind, const QString& suffix)
{
    CachedBackground& cached = backgrounds_[kind];
    if (!cached.lookedUp && !backgroundName_.isEmpty()) {
        cached.lookedUp = true;
        if (boost::shared_ptr<System::IBackgroundManager> manager =
                System::NVComponentBase::Resolve<System::IBackgroundManager>())
            cached.background = manager->GetBackground(backgroundName_ + suffix);
    }
    return cached.background;
}

// Disabled comes before highlighted, and highlighted before focused. A missing variant falls
// through towards the normal one: a disabled widget named "Key" tries "Key;disabled" and ends at
// "Key". A highlighted widget without its own variant does not try the focused one.
GraphicsBackgroundPtr QGraphicsTarnWidget::Background()
{
    if (!isEnabled()) {
        if (const GraphicsBackgroundPtr& b = Lookup(DisabledBackground, QStringLiteral(";disabled")))
            return b;
    }
    if (IsHighLighted()) {
        if (const GraphicsBackgroundPtr& b = Lookup(HighlightedBackground, QStringLiteral(";highlighted")))
            return b;
    } else if (IsFocused()) {
        if (const GraphicsBackgroundPtr& b = Lookup(FocusedBackground, QStringLiteral(";focused")))
            return b;
    }
    return Lookup(NormalBackground, QString());
}

void QGraphicsTarnWidget::SetBackground(const GraphicsBackgroundPtr& background)
{
    backgroundName_.clear();
    backgrounds_[NormalBackground].background = background;
    backgrounds_[NormalBackground].lookedUp = true;
    // An empty disabled slot that is marked as looked up lets a disabled widget fall through to
    // the given background.
    backgrounds_[DisabledBackground].background.reset();
    backgrounds_[DisabledBackground].lookedUp = true;
    update();
}

void QGraphicsTarnWidget::SetFontStyleName(const QString& name)
{
    font_ = GraphicsFontSpec(name);
}

void QGraphicsTarnWidget::SetMargins(const QMargins& margins)
{
    margins_ = margins;
    setContentsMargins(margins.left(), margins.top(), margins.right(), margins.bottom());
    // The widget's own contents margins already inset the layout; margins on the layout as well
    // would count twice.
    if (QGraphicsLayout* l = layout())
        l->setContentsMargins(0, 0, 0, 0);
    updateGeometry();
    update();
}

void QGraphicsTarnWidget::SetBackgroundMode(int mode)
{
    if (mode == backgroundMode_)
        return;
    backgroundMode_ = mode;
    update();
}

void QGraphicsTarnWidget::SetOptionFlag(int mask, bool on)
{
    if (on)
        optionFlags_ |= mask;
    else
        optionFlags_ &= ~mask;
}

// A default for widgets that do not override it: the height is 50 whatever the width, so 200 gives
// 200 x 50.
QSizeF QGraphicsTarnWidget::SizeForWidth(int width)
{
    return QSizeF(width, 50);
}

QSizeF QGraphicsTarnWidget::SizeForHeight(int height)
{
    return QSizeF(50, height);
}

void QGraphicsTarnWidget::ApplyStyle()
{
    ApplyTheme(this, true);
}

void QGraphicsTarnWidget::SetStyleName(const QString& name)
{
    // The name must be set first, because the forced theme pass picks its values by object name.
    setObjectName(name);
    ApplyStyle();
}

void QGraphicsTarnWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (GraphicsBackgroundPtr background = Background())
        background->Paint(painter, boundingRect(), backgroundMode_);
}

bool QGraphicsTarnWidget::sceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // Qt sends the later updates and the end of a touch only to an item that accepted its
        // beginning.
        event->accept();
        return true;
    default:
        return QGraphicsItem::sceneEvent(event);
    }
}

void QGraphicsTarnWidget::focusInEvent(QFocusEvent* event)
{
    QGraphicsWidget::focusInEvent(event);
    // Background depends on the focus, so a focus change needs a repaint.
    update();
}

void QGraphicsTarnWidget::focusOutEvent(QFocusEvent* event)
{
    QGraphicsWidget::focusOutEvent(event);
    update();
}

void QGraphicsTarnWidget::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // An accepted press makes this item the mouse grabber and keeps the press from the items
    // beneath.
    if (TestOptionFlag(OptionSwallowMouse)) {
        event->accept();
        return;
    }
    QGraphicsItem::mousePressEvent(event);
}

void QGraphicsTarnWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (TestOptionFlag(OptionSwallowMouse)) {
        event->accept();
        return;
    }
    QGraphicsItem::mouseReleaseEvent(event);
}

// If this widget sits in B and B in a receiver A, A gets a request carrying B, its direct child.
// The request is posted, so the relayout runs later from the event loop and not inside the change.
// A parent of another class ends the walk without a request.
void QGraphicsTarnWidget::updateGeometry()
{
    QGraphicsWidget::updateGeometry();
    QGraphicsTarnWidget* child = this;
    for (QGraphicsWidget* up = parentWidget(); up; up = up->parentWidget()) {
        QGraphicsTarnWidget* ancestor = qobject_cast<QGraphicsTarnWidget*>(up);
        if (!ancestor)
            return;
        if (ancestor->TestOptionFlag(OptionRelayoutReceiver)) {
            QCoreApplication::postEvent(ancestor, new ItemRelayoutRequest(child));
            return;
        }
        child = ancestor;
    }
}

QSizeF QGraphicsTarnWidget::sizeHint(Qt::SizeHint which, const QSizeF& constraint) const
{
    if (layout())
        return QGraphicsWidget::sizeHint(which, constraint);
    // A negative length means unconstrained. A width of 120.7 becomes 120; without constraints the
    // minimum is 0 x 0 and the maximum is MaxLength both ways.
    auto bound = [](qreal value, qreal unconstrained) { return value >= 0 ? qMax(0, int(value)) : unconstrained; };
    switch (which) {
    case Qt::MinimumSize:
        return QSizeF(bound(constraint.width(), 0), bound(constraint.height(), 0));
    case Qt::MaximumSize:
        return QSizeF(bound(constraint.width(), MaxLength), bound(constraint.height(), MaxLength));
    default: {
        QGraphicsTarnWidget* self = const_cast<QGraphicsTarnWidget*>(this);
        // With one length given, the matching method supplies the other; with neither, the
        // preferred size is 0 x 0.
        if (constraint.width() >= 0 && constraint.height() < 0)
            return self->SizeForWidth(int(constraint.width()));
        if (constraint.height() >= 0 && constraint.width() < 0)
            return self->SizeForHeight(int(constraint.height()));
        return QSizeF(0, 0);
    }
    }
}

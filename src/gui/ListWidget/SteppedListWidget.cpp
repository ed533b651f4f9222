/*
 * The scroll offset is what drives this code: gestures, flings, buttons and keys move it, and
 * OnOffsetChanged derives the selected option from it and signals a change. Selecting by index
 * runs the other way, from index to offset through OffsetOfIndex. The geometry hangs on the list's
 * length: each wrapped row is StepLength long and the margins fill what remains on both sides, so
 * a resize recomputes margins, layout and offset in that order. The spin control puts optional
 * arrow buttons and key handling around one such list and forwards its selection signal.
 */
#include "gui/ListWidget/SteppedListWidget.h"

#include "core/InputDevices.h"
#include "gui/Scrolling/GraphicsScrollArea_p.h"
#include "System/KeyCommands.h"

#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>

#include <algorithm>

namespace {

// Measures an option with one side given. Toolkit widgets answer through their own sizing methods;
// other widgets answer through Qt's size hint, where -1 leaves the other side unconstrained.
QSizeF AskFor(QGraphicsWidget* widget, bool widthGiven, int length)
{
    if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(widget))
        return widthGiven ? tarn->SizeForWidth(length) : tarn->SizeForHeight(length);
    return widget->effectiveSizeHint(Qt::PreferredSize, widthGiven ? QSizeF(length, -1) : QSizeF(-1, length));
}

} // namespace

SteppedListWidgetItem::SteppedListWidgetItem(SteppedListWidget* list, QGraphicsWidget* widget)
    : list_(list), widget_(widget)
{
    if (widget_)
        widget_->setParentItem(this);
}

// Along the list's axis the step length decides, not the option. A horizontal list therefore
// ignores the given width and answers one step by the list's full height.
QSizeF SteppedListWidgetItem::SizeForWidth(int width)
{
    if (list_->Orientation() == Qt::Vertical)
        return QSizeF(width, list_->StepLength());
    return QSizeF(list_->StepLength(), list_->size().height());
}

QSizeF SteppedListWidgetItem::SizeForHeight(int height)
{
    if (list_->Orientation() == Qt::Horizontal)
        return QSizeF(list_->StepLength(), height);
    return QSizeF(list_->size().width(), list_->StepLength());
}

QSizeF SteppedListWidgetItem::WidgetSizeForWidth(int width) const
{
    return widget_ ? AskFor(widget_, true, width) : QSizeF(0, 0);
}

QSizeF SteppedListWidgetItem::WidgetSizeForHeight(int height) const
{
    return widget_ ? AskFor(widget_, false, height) : QSizeF(0, 0);
}

// The option fills its row exactly, so it follows whenever a new step length resizes the row.
void SteppedListWidgetItem::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    if (widget_)
        widget_->setGeometry(QRectF(QPointF(0, 0), size()));
}

// ---------------------------------------------------------------------------

SteppedListWidget::SteppedListWidget(QGraphicsItem* parent, Qt::Orientation orientation)
    : GraphicsListWidget(parent, orientation)
{
    // These defaults come before ApplyTheme, so values set by the theme are not overwritten by
    // them.
    SetSpacing(0);
    SetCurveType(QEasingCurve::OutBack);
    ApplyTheme(this, false);
    connect(this, &GraphicsScrollArea::offsetChanged, this, &SteppedListWidget::OnOffsetChanged);
    connect(this, &GraphicsScrollArea::kineticMovementFinished, this, &SteppedListWidget::OnKineticMovementFinished);
    connect(this, &GraphicsScrollArea::maximumOffsetChanged, this, &SteppedListWidget::OnMaximumOffsetChanged);
    UpdateStopVelocity();
}

// The lower bound keeps the divisions by Factor() / 100.0 in SizeForWidth and SizeForHeight away
// from zero.
void SteppedListWidget::SetFactor(int factor)
{
    factor_ = std::max(factor, 1);
}

qreal SteppedListWidget::Length() const
{
    return Orientation() == Qt::Horizontal ? size().width() : size().height();
}

// Indexes past either end are clamped, so callers may step beyond them; an empty list gives 0.
// With length 300, factor 50 and no spacing a step is 150, and index 2 lies at offset 300.
int SteppedListWidget::OffsetOfIndex(int index) const
{
    if (index > Count() - 1)
        index = Count() - 1;
    if (index < 0)
        return 0;
    return int((StepLength() + Spacing()) * index);
}

// The last option must be able to reach the middle, so the range ends at its start rather than at
// the end of the content.
qreal SteppedListWidget::MaximumOffset() const
{
    return OffsetOfIndex(Count() - 1);
}

void SteppedListWidget::OnMaximumOffsetChanged()
{
    // Animated steps are bounded by the engine's maximum, which the content
    // length gives with the margins truncated: keep it at the last option.
    const qreal last = MaximumOffset();
    if (Private()->maximumOffset < last)
        Private()->maximumOffset = last;
}

// Any fling is stopped first so that it doesn't compete with the new movement. The engine's limit
// is raised before the scroll, since an animated step to the last option could otherwise end short
// of it.
void SteppedListWidget::ScrollToIndex(int index, bool animated, int speed)
{
    StopKinetic();
    OnMaximumOffsetChanged();
    const int offset = OffsetOfIndex(index);
    if (animated)
        Private()->ScrollTo(offset, speed);
    else
        SetOffset(offset);
}

int SteppedListWidget::BoundedIndex(int index) const
{
    if (Count() == 0)
        return -1;
    return std::min(std::max(index, 0), Count() - 1);
}

// The stored index can lie outside the range after an overshoot or a change in the number of
// options, so it is bounded on each read.
int SteppedListWidget::SelectedIndex() const
{
    return BoundedIndex(selected_);
}

// The target is stored before the scroll, so OnOffsetChanged compares against it: a direct jump
// finds the selection already in place and emits nothing, while an animated one is recomputed from
// the offsets it passes.
void SteppedListWidget::SetSelectedIndex(int index, bool animated)
{
    selected_ = BoundedIndex(index);
    ScrollToIndex(selected_, animated, 0);
}

// The margins depend on the length and the factor, so this is also the way to refresh them after a
// resize. With length 300 and factor 50 each margin is 75, which leaves 150 in the middle for one
// option.
void SteppedListWidget::SetSpacing(qreal spacing)
{
    GraphicsListWidget::SetSpacing(spacing);
    const int margin = int((1.0 - Factor() / 100.0) * Length() / 2.0);
    QMargins m = Margins();
    if (Orientation() == Qt::Horizontal) {
        m.setLeft(margin);
        m.setRight(margin);
    } else {
        m.setTop(margin);
        m.setBottom(margin);
    }
    // The base method is called by name because this class's own SetMargins does nothing.
    GraphicsListWidget::SetMargins(m);
}

int SteppedListWidget::InsertItem(int index, QGraphicsWidget* row, int flags)
{
    if (!row)
        return -1;
    return GraphicsListWidget::InsertItem(index, new SteppedListWidgetItem(this, row), flags);
}

void SteppedListWidget::OnOffsetChanged()
{
    const int before = SelectedIndex();
    // The step is cut to a whole number as OffsetOfIndex cuts its result. With a step of 33.5
    // option 1 lies at offset 33, and 33 / 33 gives 1 where 33 / 33.5 would give 0.
    const int step = int(StepLength() + Spacing());
    if (Count() == 0)
        selected_ = -1;
    else if (step > 0)
        selected_ = int(Offset() / step);
    // Both readings are bounded, so an overshoot beyond the first or last option emits no signal.
    const int after = SelectedIndex();
    if (after != before)
        emit selectionChanged(after);
}

// Does nothing while the list still moves; the end of a fling calls it again through
// OnKineticMovementFinished.
void SteppedListWidget::Snap()
{
    if (IsMoving())
        return;
    ScrollToIndex(SelectedIndex(), true, StopVelocity() / 2);
}

void SteppedListWidget::OnKineticMovementFinished()
{
    Snap();
}

// The base class handles the release first, as it may start a fling, and Snap must see that
// movement to hold back.
void SteppedListWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    GraphicsListWidget::mouseReleaseEvent(event);
    if (event->isAccepted())
        Snap();
}

// Covers releases that reach the list through its event filter instead of mouseReleaseEvent.
bool SteppedListWidget::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    const bool taken = GraphicsListWidget::sceneEventFilter(watched, event);
    if (taken && event->type() == QEvent::GraphicsSceneMouseRelease && event->isAccepted())
        Snap();
    return taken;
}

// The velocity that crosses the list's width in the default duration: width 300 and 500 ms give
// 600 units a second, and Snap uses half of that. A duration of 0 gives 0 instead of a division by
// zero.
void SteppedListWidget::UpdateStopVelocity()
{
    const int duration = Private()->defaultDuration;
    SetStopVelocity(duration > 0 ? int(size().width() / (duration / 1000.0)) : 0);
}

void SteppedListWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    GraphicsListWidget::resizeEvent(event);
    // Setting the same spacing again recomputes the margins for the new length, which the layout
    // below needs.
    SetSpacing(Spacing());
    ForceLayout(false);
    UpdateStopVelocity();
    selected_ = BoundedIndex(selected_);
    // The same option has another offset at the new length: option 2 moves from 300 to 400 when
    // the step grows from 150 to 200.
    SetOffset(OffsetOfIndex(selected_));
}

// The result is in axis terms: width() holds the extent along the axis and height() the extent
// across it, also for a vertical list. The two maxima may come from different options.
QSizeF SteppedListWidget::LargestOption() const
{
    const bool horizontal = Orientation() == Qt::Horizontal;
    qreal along = 0;
    qreal across = 0;
    for (QGraphicsWidget* row : Items()) {
        auto* item = dynamic_cast<SteppedListWidgetItem*>(row);
        if (!item)
            continue;
        const QSizeF hint = horizontal ? item->WidgetSizeForHeight(MaxLength) : item->WidgetSizeForWidth(MaxLength);
        along = std::max(along, horizontal ? hint.width() : hint.height());
        across = std::max(across, horizontal ? hint.height() : hint.width());
    }
    return QSizeF(along, across);
}

QSizeF SteppedListWidget::SizeForWidth(int width)
{
    const QSizeF largest = LargestOption();
    const QMargins& m = Margins();
    if (Orientation() == Qt::Horizontal)
        return QSizeF(width, largest.height() + m.top() + m.bottom());
    // width() is the extent along the axis here, so the height: a tallest option of 40 at factor
    // 50 needs a list 80 high for its step to hold it.
    return QSizeF(width, largest.width() / (Factor() / 100.0));
}

QSizeF SteppedListWidget::SizeForHeight(int height)
{
    const QSizeF largest = LargestOption();
    const QMargins& m = Margins();
    if (Orientation() == Qt::Horizontal)
        return QSizeF(largest.width() / (Factor() / 100.0), height);
    return QSizeF(largest.height() + m.left() + m.right(), height);
}

// ---------------------------------------------------------------------------

SpinButton::SpinButton(QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsImagePrimitive, StretchExpanding)
{
}

QSpinControl::QSpinControl(QGraphicsItem* parent, Qt::Orientation orientation)
    : GraphicsPanelPrimitive(orientation, parent)
{
    // Key events need focus, which the control takes only where a keyboard exists.
    if (Core::InputDevices::HasKeyboard())
        setFlag(ItemIsFocusable, true);
    SetOptionFlag(OptionNoKineticDrag, true);
    list_ = new SteppedListWidget(this, orientation);
    list_->SetStyleName(QStringLiteral("stepped_list"));
    ApplyTheme(this, false);
    // Read after ApplyTheme, so the theme can switch the buttons on through the property. The
    // order of the AddItem calls places them on either side of the list.
    if (haveMoveButtons_) {
        left_ = new SpinButton;
        left_->SetStyleName(QStringLiteral("move_left"));
        connect(left_, &GraphicsButtonPrimitive::SignalClicked, this, &QSpinControl::MoveLeft);
        AddItem(left_, StretchMinimal);
    }
    AddItem(list_, StretchExpanding);
    if (haveMoveButtons_) {
        right_ = new SpinButton;
        right_->SetStyleName(QStringLiteral("move_right"));
        connect(right_, &GraphicsButtonPrimitive::SignalClicked, this, &QSpinControl::MoveRight);
        AddItem(right_, StretchMinimal);
    }
    connect(list_, &SteppedListWidget::selectionChanged, this, &QSpinControl::optionChanged);
}

void QSpinControl::AddOption(QGraphicsWidget* widget)
{
    list_->AddItem(widget);
}

int QSpinControl::SelectedIndex() const
{
    return list_->SelectedIndex();
}

void QSpinControl::SetSelectedIndex(int index, bool animated)
{
    list_->SetSelectedIndex(index, animated);
}

// Only scrolls; the selection follows from the offset. A press during an animation steps from the
// option reached so far, and at the first option index -1 is clamped, so there is no wrapping
// round.
void QSpinControl::MoveLeft()
{
    list_->ScrollToIndex(list_->SelectedIndex() - 1, true, 0);
}

void QSpinControl::MoveRight()
{
    list_->ScrollToIndex(list_->SelectedIndex() + 1, true, 0);
}

// The select key steps forward like the right key, so the options can be reached in turn with one
// key; at the last option it stays there.
void QSpinControl::keyPressEvent(QKeyEvent* event)
{
    switch (System::TranslateKeyEvent(event)) {
    case System::KeyLeft:
    case System::KeyPrevious:
        MoveLeft();
        break;
    case System::KeyRight:
    case System::KeyNext:
    case System::KeySelect:
        MoveRight();
        break;
    default:
        break;
    }
}

/*
 * Stacks graphics widgets along one axis inside an item panel, scrolls them and finds the next one
 * to focus. Changes to the rows are gathered in dirty_ and firstDirty_ and a LayoutRequest is
 * posted to the item panel; eventFilter catches it there and runs DoLayout, which sizes the dirty
 * rows, places the visible ones and refreshes the decorations. In bulk mode new rows wait in
 * pending_, and DoLayout returns at once until the mode ends or ForceLayout lifts it for one call.
 * NextFocus and EnsureVisible work in the list's own coordinates, where the view is the rect from
 * 0,0 to size().
 */
#include "gui/ListWidget/GraphicsListWidget.h"

#include "gui/Basic/GraphicsActiveObject.h"
#include "System/GraphicsItems.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The extent across the list is imposed, the one along it is asked of the row. A row that is not a
// QGraphicsTarnWidget answers through its size hint, where -1 leaves that side unconstrained.
QSizeF RowSizeFor(QGraphicsWidget* row, bool vertical, int extent)
{
    if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(row)) {
        QSizeF size = vertical ? tarn->SizeForWidth(extent) : tarn->SizeForHeight(extent);
        // The row's answer for the imposed side is overwritten, so a panel that reports another
        // width still fills the list.
        if (vertical)
            size.setWidth(extent);
        else
            size.setHeight(extent);
        return size;
    }
    const QSizeF hint =
        row->effectiveSizeHint(Qt::PreferredSize, vertical ? QSizeF(extent, -1) : QSizeF(-1, extent));
    return vertical ? QSizeF(extent, hint.height()) : QSizeF(hint.width(), extent);
}

QString RowBackgroundName(QGraphicsWidget* row)
{
    QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(row);
    return tarn ? tarn->BackgroundName() : QString();
}

} // namespace

GraphicsListBaseWidget::GraphicsListBaseWidget(QGraphicsItem* parent, Qt::Orientation orientation,
                                               GraphicsPanelPrimitive* itemPanel)
    : GraphicsScrollArea(parent, orientation), orientation_(orientation), itemPanel_(itemPanel)
{
    if (!itemPanel_)
        itemPanel_ = new GraphicsPanelPrimitive(orientation, this);
    itemPanel_->SetOptionFlag(OptionRelayoutReceiver, true);
    // The list works as the panel's event filter: both the posted layout requests and the rows'
    // relayout requests reach it through eventFilter.
    itemPanel_->installEventFilter(this);
    SetContentWidget(itemPanel_);
    ApplyTheme(this, false);
    itemPanel_->SetBackground(GraphicsBackgroundPtr());
    SetStopVelocity(0);
}

// The rows and the item panel may outlive this destructor body, since child items are destroyed by
// the base class later. Cutting the connections and the filter first keeps their last signals and
// events from reaching a half-destroyed list.
GraphicsListBaseWidget::~GraphicsListBaseWidget()
{
    for (QGraphicsWidget* row : rows_)
        disconnect(row, nullptr, this, nullptr);
    if (itemPanel_)
        itemPanel_->removeEventFilter(this);
}

void GraphicsListBaseWidget::SetSpacing(qreal spacing)
{
    // The fraction is cut off: 2.7 is stored, and read back, as 2.
    spacing_ = int(spacing);
    RelayoutAll();
}

void GraphicsListBaseWidget::SetEmptyText(const QString& text)
{
    emptyText_ = text;
    update();
}

void GraphicsListBaseWidget::SetEmptyTextAlign(int align)
{
    emptyTextAlign_ = align;
    update();
}

QGraphicsWidget* GraphicsListBaseWidget::ItemAt(int index) const
{
    return index >= 0 && index < rows_.size() ? rows_.at(index) : nullptr;
}

void GraphicsListBaseWidget::AddItem(QGraphicsWidget* row, int flags)
{
    InsertItem(-1, row, flags);
}

void GraphicsListBaseWidget::AddItems(const QList<QGraphicsWidget*>& rows, int flags)
{
    for (QGraphicsWidget* row : rows)
        InsertItem(-1, row, flags);
}

// The event goes to the item panel, not to the list, and comes back through eventFilter. Several
// may be queued; DoLayout removes the leftovers, so one layout serves the changes made so far.
void GraphicsListBaseWidget::PostLayoutRequest()
{
    if (itemPanel_)
        QCoreApplication::postEvent(itemPanel_, new QEvent(QEvent::LayoutRequest));
}

int GraphicsListBaseWidget::InsertItem(int index, QGraphicsWidget* row, int flags)
{
    if (!row)
        return -1;
    if (index < 0 || index > rows_.size())
        index = rows_.size();
    // Keeps the lowest changed index; -1 means that nothing waits for a layout. Any other value
    // makes DoLayout place the rows again from the first one.
    firstDirty_ = firstDirty_ < 0 ? index : std::min(firstDirty_, index);
    dirty_.insert(row);
    if (flags & FlagNoMargins)
        marginFree_.insert(row);
    rows_.insert(index, row);
    // A list that holds the focus itself, as an empty one may, hands it to the new row.
    if (hasFocus())
        row->setFocus(Qt::MouseFocusReason);
    if (!bulk_) {
        Attach(row);
        PostLayoutRequest();
    } else {
        pending_.append(row);
        ++bulkAdded_;
    }
    return index;
}

// Makes the row a child of the item panel, which DoLayout requires before it sizes or places it.
// The far parking position keeps the row out of view until then, and the unique connection stops a
// second attach from doubling the slot calls.
void GraphicsListBaseWidget::Attach(QGraphicsWidget* row)
{
    row->setParentItem(itemPanel_);
    row->setPos(ParkingPosition, ParkingPosition);
    connect(row, &QGraphicsObject::visibleChanged, this, &GraphicsListBaseWidget::OnChildVisibleChanged,
            Qt::UniqueConnection);
}

void GraphicsListBaseWidget::AttachPending()
{
    // The walk runs over a copy, so rows removed while others are being attached cannot disturb
    // it. The check below then skips a row that has been deleted or has left the list.
    const QList<QPointer<QGraphicsWidget>> pending = pending_;
    pending_.clear();
    bulkAdded_ = 0;
    for (const QPointer<QGraphicsWidget>& row : pending)
        if (row && rows_.contains(row.data()))
            Attach(row.data());
}

void GraphicsListBaseWidget::RemoveItem(QGraphicsWidget* row)
{
    const int index = rows_.indexOf(row);
    if (index >= 0)
        RemoveItemAt(index);
}

// Takes the row out of every collection of the list but leaves it a child of the item panel, so
// the caller has to hide, reparent or delete it. Returns false for an index out of range.
bool GraphicsListBaseWidget::RemoveItemAt(int index)
{
    if (index < 0 || index >= rows_.size())
        return false;
    QGraphicsWidget* row = rows_.at(index);
    disconnect(row, &QGraphicsObject::visibleChanged, this, &GraphicsListBaseWidget::OnChildVisibleChanged);
    // Read before the row leaves the list, as the focus is passed on after the removal.
    const bool hadFocus = row->hasFocus();
    dirty_.remove(row);
    marginFree_.remove(row);
    rows_.removeAt(index);
    for (int i = 0; i < pending_.size(); ++i)
        if (pending_.at(i) == row) {
            pending_.removeAt(i);
            bulkAdded_ = std::max(0, bulkAdded_ - 1);
            break;
        }
    // The focus goes to the row that moved into the gap, or to the new last row: taking index 4
    // out of five rows leaves four, and min(4, 3) picks index 3.
    if (hadFocus && !rows_.isEmpty())
        rows_.at(std::min(index, rows_.size() - 1))->setFocus(Qt::MouseFocusReason);
    firstDirty_ = firstDirty_ < 0 ? index : std::min(firstDirty_, index);
    // Taking out the last row moves no other row, so DoLayout would see no change; this flag makes
    // it refresh the group decorations all the same.
    removed_ = true;
    if (!bulk_)
        PostLayoutRequest();
    return true;
}

void GraphicsListBaseWidget::MoveItemToEnd(QGraphicsWidget* row)
{
    const int index = rows_.indexOf(row);
    if (index < 0)
        return;
    RemoveItemAt(index);
    InsertItem(-1, row, 0);
}

// Disposes of the rows, scrolls back to the start and also ends bulk mode, without a call to
// EventBulkModeChanging. A caller that refills the list in bulk has to switch the mode on again.
void GraphicsListBaseWidget::Clear()
{
    // rows_ is emptied before the first row is disposed of, so code that runs during the disposal
    // finds an empty list and not pointers to dead rows.
    const QList<QGraphicsWidget*> rows = rows_;
    rows_.clear();
    pending_.clear();
    for (QGraphicsWidget* row : rows) {
        disconnect(row, &QGraphicsObject::visibleChanged, this, &GraphicsListBaseWidget::OnChildVisibleChanged);
        // A pooled panel belongs to its factory and must go back there; deleting it here would
        // take it from the pool.
        if (IGraphicsActiveObject* panel = dynamic_cast<IGraphicsActiveObject*>(row))
            IGraphicsActiveObject::ReleaseToFactory(panel, false);
        else
            System::DeleteGraphicsItem(row, false);
    }
    dirty_.clear();
    marginFree_.clear();
    bulkAdded_ = 0;
    SetOffset(0);
    bulk_ = false;
    // The item panel shrinks with the next layout.
    firstDirty_ = 0;
    removed_ = true;
    PostLayoutRequest();
}

void GraphicsListBaseWidget::RelayoutAll()
{
    for (QGraphicsWidget* row : rows_)
        dirty_.insert(row);
    firstDirty_ = 0;
    PostLayoutRequest();
}

void GraphicsListBaseWidget::MarkDirty(QGraphicsWidget* row)
{
    if (!row)
        return;
    const int index = rows_.indexOf(row);
    if (index < 0)
        return;
    // A row kept dirty while hidden must still be laid out when it shows.
    firstDirty_ = firstDirty_ < 0 ? index : std::min(firstDirty_, index);
    dirty_.insert(row);
    PostLayoutRequest();
}

void GraphicsListBaseWidget::OnChildVisibleChanged()
{
    MarkDirty(qobject_cast<QGraphicsWidget*>(sender()));
}

// Switching off when already off still posts a layout. On a real change the hook runs first, while
// BulkMode() still gives the old state; on leaving, the waiting rows are attached before the
// layout is requested.
void GraphicsListBaseWidget::SetBulkMode(bool on)
{
    if (on == bulk_) {
        if (!on)
            PostLayoutRequest();
        return;
    }
    EventBulkModeChanging(on);
    bulk_ = on;
    if (!on) {
        AttachPending();
        PostLayoutRequest();
    }
}

// DoLayout does nothing in bulk mode, so the mode is lifted for the call and restored after.
// Without flush, rows still in pending_ have no place in the item panel yet: the layout skips them
// and keeps them dirty.
void GraphicsListBaseWidget::ForceLayout(bool flush)
{
    const bool saved = bulk_;
    bulk_ = false;
    if (flush)
        AttachPending();
    DoLayout();
    bulk_ = saved;
}

QSizeF GraphicsListBaseWidget::ContentSize()
{
    // Sizes are out of date while a change waits, so the layout is run now and not left to the
    // posted request.
    if (firstDirty_ != -1)
        ForceLayout(false);
    return itemPanel_ ? itemPanel_->size() : QSizeF();
}

void GraphicsListBaseWidget::RefreshDecorations()
{
    UpdateGroupPositions(rows_);
    AfterLayout();
}

// Works in two passes. Only dirty rows are asked for their size, which can be costly as a row may
// have to build its content to answer; then all visible rows are placed, since one changed size
// shifts everything after it.
void GraphicsListBaseWidget::DoLayout()
{
    if (bulk_ || !itemPanel_)
        return;
    ++layouts_;
    const bool vertical = Vertical();
    const QMargins m = itemPanel_->Margins();
    const qreal listAcross = vertical ? size().width() : size().height();
    // With a width of 200 and side margins of 5 each, rows get 190, while a margin-free row gets
    // the full 200.
    const int across = int(listAcross - (vertical ? m.left() + m.right() : m.top() + m.bottom()));
    bool changed = false;
    QSet<QGraphicsWidget*> stillDirty;
    // In row order, so that rows are sized top to bottom.
    QList<QGraphicsWidget*> toSize;
    if (!dirty_.isEmpty())
        for (QGraphicsWidget* row : rows_)
            if (dirty_.contains(row))
                toSize.append(row);
    for (QGraphicsWidget* row : toSize) {
        // A hidden or unattached row cannot be laid out yet. It stays dirty, so it gets its size
        // in the first layout after it shows or is attached.
        if (!row->isVisible() || row->parentItem() != itemPanel_) {
            stillDirty.insert(row);
            continue;
        }
        const bool free = marginFree_.contains(row);
        const QSizeF wanted = RowSizeFor(row, vertical, free ? int(listAcross) : across);
        if (wanted != row->size()) {
            row->resize(wanted);
            changed = true;
        }
    }
    qreal end = 0;
    bool placedAny = false;
    if (firstDirty_ != -1) {
        const qreal lead = vertical ? m.top() : m.left();
        for (QGraphicsWidget* row : rows_) {
            // Skipped rows leave no gap, not even their spacing.
            if (!row->isVisible() || row->parentItem() != itemPanel_)
                continue;
            // Spacing goes between rows, not before the first. With margins of 5, spacing 2 and
            // two rows 20 high, the rows start at 5 and 27, end becomes 47 and the panel is 52
            // long.
            const qreal along = placedAny ? end + spacing_ : lead;
            const qreal side = marginFree_.contains(row) ? 0 : (vertical ? m.left() : m.top());
            const QPointF pos = vertical ? QPointF(side, along) : QPointF(along, side);
            if (row->pos() != pos) {
                row->setPos(pos);
                changed = true;
            }
            end = along + (vertical ? row->size().height() : row->size().width());
            placedAny = true;
        }
        // The last row's far edge already includes the leading margin; only the trailing one is added.
        const qreal length = placedAny ? end + (vertical ? m.bottom() : m.right())
                                       : (vertical ? m.top() + m.bottom() : m.left() + m.right());
        itemPanel_->resize(vertical ? QSizeF(size().width(), length) : QSizeF(length, size().height()));
        // resizeEvent compares against this to tell whether the rows need new sizes.
        laidOutWidth_ = listAcross;
    }
    if (changed || removed_) {
        UpdateGroupPositions(rows_);
        AfterLayout();
    }
    removed_ = false;
    dirty_ = stillDirty;
    // Rows left dirty keep the list marked as changed, so the next layout goes through the placing
    // pass too.
    firstDirty_ = dirty_.isEmpty() ? -1 : 0;
    // Whatever was requested up to here is covered by this pass; a request left in the queue would
    // run the layout again for nothing.
    QCoreApplication::removePostedEvents(itemPanel_, QEvent::LayoutRequest);
}

// Tells each visible row its place in a run of rows that have a background name. Bit 1 of the mode
// stands for no such row before it and bit 2 for none after it: three framed rows in a sequence
// get 1, 0 and 2, and a row on its own gets 3. Hidden rows do not break a run.
void GraphicsListBaseWidget::UpdateGroupPositions(const QList<QGraphicsWidget*>& rows)
{
    QList<QGraphicsWidget*> visible;
    for (QGraphicsWidget* row : rows)
        if (row->isVisible())
            visible.append(row);
    for (int i = 0; i < visible.size(); ++i) {
        QGraphicsTarnWidget* row = qobject_cast<QGraphicsTarnWidget*>(visible.at(i));
        if (!row)
            continue;
        int variant = 3;
        if (i > 0 && !RowBackgroundName(visible.at(i - 1)).isEmpty())
            variant = 2;
        if (i + 1 < visible.size() && !RowBackgroundName(visible.at(i + 1)).isEmpty())
            variant ^= 2;
        // A row without a background belongs to no run, whatever its neighbours are.
        if (row->BackgroundName().isEmpty())
            variant = 3;
        row->SetBackgroundMode(variant);
    }
}

const QMargins& GraphicsListBaseWidget::Margins() const
{
    return itemPanel_ ? itemPanel_->Margins() : GraphicsScrollArea::Margins();
}

// Margins are kept on the item panel so that they scroll with the rows; those of the scroll area
// itself are held at zero. Margins() reads them from the same place.
void GraphicsListBaseWidget::SetMargins(const QMargins& margins)
{
    GraphicsScrollArea::SetMargins(QMargins());
    if (itemPanel_) {
        itemPanel_->SetMargins(margins);
        RelayoutAll();
    }
}

bool GraphicsListBaseWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (itemPanel_ && watched == itemPanel_) {
        if (event->type() == QEvent::LayoutRequest) {
            DoLayout();
            // Returning true keeps the request from the item panel, whose own handling must not
            // compete with this layout.
            return true;
        }
        if (event->type() == QGraphicsTarnWidget::ItemRelayoutRequest::Type()) {
            auto* request = static_cast<QGraphicsTarnWidget::ItemRelayoutRequest*>(event);
            // The row is only marked here, so many rows asking in a burst still share one layout.
            MarkDirty(request->Widget());
            return true;
        }
    }
    return GraphicsScrollArea::eventFilter(watched, event);
}

QVariant GraphicsListBaseWidget::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Children of a hidden item count as invisible, so a layout run while the list was hidden
    // skipped its rows. They are caught up on when it shows.
    if (change == ItemVisibleHasChanged && value.toBool())
        PostLayoutRequest();
    return GraphicsScrollArea::itemChange(change, value);
}

void GraphicsListBaseWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    GraphicsScrollArea::resizeEvent(event);
    // Row sizes depend only on the extent across the list, so a vertical list that merely gets
    // taller keeps its layout.
    const qreal across = Vertical() ? size().width() : size().height();
    if (across != laidOutWidth_)
        RelayoutAll();
}

void GraphicsListBaseWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    GraphicsScrollArea::paint(painter, option, widget);
    // Hidden rows count as rows: the empty text stays away while the list holds any row.
    if (!rows_.isEmpty() || emptyText_.isEmpty())
        return;
    const QRectF r = rect().adjusted(10, 10, 0, -10);
    if (GraphicsFontSpec* font = FontSpec())
        font->DrawText(painter, r, emptyTextAlign_, emptyText_, true);
}

QRectF GraphicsListBaseWidget::RowRect(QGraphicsItem* row) const
{
    QRectF r = mapRectFromItem(row, row->boundingRect());
    if (r.isEmpty()) {
        const QPointF c = r.center();
        r = QRectF(c.x() - r.width() * 0.55, c.y() - r.height() * 0.55, r.width() * 1.1, r.height() * 1.1);
    }
    return r;
}

// Picks the item to focus next and the rect to bring into view. That is the next visible row if it
// is near enough; otherwise the current item stays and the view is to move by half a page. Returns
// false when the direction does not suit the list or when its end is reached.
bool GraphicsListBaseWidget::NextFocus(const Request& request, Result& result)
{
    if (!itemPanel_)
        return false;
    result.item = request.current;
    result.rect = QRectF();
    // While the list still scrolls, row positions are in flux; the key is taken and the focus
    // stays where it is.
    if (IsMoving())
        return true;
    const bool vertical = Vertical();
    const QRectF visible = VisibleRect();
    int direction = request.direction;
    // Once the current item has been scrolled out of view, the keys across the list act as keys
    // along it: in a vertical list Right counts as Down and Left as Up.
    const bool currentOutside = request.current && !RowRect(request.current).intersects(visible);
    if (vertical) {
        if (currentOutside && direction == Right)
            direction = Down;
        else if (currentOutside && direction == Left)
            direction = Up;
        if (direction != Up && direction != Down)
            return false;
    } else {
        if (currentOutside && direction == Down)
            direction = Right;
        else if (currentOutside && direction == Up)
            direction = Left;
        if (direction != Left && direction != Right)
            return false;
    }
    const bool forward = direction == Down || direction == Right;
    const qreal half = (vertical ? visible.height() : visible.width()) / 2;
    auto halfPage = [&]() {
        result.item = request.current;
        result.rect = vertical ? visible.translated(0, forward ? half : -half)
                               : visible.translated(forward ? half : -half, 0);
        return true;
    };

    // The next row in the direction; invisible ones are skipped.
    auto next = [&](QGraphicsItem* from) -> QGraphicsItem* {
        if (request.finder) {
            const QRectF fromRect = from ? from->sceneBoundingRect() : mapRectToScene(visible);
            return request.finder(itemPanel_, direction, fromRect);
        }
        int index = -1;
        // The focus may sit on a child deep inside a row, so the row that contains the item is
        // looked for.
        for (int i = 0; i < rows_.size(); ++i)
            if (rows_.at(i) == from || (from && rows_.at(i)->isAncestorOf(from)))
                index = i;
        // With no current row the search starts outside the list, so the step below lands on the
        // first row going forward and on the last going back.
        if (index < 0)
            index = forward ? -1 : rows_.size();
        index += forward ? 1 : -1;
        return index >= 0 && index < rows_.size() ? rows_.at(index) : nullptr;
    };
    QGraphicsItem* found = next(request.current);
    // The guard bounds the steps, as a finder that keeps giving hidden items would otherwise loop
    // for ever.
    for (int guard = 0; found && !found->isVisible() && guard < rows_.size() + 1; ++guard)
        found = next(found);
    if (found && !found->isVisible())
        found = nullptr;
    // There may still be content to scroll to past the last focusable row; the key is refused only
    // at the very end of the range.
    if (!found) {
        if (!forward && Offset() <= 0)
            return false;
        if (forward && Offset() >= MaximumOffset())
            return false;
        return halfPage();
    }
    QRectF r = RowRect(found);
    // The gap between the view's edge and the row. In a view 400 high, half is 200: going down, a
    // row at 550 is 150 away and gets the focus, one at 650 is 250 away and takes a half-page step
    // first.
    const qreal beyond = vertical ? (forward ? r.top() - visible.bottom() : visible.top() - r.bottom())
                                  : (forward ? r.left() - visible.right() : visible.left() - r.right());
    if (r.intersects(visible) || beyond < half) {
        const qreal length = vertical ? visible.height() : visible.width();
        // A row longer than the view is cut to the part met first: its start when going forward,
        // its end when going back.
        if (vertical && r.height() > length) {
            if (forward)
                r.setHeight(length);
            else
                r.setTop(r.bottom() - length);
        } else if (!vertical && r.width() > length) {
            if (forward)
                r.setWidth(length);
            else
                r.setLeft(r.right() - length);
        }
        result.item = found;
        result.rect = r;
        return true;
    }
    return halfPage();
}

// Scrolls by the smallest distance that brings the far edge in, or else the near edge. With a view
// 400 high, a rect that ends at 450 adds 50 to the offset; a rect already in view causes no
// scrolling.
bool GraphicsListBaseWidget::EnsureVisible(const QRectF& rect)
{
    const QRectF visible = VisibleRect();
    qreal distance = 0;
    if (Vertical()) {
        if (rect.bottom() > visible.bottom())
            distance = rect.bottom() - visible.bottom();
        else if (rect.top() < visible.top())
            distance = rect.top() - visible.top();
    } else {
        if (rect.right() > visible.right())
            distance = rect.right() - visible.right();
        else if (rect.left() < visible.left())
            distance = rect.left() - visible.left();
    }
    if (distance != 0)
        ScrollTo(int(Offset() + distance), 500);
    return true;
}

GraphicsListWidget::GraphicsListWidget(QGraphicsItem* parent, Qt::Orientation orientation, int listMode)
    : GraphicsListBaseWidget(parent, orientation, nullptr), listMode_(listMode)
{
    ApplyTheme(this, false);
}

/*
 * Shows long lists of objects with few real panels. Each object row is a light placeholder with a
 * Record; a panel is attached when the row comes into view or is measured, and is taken from a row
 * outside the view if one fits. Scrolling, moving or showing the list leads to MaterializeVisible,
 * then Materialize, FindDonor and Attach. records_ runs parallel to the base list's rows, while
 * keyIndex_ and positionIndex_ hold row numbers, so an insertion or removal must bring all three
 * up to date. A busy row stands at the end during loading, and a "more" row during a pause.
 */
#include "gui/ListWidget/GraphicsListPagedWidget.h"

#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "System/GraphicsItems.h"

#include <QCoreApplication>
#include <QFocusEvent>

#include <algorithm>
#include <climits>

namespace {

// Keys of inserted objects; GUI thread only.
int g_keyCounter = 0;

// Bottom edge entered in the position index for a placeholder whose geometry is still empty.
const int kNoGeometryBottom = 65531;

} // namespace

// ----------------------------------------------------------- placeholders

GraphicsListPagedWidget::PrototypeWidget::PrototypeWidget(GraphicsListPagedWidget* owner)
    : QGraphicsTarnWidget(nullptr), owner_(owner)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt reports ItemPositionHasChanged to itemChange only with this flag, and GeometryChanged
    // relies on that report.
    setFlag(ItemSendsGeometryChanges);
    // The attached panel draws the row (with the background variant handed
    // to it); a placeholder without one is skipped by the scene's drawing.
    setFlag(ItemHasNoContents);
}

GraphicsListPagedWidget::PrototypeWidget::~PrototypeWidget()
{
    // The record can outlive its placeholder, so its back pointer is cleared here; the list tests
    // it for null before use.
    if (record_)
        record_->placeholder = nullptr;
}

QSizeF GraphicsListPagedWidget::PrototypeWidget::SizeForWidth(int width)
{
    // Measuring needs the real panel, so a row can get one here before it is ever in view. If none
    // can be attached, the row measures as zero high.
    if (owner_ && record_ && !record_->panel)
        owner_->Materialize(record_);
    if (record_ && record_->panel) {
        QGraphicsWidget* widget = record_->panel->GetWidget();
        if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(widget))
            return tarn->SizeForWidth(width);
        if (widget)
            return widget->effectiveSizeHint(Qt::PreferredSize, QSizeF(width, -1));
    }
    return QSizeF(width, 0);
}

QSizeF GraphicsListPagedWidget::PrototypeWidget::SizeForHeight(int height)
{
    if (owner_ && record_ && !record_->panel)
        owner_->Materialize(record_);
    if (record_ && record_->panel) {
        QGraphicsWidget* widget = record_->panel->GetWidget();
        if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(widget))
            return tarn->SizeForHeight(height);
        if (widget)
            return widget->effectiveSizeHint(Qt::PreferredSize, QSizeF(-1, height));
    }
    return QSizeF(0, height);
}

void GraphicsListPagedWidget::PrototypeWidget::SetBackgroundMode(int mode)
{
    QGraphicsTarnWidget::SetBackgroundMode(mode);
    // Without a panel the mode is only stored; Attach hands it over later.
    if (record_ && record_->panel)
        if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(record_->panel->GetWidget()))
            tarn->SetBackgroundMode(mode);
}

void GraphicsListPagedWidget::PrototypeWidget::setGeometry(const QRectF& rect)
{
    QGraphicsTarnWidget::setGeometry(rect);
    GeometryChanged();
}

QVariant GraphicsListPagedWidget::PrototypeWidget::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Catches moves that do not come through setGeometry, such as a plain setPos.
    if (change == ItemPositionHasChanged)
        GeometryChanged();
    return QGraphicsTarnWidget::itemChange(change, value);
}

void GraphicsListPagedWidget::PrototypeWidget::GeometryChanged()
{
    // A row at ParkingPosition leaves its panel's geometry alone, but the position index is
    // dropped in either case, because the bottoms stored there may no longer hold.
    if (x() != GraphicsListBaseWidget::ParkingPosition && record_ && record_->panel)
        if (QGraphicsWidget* widget = record_->panel->GetWidget())
            widget->setGeometry(0, 0, size().width(), size().height());
    if (owner_)
        owner_->DropPositionIndex();
}

void GraphicsListPagedWidget::PrototypeWidget::focusInEvent(QFocusEvent* event)
{
    QGraphicsTarnWidget::focusInEvent(event);
    // With PanelMoveFocusReason, Materialize is parking the focus here while this row still holds
    // the panel it is about to lose. Passing the focus on would send it straight back to that
    // panel.
    if (event->reason() == PanelMoveFocusReason || !owner_ || !record_)
        return;
    if (!record_->panel)
        owner_->Materialize(record_);
    if (record_->panel)
        if (QGraphicsWidget* widget = record_->panel->GetWidget())
            widget->setFocus(event->reason());
}

// ------------------------------------------------------------------- list

QEvent::Type GraphicsListPagedWidget::DeferredUpdateEventType()
{
    // The function-local static registers the number once, and all lists share it.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

GraphicsListPagedWidget::GraphicsListPagedWidget(QGraphicsItem* parent)
    : GraphicsListWidget(parent, Qt::Vertical, 0)
{
    DeferredUpdateEventType();
    connect(this, &GraphicsScrollArea::offsetChanged, this, &GraphicsListPagedWidget::OnOffsetChanged);
    // The scroll range also changes when rows are added or removed without scrolling, and that too
    // can bring rows into view.
    connect(this, &GraphicsScrollArea::maximumOffsetChanged, this, &GraphicsListPagedWidget::OnOffsetChanged);
}

GraphicsListPagedWidget::~GraphicsListPagedWidget()
{
    // The placeholders die with the item panel, after this part of the list.
    for (Record* record : records_) {
        // The placeholder has to be cut loose before its record is deleted, or its destructor
        // would write through a dangling record_.
        if (record->placeholder)
            record->placeholder->Orphan();
        delete record;
    }
    records_.clear();
    keyIndex_.clear();
}

void GraphicsListPagedWidget::SetPageItemCount(int count)
{
    // At least 1, so a count of 0 or less becomes a page of one object.
    pageItemCount_ = std::max(1, count);
    if (auto* paged = qobject_cast<ASyncActiveObjectPagedLoader*>(loader_.data()))
        paged->SetPageSize(pageItemCount_);
}

void GraphicsListPagedWidget::SetLoader(System::ASyncActiveObjectLoader* loader)
{
    // Setting the same loader again must not connect its signals twice.
    if (loader == loader_.data())
        return;
    loader_ = loader;
    if (!loader)
        return;
    if (auto* paged = qobject_cast<ASyncActiveObjectPagedLoader*>(loader))
        paged->SetPageSize(pageItemCount_);
    connect(loader, &System::ASyncActiveObjectLoader::SignalPaused, this, &GraphicsListPagedWidget::OnPaused);
    connect(loader, &System::ASyncActiveObjectLoader::SignalTotalCount, this, &GraphicsListPagedWidget::OnTotalCount);
}

void GraphicsListPagedWidget::OnTotalCount(int total_count)
{
    totalCount_ = total_count;
}

const GraphicsListPagedWidget::Record* GraphicsListPagedWidget::RecordAt(int index) const
{
    return index >= 0 && index < records_.size() ? records_.at(index) : nullptr;
}

void GraphicsListPagedWidget::AddObject(const IGraphicsActiveObject::ClassId& classId,
                                        const System::IActiveObjectPtr& object)
{
    InsertObject(-1, classId, object, 0);
}

int GraphicsListPagedWidget::InsertObject(int index, const IGraphicsActiveObject::ClassId& classId,
                                          const System::IActiveObjectPtr& object, int flags)
{
    if (!object)
        return -1;
    // Keys start at 1; key 0 marks the record of a row that holds no object, such as the busy row.
    const int key = ++g_keyCounter;
    PrototypeWidget* placeholder = new PrototypeWidget(this);
    // The base inserts the row; the paged insertion below adds its record.
    const int at = GraphicsListWidget::InsertItem(index, placeholder, flags);
    Record* record = new Record;
    record->key = key;
    record->classId = classId;
    record->object = object;
    record->placeholder = placeholder;
    records_.insert(at, record);
    placeholder->SetRecord(record);
    // The rows behind the new one have moved down by one, so their entries are rewritten: an
    // insertion at 2 into four rows turns 2 and 3 into 3 and 4.
    for (int i = at + 1; i < records_.size(); ++i)
        if (records_.at(i)->key)
            keyIndex_[records_.at(i)->key] = i;
    keyIndex_[key] = at;
    // The position index stores row numbers, which have just shifted; MaterializeVisible rebuilds
    // it when it finds it empty.
    positionIndex_.clear();
    return at;
}

int GraphicsListPagedWidget::InsertItem(int index, QGraphicsWidget* row, int flags)
{
    const int at = GraphicsListWidget::InsertItem(index, row, flags);
    if (at < 0)
        return at;
    // A plain row gets an empty record, so that records_ and the base's rows keep the same
    // numbering.
    records_.insert(at, new Record);
    for (int i = at + 1; i < records_.size(); ++i)
        if (records_.at(i)->key)
            keyIndex_[records_.at(i)->key] = i;
    positionIndex_.clear();
    return at;
}

bool GraphicsListPagedWidget::RemoveItemAt(int index)
{
    if (!GraphicsListWidget::RemoveItemAt(index))
        return false;
    if (index < records_.size()) {
        Record* record = records_.takeAt(index);
        // The panel leaves the bookkeeping with its row, so FindDonor can no longer pick this
        // record.
        if (record->panel) {
            --attachedPanels_;
            attached_.remove(record);
        }
        if (record->key)
            keyIndex_.erase(record->key);
        // If the placeholder is already destroyed, its destructor has cleared this pointer; if it
        // is still alive, it must forget the record before the delete below.
        if (record->placeholder)
            record->placeholder->SetRecord(nullptr);
        delete record;
        for (int i = index; i < records_.size(); ++i)
            if (records_.at(i)->key)
                keyIndex_[records_.at(i)->key] = i;
    }
    positionIndex_.clear();
    return true;
}

void GraphicsListPagedWidget::ReleaseAllPanels()
{
    for (Record* record : records_) {
        if (!record->panel)
            continue;
        IGraphicsActiveObject* panel = record->panel;
        // The record lets go of the panel before the release, so nothing that runs during it can
        // reach the panel through the record.
        record->panel = nullptr;
        IGraphicsActiveObject::ReleaseToFactory(panel, false);
    }
    attached_.clear();
    attachedPanels_ = 0;
}

void GraphicsListPagedWidget::Clear()
{
    if (loader_)
        loader_->Cancel();
    // Back to the downward direction, in which Materialize looks for spare panels above the view
    // first.
    scrollDirection_ = 2;
    referenceOffset_ = 0;
    objectsReceived_ = 0;
    totalCount_ = 0;
    // Panels go back to their pools before their placeholders are disposed of.
    ReleaseAllPanels();
    GraphicsListWidget::Clear();
    moreRow_.clear();
    loadingRow_.clear();
    positionIndex_.clear();
    // The records stay until the base has cleared its rows, because placeholders refer to them up
    // to then. Those still alive are detached first.
    for (Record* record : records_) {
        if (record->placeholder)
            record->placeholder->SetRecord(nullptr);
        delete record;
    }
    records_.clear();
    keyIndex_.clear();
}

void GraphicsListPagedWidget::PostDeferredUpdate()
{
    // Priority -2 lies below Qt::LowEventPriority, so events already queued at normal or low
    // priority are handled before loading resumes.
    QCoreApplication::postEvent(this, new QEvent(DeferredUpdateEventType()), -2);
}

bool GraphicsListPagedWidget::event(QEvent* event)
{
    if (event->type() == DeferredUpdateEventType()) {
        if (loader_)
            loader_->OnResume();
        // Several scroll steps can each have posted an update. Removing the rest after the resume,
        // including any posted during it, makes them count as one.
        QCoreApplication::removePostedEvents(this, DeferredUpdateEventType());
        return true;
    }
    return GraphicsListWidget::event(event);
}

QVariant GraphicsListPagedWidget::itemChange(GraphicsItemChange change, const QVariant& value)
{
    const QVariant result = GraphicsListWidget::itemChange(change, value);
    // Moving the list or showing it can expose rows without any change of the scroll offset.
    if (change == ItemPositionHasChanged || (change == ItemVisibleHasChanged && value.toBool()))
        MaterializeVisible();
    return result;
}

GraphicsAdvButtonPrimitive* GraphicsListPagedWidget::MakeBusyRow()
{
    GraphicsAdvButtonPrimitive* row = new GraphicsAdvButtonPrimitive(nullptr, Qt::Horizontal);
    // Expanding fillers on both sides keep the animation in the middle.
    row->AddItem(new GraphicsPlaceHolderPrimitive, GraphicsPanelPrimitive::StretchExpanding);
    GraphicsAnimationPrimitive* busy = new GraphicsAnimationPrimitive;
    busy->SetStyleName(QStringLiteral("Loading"));
    row->AddItem(busy, GraphicsPanelPrimitive::StretchMinimal);
    row->AddItem(new GraphicsPlaceHolderPrimitive, GraphicsPanelPrimitive::StretchExpanding);
    return row;
}

void GraphicsListPagedWidget::EventBulkModeChanging(bool new_bulk_mode_state)
{
    // Acts only when bulk mode is being switched on, and keeps to one busy row at a time.
    if (!new_bulk_mode_state || loadingRow_)
        return;
    GraphicsAdvButtonPrimitive* row = MakeBusyRow();
    loadingRow_ = row;
    AddItem(row, 0);
    RemoveMoreItemButton();
    ForceLayout(false);
}

void GraphicsListPagedWidget::OnPaused()
{
    // A pause swaps the busy row for the "more" row, so the two do not stand together at the end.
    RemoveLoaderItemButton();
    if (!moreRow_) {
        GraphicsAdvButtonPrimitive* row = MakeBusyRow();
        // Qt runs slots in the order of connection, so for direct connections the loader resumes
        // before OnMoreItems hides the row.
        if (loader_)
            connect(row, SIGNAL(SignalClicked()), loader_.data(), SLOT(OnResume()));
        connect(row, SIGNAL(SignalClicked()), this, SLOT(OnMoreItems()));
        row->SetStyleName(QStringLiteral("OrganizationListWidget-moreButton"));
        moreRow_ = row;
        AddItem(row, 0);
    }
    SetBulkMode(false);
}

void GraphicsListPagedWidget::OnMoreItems()
{
    // The row is only hidden, as its own click signal is still being delivered;
    // RemoveMoreItemButton disposes of it later. Being hidden also keeps OnOffsetChanged from
    // asking for another resume.
    if (moreRow_)
        moreRow_->hide();
}

void GraphicsListPagedWidget::DisposeRow(QPointer<QGraphicsWidget>& row, bool materialize)
{
    QGraphicsWidget* widget = row.data();
    // The member behind this reference is cleared before the removal, so code that runs during it
    // no longer sees the row as present.
    row.clear();
    RemoveItem(widget);
    System::DeleteGraphicsItem(widget, false);
    ForceLayout(materialize);
    if (materialize)
        MaterializeVisible();
}

void GraphicsListPagedWidget::RemoveMoreItemButton()
{
    if (moreRow_)
        DisposeRow(moreRow_, false);
}

void GraphicsListPagedWidget::RemoveLoaderItemButton()
{
    if (loadingRow_)
        DisposeRow(loadingRow_, true);
}

void GraphicsListPagedWidget::OnOffsetChanged()
{
    // Loading resumes by itself once the top of the "more" row reaches the lower edge of the view:
    // with a height of 600, a row at 580 posts the update and one at 640 does not.
    if (QGraphicsWidget* more = moreRow_.data()) {
        if (more->isVisible() && more->parentItem() && mapFromItem(more, QPointF(0, 0)).y() <= size().height())
            PostDeferredUpdate();
    }
    const int offset = int(Offset());
    // From 100 to 140 the direction becomes 2, from 140 to 90 it becomes 1; an unchanged offset
    // keeps the old one. It must be settled before MaterializeVisible, which chooses donors by it.
    if (offset > referenceOffset_)
        scrollDirection_ = 2;
    else if (offset < referenceOffset_)
        scrollDirection_ = 1;
    referenceOffset_ = offset;
    MaterializeVisible();
}

void GraphicsListPagedWidget::UpdateGroupPositions(const QList<QGraphicsWidget*>& rows)
{
    for (int i = 0; i < rows.size(); ++i) {
        QGraphicsTarnWidget* row = qobject_cast<QGraphicsTarnWidget*>(rows.at(i));
        // Three rows get 1, 0 and 2; a single row gets 3.
        if (row)
            row->SetBackgroundMode((i == 0 ? 0x1 : 0) | (i + 1 == rows.size() ? 0x2 : 0));
    }
}

void GraphicsListPagedWidget::AfterLayout()
{
    // The bit is added to the current mode, so a row that is also the first keeps that mark. Null
    // rows fail the cast and are passed over.
    auto addLast = [](QGraphicsWidget* row) {
        if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(row))
            tarn->SetBackgroundMode(tarn->BackgroundMode() | 0x2);
    };
    addLast(moreRow_.data());
    addLast(loadingRow_.data());
    if (Count() > 0)
        addLast(ItemAt(Count() - 1));
}

// Empty hook for derived lists, called once for a panel fresh from the factory and not when a
// panel moves between rows.
void GraphicsListPagedWidget::EventCreateSharedItem(IGraphicsActiveObject*, System::ActiveObjectType) {}

// Empty hook called at the end of each attachment, after the panel has its object and geometry,
// for new and reused panels alike.
void GraphicsListPagedWidget::EventAssignSharedItem(IGraphicsActiveObject*, System::IActiveObjectPtr) {}

// ------------------------------------------------------- materialisation

void GraphicsListPagedWidget::BuildPositionIndex()
{
    positionIndex_.clear();
    positionIndex_.reserve(records_.size());
    positionSorted_ = true;
    for (int i = 0; i < records_.size(); ++i) {
        const PrototypeWidget* placeholder = records_.at(i)->placeholder;
        // Plain rows are left out, so a position in this index is not a row number; that is why
        // each pair carries its row.
        if (!placeholder)
            continue;
        const QRectF g = placeholder->geometry();
        const int bottom = g.isEmpty() ? kNoGeometryBottom : int(g.y() + g.height());
        // Bottoms can fall, for instance when a row without geometry stands before one that is
        // already placed. Binary search would then be wrong, and MaterializeVisible scans instead.
        if (!positionIndex_.empty() && bottom < positionIndex_.back().first)
            positionSorted_ = false;
        positionIndex_.emplace_back(bottom, i);
    }
}

bool GraphicsListPagedWidget::Overlaps(const PrototypeWidget* placeholder, int top, int bottom) const
{
    const QRectF g = placeholder->geometry();
    // Both edges count, so a row that merely touches the view overlaps it.
    return g.y() + g.height() >= top && g.y() <= bottom;
}

void GraphicsListPagedWidget::MaterializeVisible()
{
    // Without object rows there is nothing to do. The flag stops a second pass from starting while
    // Attach is changing sizes.
    if (keyIndex_.empty() || materializing_)
        return;
    const int top = int(Offset());
    const int bottom = top + int(size().height());
    if (positionIndex_.empty())
        BuildPositionIndex();
    // Finds the first pair, starting at from, whose bottom lies at or below the edge, or the index
    // size if there is none.
    auto atLeast = [this](size_t from, int edge) -> size_t {
        if (positionSorted_)
            return size_t(std::lower_bound(positionIndex_.begin() + from, positionIndex_.end(), edge,
                                           [](const std::pair<int, int>& p, int e) { return p.first < e; })
                          - positionIndex_.begin());
        size_t i = from;
        while (i < positionIndex_.size() && positionIndex_[i].first < edge)
            ++i;
        return i;
    };
    const size_t firstPair = atLeast(0, top);
    if (firstPair >= positionIndex_.size())
        return;
    const int first = positionIndex_[firstPair].second;
    // For rows 40 high, offset 100 and height 200, the first bottom of at least 100 is 120 (row 2)
    // and the first of at least 300 is 320 (row 7), so last is 8 and rows 2 to 7 are visited.
    const size_t lastPair = atLeast(firstPair, bottom);
    const int last = lastPair < positionIndex_.size() ? std::min(positionIndex_[lastPair].second + 1, int(records_.size()))
                                                      : int(records_.size());
    // The range is held in row numbers, because attaching a panel can resize placeholders and so
    // drop the position index during the loop.
    for (int i = first; i < last && i < records_.size(); ++i) {
        Record* record = records_.at(i);
        if (record->panel || !record->placeholder)
            continue;
        if (!Overlaps(record->placeholder, top, bottom))
            break;
        Materialize(record);
    }
}

int GraphicsListPagedWidget::RowIndexOf(const Record* record) const
{
    auto it = keyIndex_.find(record->key);
    return it == keyIndex_.end() ? -1 : it->second;
}

// Looks for a panel of the same class and object type on one side of the view and takes the one
// farthest from it. With rows 3 to 9 above the view, a search from the top yields row 3. Rows that
// touch the view are no donors, which matches Overlaps.
GraphicsListPagedWidget::Record* GraphicsListPagedWidget::FindDonor(const Record* record, bool fromTop, int top,
                                                                   int bottom) const
{
    const int type = record->object ? record->object->Type() : INT_MIN;
    Record* best = nullptr;
    int bestIndex = 0;
    for (Record* donor : attached_) {
        if (donor == record || !donor->placeholder || !donor->panel || donor->classId != record->classId)
            continue;
        if (!donor->object || donor->object->Type() != type)
            continue;
        const QRectF g = donor->placeholder->geometry();
        // Above the view when searching from the top; below it (or not yet
        // placed) when searching from the bottom.
        const bool above = g.y() + g.height() < top;
        const bool below = g.y() > bottom;
        if (fromTop ? !above : !below)
            continue;
        const int index = RowIndexOf(donor);
        // The row numbers decide, so the order in which attached_ is walked does not matter.
        if (!best || (fromTop ? index < bestIndex : index > bestIndex)) {
            best = donor;
            bestIndex = index;
        }
    }
    return best;
}

// Gives the record a panel, reused if possible and otherwise new. Records without a placeholder or
// not in keyIndex_, such as plain rows, are refused. If the factory returns nothing, the row stays
// empty and a later pass tries again.
void GraphicsListPagedWidget::Materialize(Record* record)
{
    if (!record || record->panel || !record->placeholder || keyIndex_.find(record->key) == keyIndex_.end())
        return;
    if (scrollDirection_ != 1 && scrollDirection_ != 2)
        return;
    const int top = int(Offset());
    const int bottom = top + int(size().height());
    // Scrolling down leaves rows behind above the view, so their panels are taken first; the other
    // side is tried only if that fails.
    const bool topFirst = scrollDirection_ == 2;
    Record* donor = FindDonor(record, topFirst, top, bottom);
    if (!donor)
        donor = FindDonor(record, !topFirst, top, bottom);
    IGraphicsActiveObject* panel = nullptr;
    if (donor) {
        panel = donor->panel;
        QGraphicsWidget* widget = panel->GetWidget();
        // The focus belongs to the donor's row, not to the panel that moves away, so the donor's
        // placeholder takes it. This must happen before the panel changes hands.
        if (widget && widget->hasFocus())
            donor->placeholder->setFocus(PanelMoveFocusReason);
        donor->panel = nullptr;
        attached_.remove(donor);
    } else {
        panel = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(record->classId, record->object, false);
        if (!panel)
            return;
        // metaObject() is virtual, so a derived list with its own Q_OBJECT supplies its own class
        // name as the style. Reused panels got theirs when they were created.
        if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(panel->GetWidget()))
            tarn->SetStyleName(QString::fromLatin1(metaObject()->className()));
        // Counts panels in existence, so a panel that changes rows leaves the number as it is.
        ++attachedPanels_;
        EventCreateSharedItem(panel, record->object->Type());
    }
    Attach(record, panel);
}

void GraphicsListPagedWidget::Attach(Record* record, IGraphicsActiveObject* panel)
{
    GraphicsPanelPrimitive* items = ItemPanel();
    // The option is remembered and later restored to this value, so a panel that had it off does
    // not end up with it on.
    const bool receiver = items && items->TestOptionFlag(OptionRelayoutReceiver);
    if (items)
        items->SetOptionFlag(OptionRelayoutReceiver, false);
    materializing_ = true;
    // Set before the size limits below: they can resize the placeholder, and GeometryChanged then
    // fits record->panel to it.
    record->panel = panel;
    attached_.insert(record);
    panel->SetActiveObject(record->object);
    PrototypeWidget* placeholder = record->placeholder;
    if (QGraphicsWidget* widget = panel->GetWidget()) {
        // A placeholder that kept the focus while it had no panel passes it on now.
        if (placeholder->hasFocus())
            widget->setFocus(Qt::MouseFocusReason);
        widget->setParentItem(placeholder);
        widget->show();
        // The placeholder takes over the panel's limits, so the layout treats the row as it would
        // the panel itself.
        placeholder->setMinimumSize(widget->minimumSize());
        placeholder->setMaximumSize(widget->maximumSize());
        // Needed even so: if the limits did not change the placeholder's size, GeometryChanged has
        // not run, and a reused panel still has the size of its old row.
        widget->setGeometry(0, 0, placeholder->size().width(), placeholder->size().height());
        if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(widget))
            tarn->SetBackgroundMode(placeholder->BackgroundMode());
    }
    EventAssignSharedItem(panel, record->object);
    materializing_ = false;
    if (items)
        items->SetOptionFlag(OptionRelayoutReceiver, receiver);
}

// ------------------------------------------------------------ object list

GraphicsObjectListPagedWidget::GraphicsObjectListPagedWidget(QGraphicsItem* parent) : GraphicsListPagedWidget(parent)
{
    ApplyTheme(this, false);
}

void GraphicsObjectListPagedWidget::SetLoader(System::ASyncActiveObjectLoader* loader)
{
    // Compared before the base call, which replaces loader_ and would make the two equal.
    const bool changed = loader != loader_.data();
    GraphicsListPagedWidget::SetLoader(loader);
    if (!changed || !loader)
        return;
    // Qt::UniqueConnection keeps a loader that is set again after another one from delivering each
    // object twice.
    connect(loader, &System::ASyncActiveObjectLoader::SignalNewObject, this,
            &GraphicsObjectListPagedWidget::OnNewObject, Qt::UniqueConnection);
    connect(loader, &System::ASyncActiveObjectLoader::SignalEOL, this, &GraphicsObjectListPagedWidget::OnEOL,
            Qt::UniqueConnection);
}

void GraphicsObjectListPagedWidget::OnNewObject(System::IActiveObjectPtr object)
{
    if (!object)
        return;
    CountReceived();
    // Switched on before the object is added, so that EventBulkModeChanging can put up the busy
    // row.
    SetBulkMode(true);
    AddObject(PanelFamily::ListPanel(), object);
    // With a page of 20, layout waits until the bulk count reaches 20. Objects are appended behind
    // the busy row, so it is moved back to the end first.
    if (BulkAddedCount() >= PageItemCount()) {
        if (QGraphicsWidget* loading = LoadingRow())
            MoveItemToEnd(loading);
        ForceLayout(true);
    }
    RemoveMoreItemButton();
}

void GraphicsObjectListPagedWidget::OnEOL()
{
    // Neither extra row is needed after the last object. The busy row goes last, because its
    // removal lays the list out and attaches panels to the rows then in view.
    SetBulkMode(false);
    RemoveMoreItemButton();
    RemoveLoaderItemButton();
}

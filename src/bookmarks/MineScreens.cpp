/*
 * Shows the objects of one type in a scrolling list and lets the user pick some for removal. Fill
 * takes the objects from the type's factory and gives them to the loader, whose worker reads them
 * and posts them back in batches; the list appends them as items. Rows exist just for a window of
 * items around the view, and enlarged panel margins stand for the others. One screen shows the
 * list and opens the other, which deletes the chosen objects and goes back. Two mutexes guard what
 * the loader shares with its worker.
 */
#include "bookmarks/MineScreens.h"

#include "bookmarks/BookmarkPanels.h"
#include "System/ActiveObjectFactory.h"
#include "System/GraphicsItems.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QCoreApplication>
#include <QGraphicsScene>

#include <algorithm>

namespace Mine {

// ---------------------------------------------------------------------------
// The loader

ASyncMineItemsList::~ASyncMineItemsList()
{
    // The pass calls this class's overrides and uses its vectors and mutexes, which are destroyed
    // as soon as this body ends, so it has to be over by then.
    StopAndWait();
}

void ASyncMineItemsList::AddObjects(const QList<System::IActiveObjectPtr>& objects)
{
    int first = 0;
    {
        std::lock_guard<std::mutex> lock(objectsLock_);
        // Request keys are positions in objects_. A second call without a Cancel in between
        // therefore continues after the objects already there.
        first = int(objects_.size());
        objects_.insert(objects_.end(), objects.begin(), objects.end());
    }
    // The objects go to the pass in runs: the first alone, so that the
    // first row comes at once, then many at a time.
    const int run = 64;
    QList<Request> requests;
    for (int i = 0; i < objects.size();) {
        // For 130 objects the runs hold 1, 64, 64 and 1 objects and start at offsets 0, 1, 65 and
        // 129. Each request carries its run length as the value and the type of its first object.
        const int count = i == 0 ? 1 : std::min(run, objects.size() - i);
        requests.append(Request(objects.at(i) ? objects.at(i)->Type() : 0, first + i, boost::any(count)));
        i += count;
    }
    // Raised before the requests are added, so a count reported by the pass already includes these
    // objects. The end of list follows even when there are none.
    objectTotal_.fetch_add(objects.size());
    AddRequests(requests);
    AddEndOfList();
}

void ASyncMineItemsList::ProcessRequest(const Request& request)
{
    // Splits a run into single requests for the base, whose keys GetObject then looks up. A
    // request without an int value counts as one object. The qualified call matters: a plain one
    // would come back here.
    const int* count = boost::any_cast<int>(&request.value);
    for (int i = 0, n = count ? *count : 1; i < n; ++i)
        System::ASyncActiveObjectLoader::ProcessRequest(Request(request.classId, request.key + i));
}

// Listeners get the number of objects in place of the number of runs: 130 for the 130 objects that
// went out as four runs.
void ASyncMineItemsList::NotifyTotalCount(int total)
{
    // The base counts requests; a cancel empties the count.
    System::ASyncActiveObjectLoader::NotifyTotalCount(total == 0 ? 0 : objectTotal_.load());
}

void ASyncMineItemsList::Cancel()
{
    objectTotal_.store(0);
    System::ASyncActiveObjectLoader::Cancel();
    {
        std::lock_guard<std::mutex> lock(objectsLock_);
        // With the vector empty, the next AddObjects starts at key 0 again, and a leftover key
        // finds nothing in GetObject.
        objects_.clear();
    }
    // The pass has ended: what it found is not delivered. A call already
    // posted stays and finds nothing (or the next fill's first objects).
    std::lock_guard<std::mutex> lock(readyLock_);
    // deliveryPosted_ keeps its value. If a call is still queued, new objects travel with it;
    // clearing the flag here would post a second one.
    ready_.clear();
}

void ASyncMineItemsList::NotifyNewObject(const System::IActiveObjectPtr& object)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(readyLock_);
        ready_.push_back(object);
        // The flag is tested and set under the lock that guards the push, so at most one delivery
        // is queued and an object pushed meanwhile is picked up by it.
        post = !deliveryPosted_;
        deliveryPosted_ = true;
    }
    // Posted before the pass posts its end of list, so every object arrives
    // before it.
    if (post)
        QMetaObject::invokeMethod(this, "OnDeliver", Qt::QueuedConnection);
}

void ASyncMineItemsList::OnDeliver()
{
    std::vector<System::IActiveObjectPtr> batch;
    {
        std::lock_guard<std::mutex> lock(readyLock_);
        // Swapping takes the whole batch, and the lock is released before the signals go out. A
        // receiver may call Cancel, which takes the same non-recursive mutex and would otherwise
        // deadlock.
        batch.swap(ready_);
        deliveryPosted_ = false;
    }
    // A receiver that cancels the loader stops the rest of the batch, as it
    // would drop the rest of the posted objects.
    const int generation = CancelGeneration();
    for (const System::IActiveObjectPtr& object : batch) {
        if (CancelGeneration() != generation)
            break;
        Q_EMIT SignalNewObject(object);
    }
}

System::IActiveObjectPtr ASyncMineItemsList::GetObject(const Request& request)
{
    System::IActiveObjectPtr object;
    {
        std::lock_guard<std::mutex> lock(objectsLock_);
        // The sign is tested before the cast, since a negative key would turn into a huge index.
        // An out-of-range key, as after a Cancel, gives null.
        if (request.key >= 0 && size_t(request.key) < objects_.size())
            object = objects_[size_t(request.key)];
    }
    // The name is read here, on the worker, before the list shows the row.
    if (object)
        (void)object->Caption();
    // The caption was read outside the lock, so a slow read does not hold up AddObjects or Cancel
    // on the other thread.
    return object;
}

// ---------------------------------------------------------------------------
// The list widget

namespace MineScreens_cpp {

// Rows are made half a view beyond the view on either side, at least this
// far, also while the list has no size yet.
const qreal kMinimumReach = 160;

// A view of 1000 gives 500, while views of 200 and 0 both give the minimum of 160. The two terms
// meet at a view of 320.
qreal Reach(qreal view)
{
    return std::max(view / 2, kMinimumReach);
}

} // namespace MineScreens_cpp

MineGraphicsWidget::MineGraphicsWidget(bool removalMode)
    : GraphicsListWidget(nullptr, Qt::Vertical, 0)
    , removalMode_(removalMode)
    , margins_(GraphicsListWidget::Margins())
{
    // Qt has to know the pointer type by name before it can carry it as an argument of a queued
    // signal.
    System::RegisterActiveObjectMetaType();
    connect(&loader_, SIGNAL(SignalNewObject(System::IActiveObjectPtr)), this,
            SLOT(OnNewObject(System::IActiveObjectPtr)));
    connect(&loader_, SIGNAL(SignalEOL()), this, SLOT(OnEOL()));
    // Scrolling moves the window of rows. The sync is posted, so a burst of offset changes costs
    // one pass.
    connect(this, &GraphicsScrollArea::offsetChanged, this, [this] { PostSync(); });
    SetStyleName(QStringLiteral("MineGraphicsWidget"));
}

MineGraphicsWidget::~MineGraphicsWidget()
{
    // The list's own teardown may still move the content: no row sync then.
    disconnect(this, &GraphicsScrollArea::offsetChanged, this, nullptr);
    loader_.Cancel();
}

// Goes further than Clear: it also stops the loader, first of all so that no late object lands in
// the emptied list, and forgets the selection.
void MineGraphicsWidget::Empty()
{
    loader_.Cancel();
    Clear();
    itemClass_ = -2;
    selection_.clear();
}

void MineGraphicsWidget::Clear()
{
    GraphicsListWidget::Clear();
    items_.clear();
    // heights_ runs parallel to items_, with -1 for an item not measured yet. A negative estimate_
    // likewise means that no row has been measured.
    heights_.clear();
    first_ = 0;
    estimate_ = -1;
    measuredSum_ = 0;
    measuredCount_ = 0;
    ApplyExtents();
}

int MineGraphicsWidget::Fill(const System::PropertyList& context)
{
    Empty();
    // The list has already been emptied, so an incomplete context leaves it blank and returns 0.
    // Removal mode shows no empty text and does not ask for one.
    if (!context.Has<int>("subsection_obj_type_id") || (!removalMode_ && !context.Has<QString>("empty_text")))
        return 0;
    itemClass_ = context.Get<int>("subsection_obj_type_id");
    QList<System::IActiveObjectPtr> objects;
    if (System::IActiveObjectFactoryPtr factory = System::GetActiveObjectFactory(itemClass_)) {
        objects = factory->AllObjects(-1);
        loader_.AddObjects(objects);
    }
    if (!removalMode_ && objects.isEmpty()) {
        auto* text = new GraphicsTextPrimitive(context.Get<QString>("empty_text"),
                                               Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap);
        text->setFlag(QGraphicsItem::ItemIsFocusable, true);
        text->SetStyleName(QStringLiteral("MineGraphicsWidget_empty_text"));
        // This row has no entry in items_. SyncRows and AfterLayout return early while items_ is
        // empty, which keeps them from treating it as an object's row.
        AddItem(text);
    }
    // The number of objects handed to the loader, known before any row arrives. MineItemsFrame
    // uses it to decide whether to offer removal.
    return objects.size();
}

QGraphicsWidget* MineGraphicsWidget::MakeRow(const System::IActiveObjectPtr& object)
{
    IGraphicsActiveObject* panel = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(
        removalMode_ ? DeleteButtonClassId() : EditButtonClassId(), object, false);
    QGraphicsWidget* widget = panel ? panel->GetWidget() : nullptr;
    if (!widget) {
        // An item without a panel keeps its place in the list with an
        // empty row that is never shown.
        widget = new QGraphicsWidget;
        widget->setVisible(false);
        return widget;
    }
    if (removalMode_) {
        if (auto* button = dynamic_cast<MineDeleteButton*>(panel)) {
            auto it = selection_.find(object->Id());
            // Rows are dropped and remade while scrolling, so the check state comes from
            // selection_. It is set in both directions, because a reused panel could still be
            // checked.
            button->SetChecked(it != selection_.end() && it->second);
            // A panel that comes back from its factory may still have this connection. A second
            // one would flip the selection twice for one press.
            connect(button, SIGNAL(SignalObjectButtonClicked(System::ActiveObjectId)), this,
                    SLOT(OnSignalItemClicked(System::ActiveObjectId)), Qt::UniqueConnection);
        }
    }
    return widget;
}

// Takes a row position, not an item index. Whoever drops row 0 must also advance first_, or the
// remaining rows would be matched to the wrong items. The item's measured height stays in
// heights_.
void MineGraphicsWidget::DropRow(int row)
{
    QGraphicsWidget* widget = ItemAt(row);
    if (!widget)
        return;
    // The list hands a focus on this row to its neighbour.
    RemoveItemAt(row);
    if (IGraphicsActiveObject* panel = dynamic_cast<IGraphicsActiveObject*>(widget))
        IGraphicsActiveObject::ReleaseToFactory(panel, false);
    else
        System::DeleteGraphicsItem(widget, false);
}

QGraphicsWidget* MineGraphicsWidget::RowOfItem(int index) const
{
    // With first_ 10 and five rows, items 10 to 14 have rows: item 12 is row 2 and item 15 gives
    // null. The test for empty items keeps the empty text from being answered as item 0.
    if (items_.empty() || index < first_ || index >= first_ + Count())
        return nullptr;
    return ItemAt(index - first_);
}

void MineGraphicsWidget::Measure(int index, qreal height)
{
    qreal& known = heights_[size_t(index)];
    // An earlier height leaves the sum first, so an item counts once in the average. Heights 40
    // and 60 give an estimate of 50; if the 40 becomes 50, the sum is 110 and the estimate 55.
    if (known >= 0) {
        measuredSum_ -= known;
        --measuredCount_;
    }
    known = height;
    measuredSum_ += height;
    ++measuredCount_;
    estimate_ = measuredSum_ / measuredCount_;
}

// Gives a height before any layout has sized the row. AfterLayout later replaces it with the real
// one if they differ. The width is at least 1 while the list has no size.
qreal MineGraphicsWidget::MeasureNow(QGraphicsWidget* row)
{
    // As the layout sizes a row across the list.
    const int across = std::max(1, int(size().width()) - margins_.left() - margins_.right());
    if (auto* tarn = qobject_cast<QGraphicsTarnWidget*>(row))
        return tarn->SizeForWidth(across).height();
    return row->effectiveSizeHint(Qt::PreferredSize, QSizeF(across, -1)).height();
}

void MineGraphicsWidget::OnNewObject(System::IActiveObjectPtr object)
{
    if (!object)
        return;
    items_.push_back(object);
    heights_.push_back(-1);
    const int index = int(items_.size()) - 1;
    // While the rows reach no further than the view and half a view after it,
    // the new item gets its row at once; the others wait for the next sync.
    if (first_ + Count() == index) {
        // Becomes the position where the new row would start: the top margin, the space of the
        // items without rows before it, and the rows made so far.
        qreal end = margins_.top() + head_;
        for (int i = first_; i < index; ++i)
            end += Extent(i) + Spacing();
        const qreal view = size().height();
        // With a view of 400 at offset 0 the limit is 600. Rows 50 high without margin or spacing
        // start at 0, 50 and so on up to 550, so twelve are made here.
        if (Count() == 0 || end < Offset() + view + MineScreens_cpp::Reach(view)) {
            if (Count() == 0)
                first_ = index;
            QGraphicsWidget* row = MakeRow(object);
            AddItem(row);
            // The first visible row supplies the estimate at once, so the items after it already
            // have a plausible extent.
            if (estimate_ < 0 && row->isVisible())
                Measure(index, MeasureNow(row));
        }
    }
    // Also needed when no row was made, because the trailing margin has to grow by the new item.
    PostSync();
}

void MineGraphicsWidget::OnEOL()
{
    SyncRows();
}

void MineGraphicsWidget::PostSync()
{
    // Requests made before the posted call runs merge into that one call. Posting also keeps rows
    // from being added or dropped in the middle of a layout or scroll.
    if (syncPosted_)
        return;
    syncPosted_ = true;
    QMetaObject::invokeMethod(this, "OnSyncPosted", Qt::QueuedConnection);
}

void MineGraphicsWidget::OnSyncPosted()
{
    // Cleared before the sync, so that a scroll or height change caused by the sync itself can
    // post another one.
    syncPosted_ = false;
    SyncRows();
}

// Makes the rows match the window of items [a, b) around the view. It finds a and b from the item
// extents, drops rows outside, adds the missing ones at both ends, rescues the focus and finally
// lets the margins take up the difference.
void MineGraphicsWidget::SyncRows()
{
    const int n = int(items_.size());
    if (n == 0)
        return;
    if (estimate_ < 0) {
        // One row is measured first: it stands for the rows not made yet.
        if (Count() == 0) {
            first_ = 0;
            AddItem(MakeRow(items_.at(size_t(0))));
        }
        if (ItemAt(0)->isVisible())
            Measure(first_, MeasureNow(ItemAt(0)));
    }
    // The items whose rows lie in the view or within a page of it.
    const qreal spacing = Spacing();
    const qreal view = size().height();
    const qreal reach = MineScreens_cpp::Reach(view);
    // With a view of 400 at offset 1000 the range is 800 to 1600. Items 50 high without margin or
    // spacing give a = 16, the first to end beyond 800, and b = 32, the first to start at 1600 or
    // later.
    const qreal from = Offset() - reach;
    const qreal to = Offset() + view + reach;
    int a = -1;
    int b = n;
    qreal pos = margins_.top();
    for (int i = 0; i < n; ++i) {
        const qreal extent = Extent(i);
        if (a < 0 && pos + extent > from)
            a = i;
        if (pos >= to) {
            b = i;
            break;
        }
        pos += extent + spacing;
    }
    // An offset beyond the end, as after the content shrank, falls back to the last item. The next
    // line keeps the window at one item or more.
    if (a < 0)
        a = n - 1;
    b = std::max(b, a + 1);

    QGraphicsScene* scene = this->scene();
    QGraphicsItem* focus = scene ? scene->focusItem() : nullptr;
    // Noted before any row goes, since dropping the focused row moves or loses the focus.
    const bool focusInside = focus && ItemPanel()->isAncestorOf(focus);
    const int end = first_ + Count();
    // When old and new windows do not overlap, all rows go and first_ jumps. Otherwise the ends
    // are trimmed: rows for 10 to 29 with a window of 16 to 31 lose six at the front and gain two
    // at the back.
    if (b <= first_ || a >= end) {
        while (Count() > 0)
            DropRow(Count() - 1);
        first_ = a;
    } else {
        // first_ advances with each dropped row, which keeps row 0 matched to item first_
        // throughout.
        for (; first_ < a; ++first_)
            DropRow(0);
        for (int e = end; e > b; --e)
            DropRow(Count() - 1);
    }
    while (first_ > a) {
        --first_;
        InsertItem(0, MakeRow(items_.at(size_t(first_))));
    }
    for (int i = first_ + Count(); i < b; ++i)
        AddItem(MakeRow(items_.at(size_t(i))));
    // A focus that left with its rows goes to the first row in view.
    if (focusInside && scene && !(scene->focusItem() && ItemPanel()->isAncestorOf(scene->focusItem()))) {
        int row = 0;
        qreal top = margins_.top() + [&] {
            qreal h = 0;
            for (int i = 0; i < first_; ++i)
                h += Extent(i) + spacing;
            return h;
        }();
        // Steps past the rows that end at or above the offset, stopping at the last row at the
        // latest.
        for (; row + 1 < Count() && top + Extent(first_ + row) <= Offset(); ++row)
            top += Extent(first_ + row) + spacing;
        if (QGraphicsWidget* target = ItemAt(row))
            target->setFocus(Qt::OtherFocusReason);
    }
    ApplyExtents();
}

// Makes the content as long as if each item had a row. For 100 items of 50 without spacing and
// rows for 16 to 31, the margins grow by 800 above and 3400 below; with 800 of rows that makes
// 5000.
void MineGraphicsWidget::ApplyExtents()
{
    const qreal spacing = Spacing();
    qreal head = 0;
    qreal tail = 0;
    if (!items_.empty()) {
        for (int i = 0; i < first_; ++i)
            head += Extent(i) + spacing;
        for (int i = first_ + Count(); i < ItemCount(); ++i)
            tail += spacing + Extent(i);
    }
    head_ = head;
    QMargins m = margins_;
    m.setTop(m.top() + qRound(head));
    m.setBottom(m.bottom() + qRound(tail));
    GraphicsPanelPrimitive* panel = ItemPanel();
    // Unchanged margins cause no new layout. This lets the cycle of layout, AfterLayout and posted
    // sync come to rest.
    if (!panel || panel->Margins() == m)
        return;
    panel->SetMargins(m);
    // Every row moves with the leading margin; none changes its size.
    if (Count() > 0)
        MarkDirty(ItemAt(0));
    else
        RelayoutAll();
}

void MineGraphicsWidget::SetMargins(const QMargins& margins)
{
    // margins_ holds the margins as the caller gave them. The base call sets these bare values,
    // and ApplyExtents then adds the space of the items without rows again.
    margins_ = margins;
    GraphicsListWidget::SetMargins(margins);
    ApplyExtents();
}

void MineGraphicsWidget::AfterLayout()
{
    if (items_.empty())
        return;
    bool changed = false;
    for (int row = 0; row < Count(); ++row) {
        QGraphicsWidget* widget = ItemAt(row);
        if (!widget->isVisible() || widget->parentItem() != ItemPanel())
            continue;
        const qreal height = widget->size().height();
        // An unmeasured item holds -1 and so differs from a real height. Once the heights agree,
        // no further sync is posted from here.
        if (heights_[size_t(first_ + row)] != height) {
            Measure(first_ + row, height);
            changed = true;
        }
    }
    // Rows are not added or dropped inside a layout.
    if (changed)
        PostSync();
}

void MineGraphicsWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    GraphicsListWidget::resizeEvent(event);
    // The height decides how many rows are needed, and the width can change how high they are.
    PostSync();
}

bool MineGraphicsWidget::NextFocus(const Request& request, Result& result)
{
    // The row next to the focused one is made before the list looks for it,
    // so the focus never stops at the last row made.
    if (!items_.empty() && request.current &&
        (request.direction == ICustomFocus::Down || request.direction == ICustomFocus::Up)) {
        int row = -1;
        for (int k = 0; k < Count() && row < 0; ++k)
            if (ItemAt(k) == request.current || ItemAt(k)->isAncestorOf(request.current))
                row = k;
        bool added = false;
        // Down on the last row made, with items still to come, adds the next row; Up on row 0 does
        // the same at the front. If the focus lies in no row, row stays -1 and neither happens.
        if (row >= 0 && request.direction == ICustomFocus::Down && row + 1 == Count() && first_ + Count() < ItemCount()) {
            AddItem(MakeRow(items_.at(size_t(first_ + Count()))));
            added = true;
        } else if (row == 0 && request.direction == ICustomFocus::Up && first_ > 0) {
            --first_;
            InsertItem(0, MakeRow(items_.at(size_t(first_))));
            added = true;
        }
        if (added) {
            // The margin gives up the space of the new row first, then the layout is forced, so
            // the row has its place before the base searches for the next focus.
            ApplyExtents();
            ForceLayout(false);
        }
    }
    return GraphicsListWidget::NextFocus(request, result);
}

void MineGraphicsWidget::OnSignalItemClicked(System::ActiveObjectId id)
{
    if (!removalMode_)
        return;
    // The selection is kept by object id and so outlives the rows. An unknown id counts as
    // unselected and its first press selects it; a second press leaves a false entry, which is why
    // AnySelected tests the value.
    auto it = selection_.find(id);
    if (it != selection_.end())
        it->second = !it->second;
    else
        selection_[id] = true;
    if (auto frame = System::NVComponentBase::Resolve<MineRemoveFrame>()) {
        // Set before the update, because the frame's GetScreenOptions derives an option from the
        // selected state.
        frame->SetSelected(AnySelected());
        frame->UpdateControls();
    }
}

bool MineGraphicsWidget::AnySelected() const
{
    for (const auto& item : selection_)
        if (item.second)
            return true;
    return false;
}

int MineGraphicsWidget::RemoveSelected()
{
    if (!removalMode_)
        return 0;
    System::IActiveObjectFactoryPtr factory = System::GetActiveObjectFactory(itemClass_);
    if (!factory)
        return 0;
    int removed = 0;
    for (const auto& item : selection_) {
        if (!item.second)
            continue;
        // Each object is fetched again by its id. One that is gone or not editable fails the cast
        // below and is neither deleted nor counted.
        System::IActiveObjectPtr object = factory->GetObject(itemClass_, item.first);
        if (auto* editable = dynamic_cast<System::IEditableActiveObject*>(object.get())) {
            editable->Delete();
            ++removed;
        }
    }
    return removed;
}

// ---------------------------------------------------------------------------
// The item list

MineItemsFrame::MineItemsFrame() : System::ScreenFrame("MineItemsFrame")
{
    contextNames_.push_back("mine_context");
}

void MineItemsFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    RegisterInterfaceAndNames<MineItemsFrame>(this, {"mine_items_frame"});
    RegisterNames(this, {"mine_items_frame"});
}

QGraphicsWidget* MineItemsFrame::GetWidget()
{
    // The list is created on demand, as OnHidden throws it away each time the screen is left.
    if (!list_) {
        list_ = new MineGraphicsWidget(false);
        SetWidget(list_.data());
    }
    return list_.data();
}

System::ScreenOptions MineItemsFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[4] = 1;
    return options;
}

void MineItemsFrame::RestoreState(const System::PropertyList& state)
{
    // Merely stored here. OnShowing uses it when it is called without a context.
    pending_ = state;
    GetWidget();
}

bool MineItemsFrame::IsComplete(const System::PropertyList& p)
{
    return p.Has<int>("subsection_obj_type_id") && p.Has<QString>("caption") && p.Has<QString>("remove_caption") &&
           p.Has<QString>("empty_text");
}

void MineItemsFrame::OnShowing(const System::SwitchFrameContextPtr& context)
{
    GetWidget();
    const System::PropertyList& p = context ? context->parameters : pending_;
    // Incomplete parameters leave the earlier context_ and caption in place, and the list is
    // filled from that context again.
    if (IsComplete(p)) {
        context_.reset(new System::PropertyList(p));
        caption_ = p.Get<QString>("caption");
    }
    int count = 0;
    if (context_) {
        // Rebuilt from the start, so the category of an earlier context does not linger.
        contextNames_.clear();
        contextNames_.push_back("mine_context");
        if (context_->Has<std::string>("subsection_context_category"))
            contextNames_.push_back(context_->Get<std::string>("subsection_context_category"));
        count = list_->Fill(*context_);
    }
    // The Remove button exists while there is something to remove. Resetting the holder gives up
    // the registration, and the raw pointer is cleared with it; a button already registered is
    // kept.
    if (count == 0) {
        removeHolder_.reset();
        removeButton_ = nullptr;
    } else if (!removeHolder_) {
        System::ComponentEntry entry;
        entry.id = "mine_remove";
        entry.caption = QCoreApplication::translate("MineItemsFrame", "Remove", "caption");
        entry.shortCaption = QCoreApplication::translate("MineItemsFrame", "REMOVE", "short caption");
        entry.key = "mine_remove";
        entry.contextNames = {"mine_context"};
        removeButton_ = new System::SimpleButton(this, SLOT(OnButtonRemove()), entry);
        removeHolder_ = Register(removeButton_);
    }
}

void MineItemsFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    DisposeWidget();
    list_.clear();
}

void MineItemsFrame::SaveState(System::PropertyList& state)
{
    // Writes nothing unless the four required values are present, so a saved state can pass
    // IsComplete when it is restored. The category is optional.
    if (!context_ || !IsComplete(*context_))
        return;
    state.Set<int>("subsection_obj_type_id", context_->Get<int>("subsection_obj_type_id"));
    state.Set<QString>("caption", context_->Get<QString>("caption"));
    state.Set<QString>("remove_caption", context_->Get<QString>("remove_caption"));
    state.Set<QString>("empty_text", context_->Get<QString>("empty_text"));
    state.Set<int>("offset", list_ ? int(list_->Offset()) : 0);
    if (context_->Has<std::string>("subsection_context_category"))
        state.Set<std::string>("subsection_context_category",
                               context_->Get<std::string>("subsection_context_category"));
}

void MineItemsFrame::OnButtonRemove()
{
    if (!context_ || !context_->Has<int>("subsection_obj_type_id") || !context_->Has<QString>("remove_caption"))
        return;
    // Carries what the removal screen's OnShowing and Fill read, the type and the caption. The
    // empty text is left out, as removal mode does not need it.
    System::PropertyList p;
    p.Set<int>("subsection_obj_type_id", context_->Get<int>("subsection_obj_type_id"));
    p.Set<QString>("remove_caption", context_->Get<QString>("remove_caption"));
    p.Set<int>("offset", list_ ? int(list_->Offset()) : 0);
    auto frame = ResolveScreenFrame<MineRemoveFrame>(std::string());
    auto manager = GetScreenManager();
    if (frame && manager)
        manager->SwitchToFrame(frame, p, 1, QVariant());
}

// ---------------------------------------------------------------------------
// The removal screen

MineRemoveFrame::MineRemoveFrame() : System::ScreenFrame("MineRemoveFrame") {}

void MineRemoveFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    RegisterInterfaceAndNames<MineRemoveFrame>(this, {"out_of_history"});
    RegisterNames(this, {"out_of_history"});
    System::ComponentEntry entry;
    entry.id = "mine_remove_selected";
    entry.caption = QCoreApplication::translate("MineRemoveFrame", "Remove", "caption");
    entry.shortCaption = QCoreApplication::translate("MineRemoveFrame", "REMOVE", "short caption");
    entry.key = "mine_remove_selected";
    entry.contextNames = {GetContextPanelName()};
    // Added once for the life of the screen, unlike the item list's button, which comes and goes
    // with the objects.
    AddComponent(new System::SimpleButton(this, SLOT(OnButtonRemove()), entry));
}

QGraphicsWidget* MineRemoveFrame::GetWidget()
{
    if (!list_) {
        list_ = new MineGraphicsWidget(true);
        SetWidget(list_.data());
    }
    return list_.data();
}

System::ScreenOptions MineRemoveFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[3] = 2;
    options[6] = selected_ ? 1 : 0;
    return options;
}

void MineRemoveFrame::UpdateControls()
{
    if (auto manager = GetScreenManager())
        manager->UpdateStyle(2);
}

void MineRemoveFrame::OnShowing(const System::SwitchFrameContextPtr& context)
{
    GetWidget();
    const System::PropertyList& p = context ? context->parameters : pending_;
    if (p.Has<QString>("remove_caption"))
        caption_ = p.Get<QString>("remove_caption");
    list_->Fill(p);
    // Fill has just emptied the selection, so the flag is reset to agree with it.
    selected_ = false;
}

void MineRemoveFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    if (list_)
        list_->Empty();
}

void MineRemoveFrame::OnButtonRemove()
{
    if (list_)
        list_->RemoveSelected();
    if (auto manager = GetScreenManager())
        manager->ShowPreviousFrame();
}

} // namespace Mine

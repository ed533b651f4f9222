#pragma once
// The list that an asynchronous loader of active objects fills while the
// user already scrolls. Objects arrive one by one; the list shows them page
// by page, with a busy row at its end while objects arrive and a more-items
// row when the loader pauses after a page: scrolling that row into view or
// pressing it lets the loader go on.
//
// Rows are cheap placeholders. A real panel (made by the graphics factories
// for the row's kind and object) is attached to a placeholder only while it
// is near the view; panels of rows that scrolled away move to rows that
// scroll into view, so a list of thousands of objects holds about one
// screen of panels.
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "System/ASyncLoader.h"

#include <QPointer>

#include <unordered_map>
#include <utility>
#include <vector>

class GraphicsAdvButtonPrimitive;

class GraphicsListPagedWidget : public GraphicsListWidget {
    Q_OBJECT
    Q_PROPERTY(int pageItemCount READ PageItemCount WRITE SetPageItemCount)

public:
    struct Record;

    // A row that stands for one object; its panel is attached while it is
    // near the view.
    class PrototypeWidget : public QGraphicsTarnWidget {
    public:
        explicit PrototypeWidget(GraphicsListPagedWidget* owner);
        ~PrototypeWidget() override;
        Record* RowRecord() const { return record_; }
        void SetRecord(Record* record) { record_ = record; }
        // The owning list is going away.
        void Orphan()
        {
            owner_.clear();
            record_ = nullptr;
        }
        // Both size questions attach the panel first and ask it.
        QSizeF SizeForWidth(int width) override;
        QSizeF SizeForHeight(int height) override;
        void SetBackgroundMode(int mode) override;
        void setGeometry(const QRectF& rect) override;

    protected:
        QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
        void focusInEvent(QFocusEvent* event) override;

    private:
        void GeometryChanged();
        QPointer<GraphicsListPagedWidget> owner_;
        Record* record_ = nullptr;
    };

    struct Record {
        int key = 0;
        IGraphicsActiveObject::ClassId classId;
        System::IActiveObjectPtr object;
        IGraphicsActiveObject* panel = nullptr;
        PrototypeWidget* placeholder = nullptr;
    };

    // Focus reason of a placeholder that takes the focus from its panel.
    static const Qt::FocusReason PanelMoveFocusReason = Qt::FocusReason(0xFF);

    explicit GraphicsListPagedWidget(QGraphicsItem* parent);
    ~GraphicsListPagedWidget() override;

    virtual void SetLoader(System::ASyncActiveObjectLoader* loader);
    virtual void AddObject(const IGraphicsActiveObject::ClassId& classId, const System::IActiveObjectPtr& object);
    // The row index, or -1 for a null object.
    virtual int InsertObject(int index, const IGraphicsActiveObject::ClassId& classId,
                             const System::IActiveObjectPtr& object, int flags = 0);
    // Every attached panel goes back to its factory.
    virtual void ReleaseAllPanels();
    // Lets the loader go on (at low priority, once however often posted).
    virtual void PostDeferredUpdate();

    int InsertItem(int index, QGraphicsWidget* row, int flags = 0) override;
    bool RemoveItemAt(int index) override;
    void Clear() override;
    void UpdateGroupPositions(const QList<QGraphicsWidget*>& rows) override;
    void AfterLayout() override;

    int PageItemCount() const { return pageItemCount_; }
    // At least 1.
    void SetPageItemCount(int count);
    System::ASyncActiveObjectLoader* Loader() const { return loader_.data(); }
    int TotalCount() const { return totalCount_; }
    int ObjectsReceived() const { return objectsReceived_; }
    int AttachedPanels() const { return attachedPanels_; }
    int ScrollDirection() const { return scrollDirection_; }
    QGraphicsWidget* MoreItemsRow() const { return moreRow_.data(); }
    QGraphicsWidget* LoadingRow() const { return loadingRow_.data(); }
    const Record* RecordAt(int index) const;
    // Attaches panels to the rows in view.
    void MaterializeVisible();
    void DropPositionIndex() { positionIndex_.clear(); }

    static QEvent::Type DeferredUpdateEventType();

public Q_SLOTS:
    void OnPaused();
    void OnMoreItems();
    void OnOffsetChanged();
    void OnTotalCount(int total_count);
    void EventBulkModeChanging(bool new_bulk_mode_state) override;
    virtual void EventCreateSharedItem(IGraphicsActiveObject* item, System::ActiveObjectType aot);
    virtual void EventAssignSharedItem(IGraphicsActiveObject* item, System::IActiveObjectPtr object);
    void RemoveMoreItemButton();
    void RemoveLoaderItemButton();

protected:
    bool event(QEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    // The busy row: an expanding space, the busy animation, an expanding space.
    GraphicsAdvButtonPrimitive* MakeBusyRow();
    void Materialize(Record* record);
    // Takes the row out, disposes of it and lays out; with materialize the
    // rows in view get their panels after.
    void DisposeRow(QPointer<QGraphicsWidget>& row, bool materialize);
    void CountReceived() { ++objectsReceived_; }

    QPointer<System::ASyncActiveObjectLoader> loader_;

private:
    friend class PrototypeWidget;
    void BuildPositionIndex();
    bool Overlaps(const PrototypeWidget* placeholder, int top, int bottom) const;
    int RowIndexOf(const Record* record) const;
    Record* FindDonor(const Record* record, bool fromTop, int top, int bottom) const;
    void Attach(Record* record, IGraphicsActiveObject* panel);

    int scrollDirection_ = 2;
    int referenceOffset_ = 0;
    QList<Record*> records_;
    std::unordered_map<int, int> keyIndex_;
    std::vector<std::pair<int, int>> positionIndex_;
    bool positionSorted_ = false;
    // Records that hold a panel.
    QSet<Record*> attached_;
    int attachedPanels_ = 0;
    int objectsReceived_ = 0;
    int pageItemCount_ = 20;
    int totalCount_ = 0;
    QPointer<QGraphicsWidget> moreRow_;
    QPointer<QGraphicsWidget> loadingRow_;
    bool materializing_ = false;
};

// The paged list that takes its objects from the loader's signals.
class GraphicsObjectListPagedWidget : public GraphicsListPagedWidget {
    Q_OBJECT
public:
    explicit GraphicsObjectListPagedWidget(QGraphicsItem* parent);
    void SetLoader(System::ASyncActiveObjectLoader* loader) override;

public Q_SLOTS:
    virtual void OnNewObject(System::IActiveObjectPtr object);
    void OnEOL();
};

#pragma once
// The user's item list ("mine_items_frame") and the removal screen, both
// over one list widget in two modes that an asynchronous loader fills. What
// the items are comes with the switch context: their class id, the captions
// and the text shown for an empty list.
//
// The list widget keeps every item but makes rows only for the part of the
// list in view and half a view before and after it; rows that scroll away go
// back to their factory and rows that scroll into view are made from the
// items in list order. The extent of the rows not made stands in the item
// panel's leading and trailing margins, so the list scrolls over its whole
// length.
#include "System/ASyncLoader.h"
#include "System/PropertyList.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <QList>
#include <QPointer>
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <map>
#include <mutex>
#include <vector>

namespace Mine {

class ASyncMineItemsList : public System::ASyncActiveObjectLoader {
    Q_OBJECT
public:
    explicit ASyncMineItemsList(QObject* parent = nullptr) : System::ASyncActiveObjectLoader(parent) {}
    ~ASyncMineItemsList() override;
    // Puts the objects into the results in list order, then the end of the
    // list. The loader keeps the objects; each request names one by its
    // place.
    void AddObjects(const QList<System::IActiveObjectPtr>& objects);
    // Also forgets the objects.
    void Cancel() override;
    // Counted in objects.
    int GetTotalCount() const override { return objectTotal_.load(); }

protected:
    System::IActiveObjectPtr GetObject(const Request& request) override;
    // A request names a run of objects by the place of its first one and
    // their number; each is loaded and handed over as a request of its own.
    void ProcessRequest(const Request& request) override;
    void NotifyTotalCount(int total) override;
    // The objects that the pass finds while the list's thread has not yet
    // taken the earlier ones go over together: one posted call for them
    // all, and SignalNewObject for each in list order.
    void NotifyNewObject(const System::IActiveObjectPtr& object) override;

private Q_SLOTS:
    void OnDeliver();

private:
    std::mutex objectsLock_;
    std::vector<System::IActiveObjectPtr> objects_;
    std::atomic<int> objectTotal_{0};
    std::mutex readyLock_;
    std::vector<System::IActiveObjectPtr> ready_;
    bool deliveryPosted_ = false;
};

class MineGraphicsWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    explicit MineGraphicsWidget(bool removalMode);
    ~MineGraphicsWidget() override;

    // Empties the list and fills it from the context; the number of items.
    int Fill(const System::PropertyList& context);
    // Cancels the loader, clears the rows, forgets the class and selection.
    void Empty();
    // Also forgets the items.
    void Clear() override;
    // Deletes the selected items; the number removed.
    int RemoveSelected();
    bool AnySelected() const;
    ASyncMineItemsList& Loader() { return loader_; }
    bool RemovalMode() const { return removalMode_; }

    // The items delivered so far, in list order; the rows (Count, ItemAt)
    // are made for those from FirstRowItem on.
    int ItemCount() const { return int(items_.size()); }
    System::IActiveObjectPtr ItemObject(int index) const
    {
        return index >= 0 && index < ItemCount() ? items_[size_t(index)] : System::IActiveObjectPtr();
    }
    int FirstRowItem() const { return first_; }
    // The row of an item, null while it is not made.
    QGraphicsWidget* RowOfItem(int index) const;
    // Makes and removes rows so that they cover the view and half a view
    // on either side; also runs after scrolling and resizing.
    void SyncRows();

    const QMargins& Margins() const override { return margins_; }
    void SetMargins(const QMargins& margins) override;
    bool NextFocus(const Request& request, Result& result) override;
    void AfterLayout() override;

public Q_SLOTS:
    void OnSignalItemClicked(System::ActiveObjectId id);
    void OnEOL();
    void OnNewObject(System::IActiveObjectPtr object);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private Q_SLOTS:
    void OnSyncPosted();

private:
    QGraphicsWidget* MakeRow(const System::IActiveObjectPtr& object);
    void DropRow(int row);
    void PostSync();
    // The extent of an item's row: measured, or else the estimate.
    qreal Extent(int index) const { return heights_[size_t(index)] >= 0 ? heights_[size_t(index)] : estimate_; }
    void Measure(int index, qreal height);
    qreal MeasureNow(QGraphicsWidget* row);
    // Puts the extent of the items before and after the rows into the item
    // panel's margins.
    void ApplyExtents();

    bool removalMode_;
    ASyncMineItemsList loader_;
    std::map<int, bool> selection_;
    System::ActiveObjectType itemClass_ = -2;

    std::vector<System::IActiveObjectPtr> items_;
    std::vector<qreal> heights_; // -1 until the row has been laid out once
    int first_ = 0;              // the item of the first row
    qreal estimate_ = -1;        // mean extent of the measured rows
    qreal head_ = 0;             // extent of the items before the rows
    qreal measuredSum_ = 0;
    int measuredCount_ = 0;
    QMargins margins_;           // the theme's own margins of the list
    bool syncPosted_ = false;
};

class MineItemsFrame : public System::ScreenFrame {
    Q_OBJECT
public:
    MineItemsFrame();
    void Initialize() override;
    QString GetCaption() const override { return caption_; }
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;
    MineGraphicsWidget* ListWidget() const { return list_.data(); }
    // The "REMOVE" button while the list has items.
    System::SimpleButton* RemoveButton() const { return removeHolder_ ? removeButton_ : nullptr; }

public Q_SLOTS:
    void OnButtonRemove();

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    static bool IsComplete(const System::PropertyList& p);

    QPointer<MineGraphicsWidget> list_;
    boost::shared_ptr<System::PropertyList> context_;
    System::PropertyList pending_;
    QString caption_;
    System::SimpleButton* removeButton_ = nullptr;
    System::ComponentHolderPtr removeHolder_;
};

class MineRemoveFrame : public System::ScreenFrame {
    Q_OBJECT
public:
    MineRemoveFrame();
    void Initialize() override;
    QString GetCaption() const override { return caption_; }
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;
    void RestoreState(const System::PropertyList& state) override { pending_ = state; GetWidget(); }
    MineGraphicsWidget* ListWidget() const { return list_.data(); }
    void SetSelected(bool selected) { selected_ = selected; }
    bool Selected() const { return selected_; }
    // Asks the screen manager to read the screen options again.
    void UpdateControls();

public Q_SLOTS:
    void OnButtonRemove();

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    QPointer<MineGraphicsWidget> list_;
    System::PropertyList pending_;
    QString caption_;
    bool selected_ = false;
};

} // namespace Mine

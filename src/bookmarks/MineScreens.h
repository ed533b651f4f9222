#pragma once
// The user's item list ("mine_items_frame") and the removal screen, both
// over one list widget in two modes that an asynchronous loader fills. What
// the items are comes with the switch context: their class id, the captions
// and the text shown for an empty list.
#include "System/ASyncLoader.h"
#include "System/PropertyList.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <QList>
#include <QPointer>
#include <boost/shared_ptr.hpp>
#include <map>

namespace Mine {

class ASyncMineItemsList : public System::ASyncActiveObjectLoader {
    Q_OBJECT
public:
    explicit ASyncMineItemsList(QObject* parent = nullptr) : System::ASyncActiveObjectLoader(parent) {}
    ~ASyncMineItemsList() override;
    // Puts the objects into the results in list order, then the end of the list.
    void AddObjects(const QList<System::IActiveObjectPtr>& objects);

protected:
    System::IActiveObjectPtr GetObject(const Request& request) override;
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
    // Deletes the selected items; the number removed.
    int RemoveSelected();
    bool AnySelected() const;
    ASyncMineItemsList& Loader() { return loader_; }
    bool RemovalMode() const { return removalMode_; }

public Q_SLOTS:
    void OnSignalItemClicked(System::ActiveObjectId id);
    void OnEOL() {}
    void OnNewObject(System::IActiveObjectPtr object);

private:
    bool removalMode_;
    ASyncMineItemsList loader_;
    std::map<int, bool> selection_;
    System::ActiveObjectType itemClass_ = -2;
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

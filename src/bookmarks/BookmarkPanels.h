#pragma once
// The "Mine" module's panels: a bookmark's row panel, and the buttons and
// panel that the bookmark screens and the name-edit screen use for objects of
// any type.
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Buttons/ActiveObjectButton.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/PanelWrappers.h"

namespace Mine {

// The panel families of this module.
const IGraphicsActiveObject::ClassId& DeletePanelClassId();
const IGraphicsActiveObject::ClassId& EditButtonClassId();
const IGraphicsActiveObject::ClassId& DeleteButtonClassId();
// The family of the name-edit screen's target button.
const IGraphicsActiveObject::ClassId& EditFrameButtonClassId();

// A bookmark's row: its name, then its target's description when there is one.
class GraphicsBookmarkPanel : public DoubleLineTextPanelPrimitive, public IGraphicsListPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
public:
    GraphicsBookmarkPanel();
    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }

private:
    System::IActiveObjectPtr object_;
};

// A bookmark's small icon: the icon of the kind of object it points to.
// Answers no object for an object that is not a bookmark; shows nothing
// when the target is missing or its kind has no icon.
class BookmarkFavIcon : public GraphicsAnyPanelWrapper<IGraphicsFavIcon> {
    Q_OBJECT
public:
    BookmarkFavIcon();
    ~BookmarkFavIcon() override;

protected:
    System::IActiveObjectPtr Bind(const System::IActiveObjectPtr& object) override;
};

// A row of the removal screen: the object's own row panel and a check image
// that follows the button's checked state.
class GraphicsDeletePanel : public GraphicsPanelPrimitive, public IGraphicsListPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
public:
    GraphicsDeletePanel();
    ~GraphicsDeletePanel() override;
    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    IGraphicsActiveObject* Inner() const { return inner_; }

private:
    void DropInner();

    System::IActiveObjectPtr object_;
    IGraphicsActiveObject* inner_ = nullptr;
};

// Item list row: a press opens the object, the secondary button edits it.
class MineEditButton : public ActiveObjectButton {
    Q_OBJECT
public:
    MineEditButton();
};

// The name-edit screen's target: a press opens it, no secondary button.
class MineEditFrameButton : public ActiveObjectButton {
    Q_OBJECT
public:
    MineEditFrameButton();
};

// Removal row: checkable; a press reports the object's record id.
class MineDeleteButton : public ActiveObjectButton {
    Q_OBJECT
public:
    MineDeleteButton();

Q_SIGNALS:
    void SignalObjectButtonClicked(System::ActiveObjectId id);

protected:
    void OnClick() override;
    IGraphicsActiveObject::ClassId PanelClassId() const override { return DeletePanelClassId(); }
};

class GraphicsActiveObjectFactoryBookmark : public GraphicsActiveObjectFactoryBase {
    Q_OBJECT
public:
    GraphicsActiveObjectFactoryBookmark();

protected:
    void GetServedKinds(ServedKinds& kinds) override;
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                       const System::IActiveObjectPtr& object) override;
};

} // namespace Mine

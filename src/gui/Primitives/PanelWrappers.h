#pragma once
// Building blocks of pooled panels: a wrapper that is a panel of its own and
// shows another panel inside it, the base of corner icons, the favourite
// icons of object kinds, and a panel with a background that can be hidden.
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"

#include <QPointer>

class GraphicsActiveObjectWrapper : public QGraphicsTarnWidget, public virtual IGraphicsActiveObject {
    Q_OBJECT
public:
    explicit GraphicsActiveObjectWrapper(QGraphicsItem* parent = nullptr);

    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }

    // Hands the wrapped panel back to its factory (or deletes a plain widget
    // later) and forgets it.
    void ReleaseWrapped();
    QGraphicsWidget* Wrapped() const { return wrapped_; }

    QSizeF SizeForWidth(int width) override;
    QSizeF SizeForHeight(int height) override;
    void SetBackgroundMode(int mode) override;

protected:
    // Shows the object: sets the wrapped panel (SetWrapped) and answers the
    // object now bound.
    virtual System::IActiveObjectPtr Bind(const System::IActiveObjectPtr& object) = 0;
    void SetWrapped(QGraphicsWidget* panel) { wrapped_ = panel; }
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    System::IActiveObjectPtr object_;
    QPointer<QGraphicsWidget> wrapped_;
};

// A wrapper that answers to one more panel interface.
template <class I>
class GraphicsAnyPanelWrapper : public GraphicsActiveObjectWrapper, public I {
public:
    explicit GraphicsAnyPanelWrapper(QGraphicsItem* parent = nullptr) : GraphicsActiveObjectWrapper(parent) {}
};

class GraphicsCornerIconBase : public GraphicsImagePrimitive, public IGraphicsCornerIcon {
    Q_OBJECT
public:
    explicit GraphicsCornerIconBase(QGraphicsItem* parent = nullptr);

    QSizeF IconSize() override { return ImageSize(); }
    QPointF IconOffset() const override { return ImageOffsetF(); }
    System::IActiveObjectPtr GetActiveObject() const override { return System::IActiveObjectPtr(); }
    void SetActiveObject(const System::IActiveObjectPtr&) override {}
    QGraphicsWidget* GetWidget() override { return this; }
};

// The icon of an object's kind: the theme gives each icon class its picture.
class GraphicsFavIconBase : public GraphicsImagePrimitive, public IGraphicsFavIcon {
    Q_OBJECT
public:
    explicit GraphicsFavIconBase(QGraphicsItem* parent = nullptr);

    System::IActiveObjectPtr GetActiveObject() const override { return System::IActiveObjectPtr(); }
    void SetActiveObject(const System::IActiveObjectPtr&) override {}
    QGraphicsWidget* GetWidget() override { return this; }
    virtual void SetObject(const System::IActiveObjectPtr&) {}
};

class GraphicsPanelPrimitiveOptBackground : public GraphicsPanelPrimitive {
    Q_OBJECT
public:
    GraphicsPanelPrimitiveOptBackground(const QString& styleName, Qt::Orientation orientation,
                                        QGraphicsItem* parent = nullptr);
    ~GraphicsPanelPrimitiveOptBackground() override;

    void SetBackgroundVisible(bool visible);
    QGraphicsTarnWidget* BackgroundWidget() const { return background_; }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    QPointer<QGraphicsTarnWidget> background_;
};

#pragma once
// Ready-made list panels of active objects on the numbered text panel: the
// object's name, with the number of objects of a group, or with how far the
// object lies from the map's reference point.
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Primitives/NumberedTextPanelPrimitive.h"

// A distance in map units (100 to the metre) as the lists show it: "near"
// up to 50 m, whole metres up to 999 m, kilometres with one truncated
// decimal below 10 km, whole kilometres beyond.
QString DistanceToText(int distance);

class GraphicsNumberedPanel : public NumberedTextPanelPrimitive, public virtual IGraphicsListPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)

public:
    explicit GraphicsNumberedPanel(QGraphicsItem* parent = nullptr);

    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    // A new object's name becomes the main text.
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    void Reset() override;

private:
    System::IActiveObjectPtr object_;
};

// The number is the group's object count.
class GraphicsGroupObjectPanel : public GraphicsNumberedPanel {
    Q_OBJECT

public:
    explicit GraphicsGroupObjectPanel(QGraphicsItem* parent = nullptr);
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
};

// The number is the distance from the reference point, worked out when the
// object is set.
class GraphicsListPanelWithRange : public GraphicsNumberedPanel {
    Q_OBJECT

public:
    explicit GraphicsListPanelWithRange(QGraphicsItem* parent = nullptr);
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
};

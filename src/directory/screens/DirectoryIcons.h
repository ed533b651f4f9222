#pragma once
// The small widgets of directory rows: the route icon whose picture follows
// the route type, the discount corner icon, the branch row button that hands
// the list's display flags and rubric to its inner panel, and the stop row
// button of a route with its start, finish or numbered marker.
#include "directory/screens/FilialPanels.h"
#include "gui/Buttons/ActiveObjectButton.h"
#include "gui/Primitives/FavIcons.h"
#include "gui/Primitives/PanelWrappers.h"

namespace Directory {

class RouteFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    explicit RouteFavIcon(QGraphicsItem* parent = nullptr);
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    // The picture variant of the route type; empty for none.
    QString PictureVariant() const;
    QString StateName() const override;
    int RouteType() const { return routeType_; }

private:
    int routeType_ = 1000;
};

// The variant name of a route type ("Bus" ... "Metro"); empty for others.
QString RouteTypeName(int type);

// Whether an object has a discount: a branch with discount records, a group
// whose first branch's organisation has discounts, an organisation with
// discounts; -1 for an object of another kind.
int HasDiscount(const System::IActiveObjectPtr& object);

class DiscountCornerIcon : public GraphicsCornerIconBase {
    Q_OBJECT
public:
    explicit DiscountCornerIcon(QGraphicsItem* parent = nullptr);
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
};

class FilialWithCornerButton : public ActiveObjectButton, public virtual IGraphicsFilialPanel {
    Q_OBJECT
public:
    explicit FilialWithCornerButton(QGraphicsItem* parent = nullptr);

    void SetDisplayFlags(unsigned flags) override;
    virtual void SetRubric(int rubric);
    void SetActiveObject(const System::IActiveObjectPtr& object) override;

    unsigned DisplayFlags() const { return flags_; }
    int RubricId() const { return rubric_; }

protected:
    IGraphicsActiveObject::ClassId PanelClassId() const override;

private:
    unsigned flags_ = 0;
    int rubric_ = 0;
};

class NumberedImagePrimitive : public GraphicsImagePrimitive {
    Q_OBJECT
public:
    explicit NumberedImagePrimitive(const QString& text, QGraphicsItem* parent = nullptr);
    void ApplyStyle() override;
    GraphicsTextPrimitive* NumberText() const { return number_; }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    QPointer<GraphicsTextPrimitive> number_;
};

class StoppingPlatformActiveButton : public ActiveObjectButton {
    Q_OBJECT
    Q_PROPERTY(QString iconStart READ IconStart WRITE SetIconStart)
    Q_PROPERTY(QString iconFinish READ IconFinish WRITE SetIconFinish)
public:
    explicit StoppingPlatformActiveButton(QGraphicsItem* parent = nullptr);

    QString IconStart() const { return iconStart_; }
    void SetIconStart(const QString& name) { iconStart_ = name; }
    QString IconFinish() const { return iconFinish_; }
    void SetIconFinish(const QString& name) { iconFinish_ = name; }
    // 0 the first stop, -1 the last, n the stop n + 1.
    void SetRoutePosition(int position);

private:
    QString iconStart_;
    QString iconFinish_;
};

} // namespace Directory

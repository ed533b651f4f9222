#pragma once
// The callout: the panel that hangs below an object of the map with an
// arrow pointing up at it. It shows the object's callout content (made by
// the graphics factory for the object's class), steps through the items of
// a map element with its previous and next buttons, and may be dragged to
// another place, where it shows whatever lies there. A tap on the content
// runs the object's primary action; on keypad devices a "Go to" soft-key
// action does the same and a one-time hint tells how to step through items.
#include "cartography/carto_callout.h"
#include "cartography/carto_view_popup.h"
#include "System/ComponentBase.h"
#include "gui/Buttons/ActiveObjectButton.h"

#include <boost/shared_ptr.hpp>

class GraphicsAdvButtonPrimitive;
class GraphicsImagePrimitive;
class GraphicsPanelPrimitive;
class GraphicsPanelPrimitiveOptBackground;
class GraphicsTextPrimitive;

namespace System {
class SimpleButton;
}

namespace Cartography {

class CartoViewCalloutSpace : public ActiveObjectButton {
    Q_OBJECT
public:
    explicit CartoViewCalloutSpace(QGraphicsItem* parent = nullptr);

    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    // False for a content that reports nothing behind it.
    bool HasPrimaryAction() const;
    int SecondaryMode() const { return secondaryMode_; }
    // A click as a tap on the content gives it.
    void Click() { OnClick(); }
    GraphicsTextPrimitive* Hint() const { return hint_; }

signals:
    void SignalSecondaryClicked();

protected:
    IGraphicsActiveObject::ClassId PanelClassId() const override;
    void OnClick() override;
    void OnSecondaryClick() override;
    // The object shows through its content panel only.
    void UpdateFavIcon(const System::IActiveObjectPtr&, const System::IActiveObjectPtr&) override {}
    void UpdateCornerIcon(const System::IActiveObjectPtr&, const System::IActiveObjectPtr&) override {}

private:
    GraphicsTextPrimitive* hint_;
    int secondaryMode_ = 0;
};

class CartoViewCallout : public CartoViewDragableItem, private ICalloutHost {
    Q_OBJECT
public:
    // For a map element: Init binds it.
    explicit CartoViewCallout(CartoViewWidget* owner);
    // At a screen point: what the view identified there.
    CartoViewCallout(const QPointF& point, CartoViewWidget* owner);
    ~CartoViewCallout() override;

    bool Init(const boost::shared_ptr<IMapElement>& element, int item);
    void ShowItem(int index);

    bool Prepare() override;
    bool HandleKey(QKeyEvent* event) override;
    void Relayout() override;
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QPointF DefaultAnchor() const override;
    bool HitTest(const QPointF& point) const override;
    bool AcceptDrop(const QPointF& point) const override;
    vxe::vector3d<vxe::fixed> ScreenToAnchor(const QPointF& point) const override;
    void OnDragStarted() override;
    void OnDragFinished() override;

    const boost::shared_ptr<IMapElement>& MapElement() const { return target_.element; }
    int ItemIndex() const { return target_.itemIndex; }
    bool IsPointMode() const { return target_.pointMode; }
    bool HasNavigation() const;
    CartoViewCalloutSpace* Space() const { return space_; }
    GraphicsAdvButtonPrimitive* PreviousButton() const { return left_; }
    GraphicsAdvButtonPrimitive* NextButton() const { return right_; }
    GraphicsPanelPrimitive* VerticalPanel() const { return vertical_; }
    GraphicsPanelPrimitiveOptBackground* HorizontalPanel() const { return horizontal_; }
    System::SimpleButton* GoToAction() const { return goTo_; }

    // The one-time hint of keypad devices (tests).
    static void ResetHelpForTests();

protected slots:
    void OnClick();
    void OnLeft();
    void OnRight();
    void OnActivate();

protected:
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;

private:
    void BuildLayout();
    bool Reidentify(const QPointF& point);
    bool ArrowSize() const;
    void ShowHelpOnce();
    void HideHelp();
    void StepItem(GraphicsAdvButtonPrimitive* button, int delta);

    // ICalloutHost
    void IdentifyAt(int x, int y) override;
    bool ActiveElement(std::string& layerCode, uint32_t& id) override;
    boost::shared_ptr<IMapElement> FindMapElementByTag(const std::string& tag) override;

    mutable CalloutTarget target_;
    vxe::vector3d<vxe::fixed> initialAnchor_;
    bool hasInitialAnchor_ = false;
    // The go-to action, held in the registry while it exists.
    System::ComponentHolderPtr goToHolder_;
    System::SimpleButton* goTo_ = nullptr;
    GraphicsPanelPrimitive* vertical_ = nullptr;
    GraphicsPanelPrimitiveOptBackground* horizontal_ = nullptr;
    CartoViewCalloutSpace* space_ = nullptr;
    GraphicsImagePrimitive* arrow_ = nullptr;
    GraphicsAdvButtonPrimitive* left_ = nullptr;
    GraphicsAdvButtonPrimitive* right_ = nullptr;
    GraphicsPanelPrimitive* holder_ = nullptr;
    mutable QImage arrowImage_;
};

} // namespace Cartography

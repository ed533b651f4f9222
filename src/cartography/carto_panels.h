#pragma once
// Panels of map objects: the icon of a user's map point (the icon of what
// the point stands for), the list and search row of a building with
// addresses, the building's callout content (addresses, name, purpose,
// floors and the number of organisations in it), the street row that can
// list the street's buildings, and the callout content of a stopping
// platform ("Routes: %1"). The graphics factory of the map objects makes
// them (carto_graphics_factory.h).
#include "System/MapInterfaces.h"
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"
#include "gui/Primitives/FavIcons.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "gui/Primitives/PanelWrappers.h"
#include "search/SearchInterfaces.h"

#include <QPointer>

#include <boost/shared_ptr.hpp>

namespace Cartography {

class CartoObjectAddress;

// The panel kind of the icon of a map point that stands for no map object.
const IGraphicsActiveObject::ClassId& MapPointClassId();

// "organization" / "organizations" with the plural form the count takes
// (the disambiguation "1", "1<&&<5" or ">9").
QString OrganizationsWord(uint32_t n);

// The icon of a user's map point: the icon of the map object found at the
// point, or the map-point icon when it stands for none.
class ActiveGeocodedPointFavIcon : public GraphicsAnyPanelWrapper<IGraphicsFavIcon> {
    Q_OBJECT
public:
    explicit ActiveGeocodedPointFavIcon(QGraphicsItem* parent = nullptr);
    ~ActiveGeocodedPointFavIcon() override;

protected:
    System::IActiveObjectPtr Bind(const System::IActiveObjectPtr& object) override;
};

// The row of a building: its address on the first line, its name (or the
// name of what else the search matched) on the second.
class GraphicsAddressElemDefaultPanel : public DoubleLineTextPanelPrimitive,
                                        public virtual IGraphicsListPanel,
                                        public virtual Search::IGraphicsSearchPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
public:
    explicit GraphicsAddressElemDefaultPanel(QGraphicsItem* parent = nullptr);
    ~GraphicsAddressElemDefaultPanel() override;

    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    void SetSearchMatch(const System::IActiveObjectPtr& match) override;
    // The row offers its second button only for a building with branches.
    bool CanActivate() override { return HasSecondaryAction(); }
    bool CanShowOnMap() override { return HasSecondaryAction(); }
    bool HasSecondaryAction();

private:
    void Refresh();

    System::IActiveObjectPtr object_;
    System::IActiveObjectPtr context_;
};

// The content of a building's callout: five texts (address, name, purpose,
// floors, organisations), each hidden when empty.
class CalloutGraphicsAddressElem : public GraphicsPanelPrimitive,
                                   public virtual IGraphicsActiveObject,
                                   public virtual ICalloutGraphicsActiveObject {
    Q_OBJECT
public:
    CalloutGraphicsAddressElem(QGraphicsItem* parent, const System::IActiveObjectPtr& object);
    ~CalloutGraphicsAddressElem() override;

    System::IActiveObjectPtr GetActiveObject() const override;
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    // 1 for a building with organisations (the callout offers its second
    // action), otherwise 2.
    int CalloutOption() override { return ContentState(); }
    int ContentState();

    GraphicsTextPrimitive* AddressText() const { return address_; }
    GraphicsTextPrimitive* NameText() const { return name_; }
    GraphicsTextPrimitive* PurposeText() const { return purpose_; }
    GraphicsTextPrimitive* FloorsText() const { return floors_; }
    GraphicsTextPrimitive* OrganizationsText() const { return organizations_; }

private:
    boost::shared_ptr<CartoObjectAddress> object_;
    bool shown_ = false;
    QPointer<GraphicsTextPrimitive> address_, name_, purpose_, floors_, organizations_;
};

// The row of a street; its second button lists the street's buildings in
// the search screen.
class GraphicsStreetListPanel : public GraphicsTextPrimitive,
                                public virtual IGraphicsListPanel,
                                public virtual Search::IGraphicsSearchPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
public:
    explicit GraphicsStreetListPanel(QGraphicsItem* parent = nullptr);
    ~GraphicsStreetListPanel() override;

    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    void SetSearchMatch(const System::IActiveObjectPtr&) override {}
    bool CanActivate() override { return HasSecondaryAction(); }
    bool CanShowOnMap() override { return HasSecondaryAction(); }
    // Whether the street has a building; asked of the city once per street.
    bool HasSecondaryAction();
    // How many times the city was asked (tests).
    int Walks() const { return walks_; }

public slots:
    void OnShowBuildings();

private:
    System::IActiveObjectPtr object_;
    int hasBuildings_ = -1;
    int walks_ = 0;
};

// The content of a stopping platform's callout: its name and its routes.
class GraphicsStoppingPlatformListPanel : public DoubleLineTextPanelPrimitive,
                                          public virtual IGraphicsActiveObject,
                                          public virtual ICalloutGraphicsActiveObject {
    Q_OBJECT
public:
    explicit GraphicsStoppingPlatformListPanel(QGraphicsItem* parent = nullptr);
    ~GraphicsStoppingPlatformListPanel() override;

    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    int CalloutOption() override { return ContentState(); }
    // 1 for a stop with routes, otherwise 2.
    int ContentState();

private:
    System::IActiveObjectPtr object_;
};

// The address elements of a street, in the table's order; stops early when
// the visitor answers false. False when the city has no address table.
bool ForEachAddressOfStreet(int32_t street, const std::function<bool(uint32_t)>& visitor);

} // namespace Cartography

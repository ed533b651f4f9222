#pragma once
// The directory's elements on the map: the markers of the branches of the
// current list or card ("dyn:inf:fil"), and the line of one public-transport
// route ("dyn:inf:tr_route") with its stopping platforms
// ("dyn:inf:geo_umlrostp").
#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "System/PropertyList.h"

#include <QList>
#include <QMetaType>
#include <QVariant>
#include <QVector>
#include <boost/shared_ptr.hpp>

namespace Directory {

class PublicTransportRoute;

// One place of the organisation element: the branches that stand there,
// ascending, and the point as a rectangle with equal corners.
struct OrganizationMarker {
    QList<int> ids;
    System::ISpatialObjectPtr position;
};

// Brings the map screen forward with the parameters; false when the map
// screen or the screen manager is missing.
bool ShowOnMap(System::PropertyList& parameters, int transition, const QVariant& data);

class MapElementOrganization : public System::NVComponentBase, public Cartography::IMapElement,
                               public Cartography::IUserLayer {
    Q_OBJECT
public:
    MapElementOrganization();

    void Initialize() override;
    void Activate() override;

    // IMapElement
    int ElementId() const override { return GetId(); }
    std::string LayerTag() const override { return "dyn:inf:fil"; }
    bool IsEnabled() const override { return enabled_; }
    System::ISpatialObjectPtr Extent() override;
    int MarkerCount() override { return markers_.size(); }
    System::ISpatialObjectPtr MarkerPosition(int marker) override;
    Cartography::IDynamicGraphicsPtr MarkerGraphics(int marker) override;
    // The markers of one picture that follow one another as one graphic.
    std::vector<Cartography::IDynamicGraphicsPtr> AllMarkerGraphics() override;
    int ObjectCount() override;
    System::IActiveObjectPtr Object(int index) override;
    int FirstObjectOfMarker(int marker) override;
    int MarkerOfObject(int index) override;
    int IndexOfObject(const System::IActiveObjectPtr& object) override;
    void EmitUpdate(int value) override { Q_EMIT SignalUpdate(value); }

    // IUserLayer
    QString LayerName() const override;
    bool IsLayerEnabled() const override { return enabled_; }
    void SetLayerEnabled(bool enabled) override { SetEnabled(enabled); }

    const QList<OrganizationMarker>& Markers() const { return markers_; }

Q_SIGNALS:
    void SignalUpdate(int instanceId);

public Q_SLOTS:
    void SetEnabled(bool enable);
    void SetOrganization(Directory::OrganizationMarker marker);
    void SetOrganization(QList<int> filials_ids);
    void Show();
    void ShowFilial(int cur_obj_idx);
    void Hide();
    // The markers belong to the current city: dropped when it closes.
    void ClearMarkers();

private:
    void Refresh(bool fit, bool showScreen);

    bool enabled_ = true;
    System::ISpatialObjectPtr extent_;
    QList<OrganizationMarker> markers_;
    QVector<int> firstIndexes_;
};

class MapElementStoppingPlatforms;

class MapElementRoute : public System::NVComponentBase, public Cartography::IMapElement, public Cartography::IUserLayer {
    Q_OBJECT
public:
    MapElementRoute();

    void Initialize() override;
    void Activate() override;

    int ElementId() const override { return GetId(); }
    std::string LayerTag() const override { return "dyn:inf:tr_route"; }
    bool IsEnabled() const override { return enabled_; }
    System::ISpatialObjectPtr Extent() override;
    int MarkerCount() override { return route_ ? 1 : 0; }
    System::ISpatialObjectPtr MarkerPosition(int) override { return Extent(); }
    Cartography::IDynamicGraphicsPtr MarkerGraphics(int marker) override;
    int ObjectCount() override { return route_ ? 1 : 0; }
    System::IActiveObjectPtr Object(int) override;
    int FirstObjectOfMarker(int) override { return 0; }
    int MarkerOfObject(int) override { return 0; }
    int IndexOfObject(const System::IActiveObjectPtr& object) override;
    void EmitUpdate(int value) override { Q_EMIT SignalUpdate(value); }

    QString LayerName() const override;
    bool IsLayerEnabled() const override { return enabled_; }
    void SetLayerEnabled(bool enabled) override { SetEnabled(enabled); }

    void SetRoute(const boost::shared_ptr<PublicTransportRoute>& route, bool show);
    const boost::shared_ptr<PublicTransportRoute>& Route() const { return route_; }
    void Update(bool showScreen, bool fit);

Q_SIGNALS:
    void SignalUpdate(int instanceId);

public Q_SLOTS:
    void SetEnabled(bool enable);
    // The route belongs to the current city: dropped when it closes.
    void ClearRoute();

private:
    void EmitBoth();

    bool enabled_ = true;
    boost::shared_ptr<PublicTransportRoute> route_;
};

class MapElementStoppingPlatforms : public System::NVComponentBase, public Cartography::IMapElement {
    Q_OBJECT
public:
    explicit MapElementStoppingPlatforms(MapElementRoute* parent);

    void Initialize() override;
    void Activate() override {}

    int ElementId() const override { return GetId(); }
    std::string LayerTag() const override { return "dyn:inf:geo_umlrostp"; }
    bool IsEnabled() const override { return parent_ && parent_->IsEnabled(); }
    System::ISpatialObjectPtr Extent() override;
    int MarkerCount() override { return ObjectCount(); }
    System::ISpatialObjectPtr MarkerPosition(int marker) override;
    Cartography::IDynamicGraphicsPtr MarkerGraphics(int marker) override;
    int ObjectCount() override;
    System::IActiveObjectPtr Object(int index) override;
    int FirstObjectOfMarker(int marker) override { return marker; }
    int MarkerOfObject(int index) override { return index; }
    int IndexOfObject(const System::IActiveObjectPtr& object) override;
    void EmitUpdate(int value) override { Q_EMIT SignalUpdate(value); }

Q_SIGNALS:
    void SignalUpdate(int instanceId);

public Q_SLOTS:
    void OnSignalParentUpdate(int instanceId);

private:
    boost::shared_ptr<PublicTransportRoute> Route() const;

    MapElementRoute* parent_;
};

} // namespace Directory

Q_DECLARE_METATYPE(Directory::OrganizationMarker)

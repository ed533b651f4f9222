#pragma once
// What the directory objects need of the directory screens: each screen's
// component serves one of these interfaces besides System::IScreenFrame and
// is found by it in the component registry.
#include "System/ScreenInterfaces.h"

#include <QList>
#include <QString>
#include <boost/shared_ptr.hpp>

namespace Directory {

class OrganizationFilialObjectsGroup;

// The organisation list screen; reads "rubric_id", "rubric_type", "hash"
// and "behavior" when switched to.
class IOrganizationListFrame {
public:
    virtual ~IOrganizationListFrame() = default;
    virtual void ShowFilials(const QString& caption, const QList<int>& ids, int behavior, int sortType,
                             bool alreadySorted) = 0;
    virtual void ShowOrganizations(const QString& caption, const QList<int>& ids, int behavior, int sortType,
                                   bool alreadySorted) = 0;
    // Marks the branches on the map and shows the map.
    virtual void ShowOnMap(const QList<int>& filialIds) { (void)filialIds; }
};

// The branch list screen.
class IOrganizationFilialListFrame {
public:
    virtual ~IOrganizationFilialListFrame() = default;
    virtual void ShowGroup(const boost::shared_ptr<OrganizationFilialObjectsGroup>& group) = 0;
};

// The sub-rubric screen of a first-level rubric; reads "rubric1_id".
class IRubric1r3Frame {
public:
    virtual ~IRubric1r3Frame() = default;
};

// The branch card; reads "filial_id".
class IOrganizationFilialFrame {
public:
    virtual ~IOrganizationFilialFrame() = default;
};

// The route screen; reads "route_index" and "forward_route".
class IPublicTransportRouteFrame {
public:
    virtual ~IPublicTransportRouteFrame() = default;
};

// The station screen; reads "station_index".
class IPublicTransportStationFrame {
public:
    virtual ~IPublicTransportStationFrame() = default;
};

// Switches to the screen that serves I with the parameters; false when the
// screen or the screen manager is missing.
template <class I>
bool SwitchToScreen(System::PropertyList& parameters, int transition = 1);

} // namespace Directory

#include "System/ComponentBase.h"

namespace Directory {

template <class I>
bool SwitchToScreen(System::PropertyList& parameters, int transition)
{
    System::IScreenFramePtr frame = System::NVComponentBase::ResolveScreenFrame<I>(std::string());
    boost::shared_ptr<System::IScreenManager> manager = System::NVComponentBase::Resolve<System::IScreenManager>();
    if (!frame || !manager)
        return false;
    manager->SwitchToFrame(frame, parameters, transition, QVariant());
    return true;
}

} // namespace Directory

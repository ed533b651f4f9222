/*
 * Picks and builds the row, panel or icon that shows a directory object, given the kind of view
 * wanted and the object's type. GetServedKinds appends the supported pairs of kind and type, and
 * CreatePanel chooses a class by type first and kind second, then binds the object to it. The two
 * have to be changed together, because a listed pair without a matching branch ends in a null
 * panel. Kind ids and registry type ids are kept in function-local statics, so both methods work
 * with the same values for the whole run.
 */
#include "directory/screens/DirectoryGraphicsFactory.h"

#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/Organization.h"
#include "directory/objects/PublicTransport.h"
#include "directory/objects/Rubrics.h"
#include "directory/screens/DirectoryIcons.h"
#include "directory/screens/FilialPanels.h"
#include "directory/screens/RubricPanels.h"
#include "gui/ListWidget/ListPanels.h"
#include "System/Logger.h"

namespace Directory {

namespace GraphicsKinds {
// The id is created on the first call and the same object is returned from then on. That is what
// lets a kind listed by GetServedKinds compare equal to the one tested in CreatePanel; an id
// created anew on each call would break the match.
const IGraphicsActiveObject::ClassId& FilialButton()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}
const IGraphicsActiveObject::ClassId& FilialButtonPanel()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}
const IGraphicsActiveObject::ClassId& OrganizationPanel()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}
const IGraphicsActiveObject::ClassId& StoppingPlatformButton()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}
} // namespace GraphicsKinds

namespace {

// The registry is asked by name once, on the first call, and the answer is kept for the rest of
// the run. The class therefore has to be known to the registry before anything here asks for its
// type, since a later registration would not be noticed. The three functions below work the same
// way.
System::ActiveObjectType PlatformType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:geo_umlrostp");
    return id;
}

System::ActiveObjectType AdvertType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:rub3_advertisement");
    return id;
}

System::ActiveObjectType StationType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:station_name");
    return id;
}

System::ActiveObjectType RouteType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:tr_route");
    return id;
}

// A plain row of an object: a press activates it; no secondary button.
ActiveObjectButton* PlainRow()
{
    return new ActiveObjectButton(nullptr, ActiveObjectButton::ClickActionActivate,
                                  ActiveObjectButton::ClickActionNoAction);
}

} // namespace

GraphicsActiveObjectFactory::GraphicsActiveObjectFactory()
    : GraphicsActiveObjectFactoryBase("GraphicsActiveObjectFactoryDirectory")
{
}

// Appends to the caller's list without clearing it, so kinds already collected there stay. Each
// pair below has its branch in CreatePanel; a new row type needs an entry in both places.
void GraphicsActiveObjectFactory::GetServedKinds(ServedKinds& kinds)
{
    using namespace PanelFamily;
    // These ids are taken as int because the pairs below carry the type as an int.
    const int filial = OrganizationFilial::StaticType();
    const int organization = Organization::StaticType();
    const int filialGroup = OrganizationFilialObjectsGroup::StaticType();
    const IGraphicsActiveObject::ClassId& corner = ActiveObjectButton::CornerIconClassId();
    // Row buttons of the directory's objects: the program has no generic row
    // maker, so the directory serves its own kinds.
    const std::pair<IGraphicsActiveObject::ClassId, int> pairs[] = {
        {FavIcon(), filial}, {corner, filial}, {GraphicsKinds::FilialButton(), filial}, {ListPanel(), filial},
        {Callout(), filial}, {GraphicsKinds::FilialButtonPanel(), filial}, {SearchPanel(), filial}, {Row(), filial},
        {FavIcon(), organization}, {corner, organization}, {ListPanel(), organization},
        {GraphicsKinds::OrganizationPanel(), organization}, {Row(), organization},
        {FavIcon(), Rubric1Type()}, {ListPanel(), Rubric1Type()}, {Row(), Rubric1Type()},
        {FavIcon(), Rubric2Type()}, {ListPanel(), Rubric2Type()}, {Row(), Rubric2Type()},
        {FavIcon(), Rubric3Type()}, {ListPanel(), Rubric3Type()}, {SearchPanel(), Rubric3Type()},
        {Row(), Rubric3Type()},
        {FavIcon(), RouteType()}, {ListPanel(), RouteType()}, {Row(), RouteType()},
        {FavIcon(), StationType()}, {ListPanel(), StationType()}, {Row(), StationType()},
        {FavIcon(), OrganizationObjectsGroup::StaticType()}, {ListPanel(), OrganizationObjectsGroup::StaticType()},
        {FavIcon(), filialGroup}, {corner, filialGroup}, {ListPanel(), filialGroup},
        {GraphicsKinds::FilialButtonPanel(), filialGroup}, {GraphicsKinds::FilialButton(), filialGroup},
        {FavIcon(), RubricsObjectsGroup::StaticType()}, {ListPanel(), RubricsObjectsGroup::StaticType()},
        {FavIcon(), PublicTransportObjectsGroup::StaticType()},
        {ListPanel(), PublicTransportObjectsGroup::StaticType()},
        {GraphicsKinds::StoppingPlatformButton(), PlatformType()}, {ListPanel(), PlatformType()},
        {ListPanel(), AdvertType()}, {Row(), AdvertType()},
    };
    for (const auto& pair : pairs)
        kinds.push_back(pair);
}

IGraphicsActiveObject* GraphicsActiveObjectFactory::CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                                                const System::IActiveObjectPtr& object)
{
    // Checked before anything else because the type that drives the whole choice is read from the
    // object.
    if (!object)
        return nullptr;
    using namespace PanelFamily;
    const int type = object->Type();
    // List and search views share one panel class for branches and rubrics, so the two kinds are
    // folded together here. The other types test ListPanel alone and give null for SearchPanel.
    const bool listish = kind == ListPanel() || kind == SearchPanel();
    IGraphicsActiveObject* panel = nullptr;
    // Some type ids are looked up at run time and kinds are objects, so the choice is a chain of
    // comparisons and not a switch. For example, a branch asked for as Callout skips the listish
    // test and gets the list panel with the "-callout" suffix, while FilialButton and Row both end
    // in FilialWithCornerButton.
    if (type == OrganizationFilial::StaticType()) {
        if (listish || kind == GraphicsKinds::FilialButtonPanel())
            panel = new OrganizationFilialListPanel();
        else if (kind == Callout())
            panel = new OrganizationFilialListPanel("-callout");
        else if (kind == GraphicsKinds::FilialButton() || kind == Row())
            panel = new FilialWithCornerButton();
        else if (kind == FavIcon())
            panel = new OrganizationFavIcon();
        else if (kind == ActiveObjectButton::CornerIconClassId())
            panel = new DiscountCornerIcon();
    } else if (type == Organization::StaticType()) {
        // An organization's row differs from PlainRow in its third argument: it has a show-on-map
        // action where PlainRow has none.
        if (kind == ListPanel())
            panel = new OrganizationListPanel();
        else if (kind == FavIcon())
            panel = new OrganizationFavIcon();
        else if (kind == GraphicsKinds::OrganizationPanel())
            panel = new OrganizationPanel();
        else if (kind == ActiveObjectButton::CornerIconClassId())
            panel = new DiscountCornerIcon();
        else if (kind == Row())
            panel = new ActiveObjectButton(nullptr, ActiveObjectButton::ClickActionActivate,
                                           ActiveObjectButton::ClickActionShowOnMap);
    } else if (type == Rubric1Type() || type == Rubric2Type() || type == Rubric3Type()) {
        // The three rubric levels share their classes. SearchPanel is answered for all of them
        // here, though GetServedKinds lists it only for Rubric3Type.
        if (listish)
            panel = new RubricPanel();
        else if (kind == FavIcon())
            panel = new RubricFavIcon();
        else if (kind == Row())
            panel = PlainRow();
    } else if (type == OrganizationObjectsGroup::StaticType()) {
        if (kind == FavIcon())
            panel = new OrganizationFavIcon();
        else if (kind == ListPanel())
            panel = new GraphicsGroupObjectPanel();
    } else if (type == OrganizationFilialObjectsGroup::StaticType()) {
        // A group of branches borrows the icon, corner and button classes of a single branch, but
        // has a list panel of its own. Row is not handled, so that kind gives null.
        if (kind == FavIcon())
            panel = new OrganizationFavIcon();
        else if (kind == ListPanel() || kind == GraphicsKinds::FilialButtonPanel())
            panel = new OrganizationFilialGroupListPanel();
        else if (kind == GraphicsKinds::FilialButton())
            panel = new FilialWithCornerButton();
        else if (kind == ActiveObjectButton::CornerIconClassId())
            panel = new DiscountCornerIcon();
    } else if (type == RubricsObjectsGroup::StaticType()) {
        if (kind == FavIcon())
            panel = new RubricFavIcon();
        else if (kind == ListPanel())
            panel = new GraphicsGroupObjectPanel();
    } else if (type == StationType()) {
        // Stations, routes and platforms use the same ranged list panel; stations and routes
        // differ from each other only in their icon.
        if (kind == FavIcon())
            panel = new StationFavIcon();
        else if (kind == ListPanel())
            panel = new GraphicsListPanelWithRange();
        else if (kind == Row())
            panel = PlainRow();
    } else if (type == RouteType()) {
        if (kind == FavIcon())
            panel = new RouteFavIcon();
        else if (kind == ListPanel())
            panel = new GraphicsListPanelWithRange();
        else if (kind == Row())
            panel = PlainRow();
    } else if (type == PublicTransportObjectsGroup::StaticType()) {
        if (kind == FavIcon())
            panel = new StationFavIcon();
        else if (kind == ListPanel())
            panel = new GraphicsGroupObjectPanel();
    } else if (type == PlatformType()) {
        // Platforms have no icon or plain row here, only their own button and the list panel.
        if (kind == GraphicsKinds::StoppingPlatformButton())
            panel = new StoppingPlatformActiveButton();
        else if (kind == ListPanel())
            panel = new GraphicsListPanelWithRange();
    } else if (type == AdvertType()) {
        if (kind == ListPanel())
            panel = new RubAdvertisementPanel();
        else if (kind == Row())
            panel = PlainRow();
    }
    // Reached with null when the type is unknown or the type has no view of that kind, for example
    // a rubric asked for as Callout. The caller has to expect null in either case.
    if (!panel)
        return nullptr;
    // Binding is the step that reads the object's data and may throw. The panel already exists by
    // then, so it has to be destroyed before null is returned.
    try {
        panel->SetActiveObject(object);
    } catch (const std::exception& e) {
        // A city file that cannot give what the panel shows: no panel.
        System::Logger::Log(2, QStringLiteral("Directory::GraphicsActiveObjectFactory"), QString::fromUtf8(e.what()));
        // Deletion goes through the widget behind the interface, not through the interface
        // pointer; panel must not be used after this.
        delete panel->GetWidget();
        return nullptr;
    }
    // The factory keeps no pointer to the panel, so from here on it is in the caller's hands.
    return panel;
}

} // namespace Directory

/*
 * A row keeps two objects apart: the search result it was given, which it reports to callers, and
 * the result's target, which its base class displays through an inner panel. SetActiveObject
 * splits the two, then hands the linked object to the inner panel and asks it whether the
 * secondary action can be offered. The factory serves two kinds for the search result type and
 * builds the same row class for both.
 */
#include "search/SearchRows.h"

#include "gui/Basic/QGraphicsTarnWidget.h"

namespace Search {

ActiveObjectButtonSearch::ActiveObjectButtonSearch(QGraphicsItem* parent)
    : ActiveObjectButton(parent, ClickActionActivate, ClickActionShowOnMap)
{
    ApplyTheme(this, false);
}

ActiveObjectButtonSearch::~ActiveObjectButtonSearch()
{
    searchResult.reset();
}

IGraphicsActiveObject::ClassId ActiveObjectButtonSearch::PanelClassId() const
{
    return PanelFamily::SearchPanel();
}

System::IActiveObjectPtr ActiveObjectButtonSearch::GetActiveObject() const
{
    // While the base re-targets its inner panel it compares with the object
    // it shows, the target.
    if (settingTarget)
        return ActiveObjectButton::GetActiveObject();
    return searchResult;
}

// Null when the base has no panel or has one that does not implement IGraphicsSearchPanel, so
// callers test the result.
IGraphicsSearchPanel* ActiveObjectButtonSearch::InnerSearchPanel() const
{
    return dynamic_cast<IGraphicsSearchPanel*>(ListPanel());
}

void ActiveObjectButtonSearch::SetActiveObject(const System::IActiveObjectPtr& object)
{
    // An object that is not a SearchResult casts to null; the row is then emptied, with null
    // passed on as both target and match.
    SearchResultPtr result = boost::dynamic_pointer_cast<SearchResult>(object);
    searchResult = result;
    settingTarget = true;
    ActiveObjectButton::SetActiveObject(result ? result->GetTarget() : System::IActiveObjectPtr());
    settingTarget = false;
    SetSearchMatch(result ? result->LinkedObject() : System::IActiveObjectPtr());

    // Looked up only after the base call, because the base may have changed its inner panel for
    // the new target.
    IGraphicsSearchPanel* inner = InnerSearchPanel();
    SecondaryButton* secondary = Secondary();
    if (!inner || !secondary)
        return;
    bool offer = true;
    switch (secondaryAction()) {
    case ClickActionActivate:
        offer = inner->CanActivate();
        break;
    case ClickActionShowOnMap:
        offer = inner->CanShowOnMap();
        break;
    default:
        return;
    }
    // The layout is redone only when the visibility flips, so giving the row a similar result
    // costs no extra layout pass.
    if (offer != secondary->isVisible()) {
        secondary->setVisible(offer);
        DoLayout();
    }
}

void ActiveObjectButtonSearch::SetSearchMatch(const System::IActiveObjectPtr& match)
{
    if (IGraphicsSearchPanel* inner = InnerSearchPanel())
        inner->SetSearchMatch(match);
}

bool ActiveObjectButtonSearch::CanActivate()
{
    IGraphicsSearchPanel* inner = InnerSearchPanel();
    // With no inner panel nothing rules the action out, so the answer is true.
    return inner ? inner->CanActivate() : true;
}

bool ActiveObjectButtonSearch::CanShowOnMap()
{
    IGraphicsSearchPanel* inner = InnerSearchPanel();
    return inner ? inner->CanShowOnMap() : true;
}

// ---------------------------------------------------------------------------

GraphicsActiveObjectFactory::GraphicsActiveObjectFactory()
    : GraphicsActiveObjectFactoryBase("GraphicsActiveObjectFactory")
{
    setObjectName(QStringLiteral("GraphicsActiveObjectFactory"));
}

const IGraphicsActiveObject::ClassId& GraphicsActiveObjectFactory::SearchButtonClassId()
{
    // Created on the first call and then kept, so the list's request and the comparison in
    // CreatePanel use the same id.
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}

void GraphicsActiveObjectFactory::GetServedKinds(ServedKinds& kinds)
{
    kinds.push_back(std::make_pair(PanelFamily::Row(), int(SearchResult::StaticType())));
    kinds.push_back(std::make_pair(SearchButtonClassId(), int(SearchResult::StaticType())));
}

IGraphicsActiveObject* GraphicsActiveObjectFactory::CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                                                const System::IActiveObjectPtr& object)
{
    if (kind != PanelFamily::Row() && kind != SearchButtonClassId())
        return nullptr;
    ActiveObjectButtonSearch* button = new ActiveObjectButtonSearch(nullptr);
    button->SetActiveObject(object);
    return button;
}

} // namespace Search

#pragma once
// The rows of the search result list: a row button that is given a search
// result but shows the object the result stands for, through an inner panel
// of the search-panel family made by the module that knows the object's
// type; and the search module's panel factory that makes these rows.
#include "gui/Buttons/ActiveObjectButton.h"
#include "search/SearchInterfaces.h"
#include "search/SearchResult.h"

namespace Search {

class ActiveObjectButtonSearch : public ActiveObjectButton, public virtual IGraphicsSearchPanel {
    Q_OBJECT
public:
    explicit ActiveObjectButtonSearch(QGraphicsItem* parent = nullptr);
    ~ActiveObjectButtonSearch() override;

    // The search result, not its target.
    System::IActiveObjectPtr GetActiveObject() const override;
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }

    void SetSearchMatch(const System::IActiveObjectPtr& match) override;
    bool CanActivate() override;
    bool CanShowOnMap() override;

    const SearchResultPtr& Result() const { return searchResult; }

protected:
    IGraphicsActiveObject::ClassId PanelClassId() const override;

private:
    IGraphicsSearchPanel* InnerSearchPanel() const;

    SearchResultPtr searchResult;
    // Set while the row hands the target to its base.
    bool settingTarget = false;
};

class GraphicsActiveObjectFactory : public GraphicsActiveObjectFactoryBase {
    Q_OBJECT
public:
    GraphicsActiveObjectFactory();

    // The kind of the rows of the search result list.
    static const IGraphicsActiveObject::ClassId& SearchButtonClassId();

protected:
    void GetServedKinds(ServedKinds& kinds) override;
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                       const System::IActiveObjectPtr& object) override;
};

} // namespace Search

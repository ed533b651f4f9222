#pragma once
// The plain panel of any active object: its name on the first line and its
// description (or, in a search result, the name of what else the search
// matched) on the second. Serves as list row panel, callout content and
// search result panel for objects no module has a panel of its own for.
#include "System/MapInterfaces.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"
#include "search/SearchInterfaces.h"

class GraphicsDefaultLisPanel : public DoubleLineTextPanelPrimitive,
                                public virtual IGraphicsListPanel,
                                public virtual Cartography::ICalloutGraphicsActiveObject,
                                public virtual Search::IGraphicsSearchPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)

public:
    explicit GraphicsDefaultLisPanel(QGraphicsItem* parent = nullptr);
    ~GraphicsDefaultLisPanel() override;

    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    // Refreshes the texts only when the pointer changes.
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    void Reset() override {}

    // Always refreshes the texts, also for the same match.
    void SetSearchMatch(const System::IActiveObjectPtr& match) override;
    bool CanActivate() override { return true; }
    bool CanShowOnMap() override { return true; }

    int CalloutOption() override { return 0; }

    const System::IActiveObjectPtr& SearchMatch() const { return secondObject_; }
    void UpdateTexts();

private:
    System::IActiveObjectPtr object_;
    System::IActiveObjectPtr secondObject_;
};

#pragma once
// A search result panel around the list panel of the result's object: the
// list panel fills it, and a new list panel is asked for whenever the bound
// object is of another class than the one shown.
#include "gui/Basic/QGraphicsTarnWidget.h"
#include "search/SearchInterfaces.h"

class GraphicsDefaultSearchPanel : public QGraphicsTarnWidget, public virtual Search::IGraphicsSearchPanel {
    Q_OBJECT

public:
    // Keeps the wrapped panel (may be null) and makes its widget a child item.
    explicit GraphicsDefaultSearchPanel(IGraphicsListPanel* wrapped);
    ~GraphicsDefaultSearchPanel() override;

    System::IActiveObjectPtr GetActiveObject() const override;
    void SetActiveObject(const System::IActiveObjectPtr& object) override { BindWrapped(object); }
    QGraphicsWidget* GetWidget() override { return this; }
    void Reset() override;

    void SetSearchMatch(const System::IActiveObjectPtr&) override {}
    bool CanActivate() override { return true; }
    bool CanShowOnMap() override { return true; }

    QSizeF SizeForWidth(int width) override;
    QSizeF SizeForHeight(int height) override;

    IGraphicsListPanel* Wrapped() const { return wrapped_; }

    // Gives back a wrapped panel of another class (or all of it for an empty
    // object), then asks for a new one or rebinds the kept one, and makes it
    // fill the search panel.
    void BindWrapped(const System::IActiveObjectPtr& object);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    void Adopt(IGraphicsListPanel* panel);
    QSizeF WrappedSize(const QSizeF& constraint) const;

    IGraphicsListPanel* wrapped_ = nullptr;
};

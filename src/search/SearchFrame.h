#pragma once
// The search screen ("search_frame"): its widget holds the result list; the
// shared search box above the screens hands it typed text. The screen keeps
// the text and the reference point in the screen history, offers "Show on
// map" for found organisations and branches and, without a hardware
// keyboard, a "Search" entry that puts the focus into the search box.
#include "System/NearbyInterfaces.h"
#include "gui/Basic/QGraphicsTarnWidget.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/SimpleButton.h"
#include "search/SearchInterfaces.h"
#include "search/SearchResult.h"

#include <QPointer>

namespace Search {

class SearchFrame;

class SearchWidget : public QGraphicsTarnWidget {
    Q_OBJECT
public:
    explicit SearchWidget(SearchFrame* frame);
    ~SearchWidget() override;
    ISearchWidgetList* List() const { return list_; }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    ISearchWidgetList* list_ = nullptr;
};

class SearchFrame : public System::ScreenFrame, public Core::ISearchHandler {
    Q_OBJECT
public:
    SearchFrame();
    ~SearchFrame() override;

    void Initialize() override;
    void Activate() override;

    QString GetCaption() const override;
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;
    void SetParameters(const System::PropertyList& parameters) override;
    void SaveState(System::PropertyList& state) override;

    void TextChanged(const QString& text) override;
    void EnterPressed(const QString& text) override;
    void ShowSearch(const QString& text) override;

    // Hands the text or the forced list to the result list.
    void SetSearch(const QString& text, const QList<System::ASyncId>& forced);

    System::SimpleButton* ShowOnMapButton() const { return showOnMapButton.data(); }
    ISearchWidgetList* List() const { return widget ? widget->List() : nullptr; }
    const SearchRawResultList& LastResults() const { return lastResults; }

public Q_SLOTS:
    void OnNewSearchResults(Search::SearchRawResultList list);
    void OnShowOnMap();

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnShown(const System::SwitchFrameContextPtr& context) override;
    void OnHiding(const System::SwitchFrameContextPtr& context) override;

private:
    QPointer<System::SimpleButton> showOnMapButton;
    SearchRawResultList lastResults;
    Cartography::IReferencePoint::Data refPoint;
    QString rememberedText;
    QPointer<SearchWidget> widget;
    bool settingText = false;
};

} // namespace Search

#pragma once
// The search result list: turns typed text into background searches after a
// typing pause, shows a "Searching..." box, one row per result as results
// arrive and a no-results row when nothing was found; with an empty text it
// shows the search history under a "Search near me" row.
#include "System/NearbyInterfaces.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "search/ASyncSearchResultList.h"
#include "search/SearchInterfaces.h"

#include <QTimer>

#include <set>

class GlassDlgWidget;

namespace Search {

// A row of the history view: one search phrase.
class HistoryButton : public GraphicsTextButtonPrimitive {
    Q_OBJECT
public:
    explicit HistoryButton(const QString& phrase, QGraphicsItem* parent = nullptr);
    const QString& Phrase() const { return phrase_; }

Q_SIGNALS:
    void SignalHistoryClicked(const QString& phrase);

protected:
    void EmitClicked() override;

private:
    QString phrase_;
};

class SearchWidgetListBase : public GraphicsListWidget {
    Q_OBJECT
    Q_PROPERTY(int searchMinimalGroupSize READ MinimalGroupSize WRITE SetMinimalGroupSize)
    Q_PROPERTY(int searchTopRelevantSize READ TopRelevantSize WRITE SetTopRelevantSize)
    Q_PROPERTY(bool searchShowGroupsFirst READ ShowGroupsFirst WRITE SetShowGroupsFirst)

public:
    explicit SearchWidgetListBase(const std::set<int>& classFilter, QGraphicsItem* parent = nullptr);
    ~SearchWidgetListBase() override;

    int MinimalGroupSize() const { return properties_.minimalGroupSize; }
    void SetMinimalGroupSize(int v) { properties_.minimalGroupSize = v; }
    int TopRelevantSize() const { return properties_.topRelevantSize; }
    void SetTopRelevantSize(int v) { properties_.topRelevantSize = v; }
    bool ShowGroupsFirst() const { return properties_.showGroupsFirst; }
    void SetShowGroupsFirst(bool v) { properties_.showGroupsFirst = v; }

    ASyncSearchResultList& AsyncList() { return asyncList; }
    int RowsAdded() const { return rowsAdded; }

    // Marks runs of result rows and of other rows as first / last.
    void UpdateGroupPositions(const QList<QGraphicsWidget*>& rows) override;

public Q_SLOTS:
    virtual void OnEOL() {}
    virtual void OnNewSearch(Search::SearchRawResultList list) { (void)list; }
    virtual void OnNewObject(Search::SearchResultPtr result);

protected:
    const SearchProperties& Properties() const { return properties_; }
    // The row made for a result, or null.
    virtual QGraphicsWidget* MakeRow(const SearchResultPtr& result);

    ASyncSearchResultList asyncList;
    std::set<int> classFilter;
    int rowsAdded = 0;

private:
    SearchProperties properties_;
};

class SearchWidgetList : public SearchWidgetListBase, public ISearchWidgetList {
    Q_OBJECT
public:
    explicit SearchWidgetList(const std::set<int>& classFilter, QGraphicsItem* parent = nullptr);
    ~SearchWidgetList() override;

    void Search(const QString& text) override;
    void Find(const QString& text) override;
    QGraphicsWidget* Widget() override { return this; }
    void SetSearch(const QString& text, const QList<System::ASyncId>& forced) override;
    void ShowHistory() override;
    void SetReferencePoint(const Cartography::IReferencePoint::Data& point) override { refPoint = point; }
    QObject* Object() override { return this; }

    // Rows run their primary action as a choice: the list emits
    // SignalSelectActiveObject with the row's object instead of opening it.
    void SetSelectMode(bool on) { selectMode = on; }

    int SearchDelay() const { return searchDelay; }
    int SearchDelayOneChar() const { return searchDelayOneChar; }
    QTimer* Timer() const { return timer; }
    GlassDlgWidget* SearchingBox() const { return searchingBox; }
    bool HistoryShown() const { return historyShown; }
    bool ForcedShown() const { return forcedShown; }
    const QString& LastText() const { return lastText; }

Q_SIGNALS:
    void SignalSelectActiveObject(System::IActiveObjectPtr object);
    void SignalNewSearchResults(Search::SearchRawResultList list);
    void SignalQueueSearchNearMe();

public Q_SLOTS:
    void OnFind(QString text) { Find(text); }
    void OnHistoryClicked(const QString& phrase);
    void OnStartTimer();
    void OnNewObject(Search::SearchResultPtr result) override;
    void OnNewSearch(Search::SearchRawResultList list) override;
    void OnEOL() override;
    void OnSearchNearMe();
    void OnSearchEverywhere();
    void OnBackgroundSearchBegin() {}
    void OnBackgroundSearchEnd(bool ok) { (void)ok; }
    void OnDetermineLocation(bool success);
    void FindByLoc();
    void OnRowChosen(System::IActiveObjectPtr object);

protected:
    QGraphicsWidget* MakeRow(const SearchResultPtr& result) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    void ShowHistoryView();
    bool AddSearchEverywhereRow();
    void AddSearchNearMeRow();
    void SearchNow(const QString& text);

    bool forcedShown = false;
    QString lastText;
    QString pendingText;
    bool historyShown = false;
    int suppress = 0;
    GlassDlgWidget* searchingBox = nullptr;
    int searchDelay = 1500;
    int searchDelayOneChar = 3000;
    QTimer* timer = nullptr;
    Cartography::IReferencePoint::Data refPoint;
    bool selectMode = false;
};

// The style name of the no-results row.
const QString& NoResultsStyleName();

} // namespace Search

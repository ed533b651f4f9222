#pragma once
// The search service: the history of the last ten distinct search texts,
// newest first, kept in the settings group "Search" under "SearchHistory";
// opening the search screen with or without a text.
#include "System/ComponentBase.h"
#include "search/SearchInterfaces.h"

namespace Search {

class SearchManager : public System::NVComponentBase, public ISearchManager {
    Q_OBJECT
public:
    static constexpr int kHistorySize = 10;

    SearchManager();

    void Initialize() override;
    void Activate() override {}

    ISearchWidgetList* CreateSearchWidgetList() override;
    ISearchDialog* CreateSearchDialog() override;
    void AddToHistory(const QString& text) override;
    QStringList GetHistory() const override { return history; }
    void OpenSearch() override;
    void ShowSearch(const QString& text, const QList<System::ASyncId>& forced) override;
    void LoadHistory() override;

private:
    QStringList history;
};

} // namespace Search

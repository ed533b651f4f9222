/*
 * Keeps the recent search texts and brings up the search screen. The history is held in memory and
 * written to its settings entry after each addition; LoadHistory() replaces the copy in memory
 * from that entry. A text to be searched goes straight to the search screen when that is the
 * current one, and otherwise travels as state properties of a screen switch.
 */
#include "search/SearchManager.h"

#include "System/PropertyList.h"
#include "System/ScreenInterfaces.h"
#include "core/ISettingEntry.h"
#include "core/Settings.h"
#include "search/SearchDialog.h"
#include "search/SearchFrame.h"
#include "search/SearchWidgetList.h"

namespace Search {

const char* const kForceSearchListKey = "force_search_list";
const char* const kSearchStringKey = "search_string";
const char* const kFocusSearchBoxKey = "focus_searchbox";
const char* const kRefPointKey = "refpoint";
const char* const kSearchFrameId = "search_frame";

namespace {
const QString& HistoryGroup()
{
    static const QString group = QStringLiteral("Search");
    return group;
}
const QString& HistoryKey()
{
    static const QString key = QStringLiteral("SearchHistory");
    return key;
}
} // namespace

SearchManager::SearchManager() : System::NVComponentBase("SearchManager")
{
    setObjectName(QStringLiteral("SearchManager"));
}

void SearchManager::Initialize()
{
    RegisterComponent();
    RegisterInterface<ISearchManager>(this);
}

ISearchWidgetList* SearchManager::CreateSearchWidgetList()
{
    return new SearchWidgetList(std::set<int>());
}

ISearchDialog* SearchManager::CreateSearchDialog()
{
    return new SearchDialog();
}

void SearchManager::AddToHistory(const QString& text)
{
    if (text.isEmpty())
        return;
    const QString trimmed = text.trimmed();
    // Removing first moves a repeated text to the front instead of listing it twice: with a, b, c
    // in the list, adding "c " gives c, a, b.
    history.removeAll(trimmed);
    history.prepend(trimmed);
    // With ten texts stored, a new one makes eleven and the oldest drops off the end.
    while (history.size() > kHistorySize)
        history.removeLast();
    if (Core::ISettingEntryPtr entry = Core::Settings::GetSettingEntry(HistoryGroup(), Core::ISettings::EntryCity))
        entry->SetValue(HistoryKey(), history);
}

void SearchManager::LoadHistory()
{
    // Emptied first, so that no earlier texts remain when there is no settings entry.
    history.clear();
    if (Core::ISettingEntryPtr entry = Core::Settings::GetSettingEntry(HistoryGroup(), Core::ISettings::EntryCity))
        history = entry->Value(HistoryKey(), QStringList()).toStringList();
}

void SearchManager::OpenSearch()
{
    // Goes through the handler interface that the search screen serves; without a handler the call
    // does nothing.
    if (auto handler = Resolve<Core::ISearchHandler>())
        handler->ShowSearch(QString());
}

void SearchManager::ShowSearch(const QString& text, const QList<System::ASyncId>& forced)
{
    auto manager = Resolve<System::IScreenManager>();
    if (!manager)
        return;
    System::IScreenFramePtr current = manager->GetCurrentFrame();
    if (!current)
        return;
    System::IScreenFramePtr frame = Resolve<System::IScreenFrame>(kSearchFrameId);
    if (!frame)
        return;
    // No switch is needed when the search screen is already current: it takes the text and the
    // forced list directly.
    if (frame->GetFrameId() == current->GetFrameId()) {
        if (auto search = boost::dynamic_pointer_cast<SearchFrame>(frame))
            search->SetSearch(text, forced);
        return;
    }
    System::PropertyList state;
    state.Set(kForceSearchListKey, forced);
    state.Set(kSearchStringKey, text);
    manager->SwitchToFrame(frame, state, 1, QVariant());
}

} // namespace Search

#pragma once
// The search's service interfaces: the search manager (history, opening the
// search screen) and the handler that shows the search screen.
#include "System/ASyncId.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <boost/shared_ptr.hpp>

namespace Core {

// Shows the search screen with a text (served by the search screen).
class ISearchHandler {
public:
    virtual ~ISearchHandler() = default;
    virtual void ShowSearch(const QString& text) = 0;
    // Hands a text or a forced list of objects to the shown search screen.
    virtual void SetSearch(const QString& text, const QList<System::ASyncId>& forced) = 0;
};

} // namespace Core

namespace Search {

// State keys of the search screen.
extern const char* const kForceSearchListKey; // "force_search_list"
extern const char* const kSearchStringKey;    // "search_string"
// The search screen's registered id.
extern const char* const kSearchFrameId; // "search_frame"

class ISearchManager {
public:
    virtual ~ISearchManager() = default;
    virtual void AddToHistory(const QString& text) = 0;
    virtual QStringList GetHistory() const = 0;
    virtual void OpenSearch() = 0;
    virtual void ShowSearch(const QString& text, const QList<System::ASyncId>& forced) = 0;
    virtual void LoadHistory() = 0;
};

typedef boost::shared_ptr<ISearchManager> ISearchManagerPtr;

} // namespace Search

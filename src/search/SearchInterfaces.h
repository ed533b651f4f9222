#pragma once
// The search's service interfaces: the handler that takes typed text (the
// search screen), the search manager (history, result lists, dialogs,
// opening the search screen), the shared search box, the result list, the
// search dialog and the panel that shows a search result's object.
#include "System/ASyncId.h"
#include "System/NearbyInterfaces.h"
#include "System/ScreenInterfaces.h"
#include "gui/Basic/GraphicsActiveObject.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <boost/shared_ptr.hpp>

class QGraphicsWidget;
class QObject;

namespace Core {

// Takes what is typed into the search box (served by the search screen).
class ISearchHandler {
public:
    virtual ~ISearchHandler() = default;
    // A changed text: searched after the typing pause.
    virtual void TextChanged(const QString& text) = 0;
    // Enter: searched at once.
    virtual void EnterPressed(const QString& text) = 0;
    // Opens the search screen with a text.
    virtual void ShowSearch(const QString& text) = 0;
};

} // namespace Core

namespace Search {

// State keys of the search screen.
extern const char* const kForceSearchListKey; // "force_search_list"
extern const char* const kSearchStringKey;    // "search_string"
extern const char* const kFocusSearchBoxKey;  // "focus_searchbox"
extern const char* const kRefPointKey;        // "refpoint"
// The search screen's registered id.
extern const char* const kSearchFrameId; // "search_frame"

// The result list of the search screen and the search dialog. Its object
// (Object()) emits SignalSelectActiveObject(System::IActiveObjectPtr) and
// SignalNewSearchResults(Search::SearchRawResultList).
class ISearchWidgetList {
public:
    virtual ~ISearchWidgetList() = default;
    // Searches at once.
    virtual void Search(const QString& text) = 0;
    // Searches after the typing delay.
    virtual void Find(const QString& text) = 0;
    virtual QGraphicsWidget* Widget() = 0;
    // Shows the text in the search box and searches it, or lists the
    // forced objects when there are any.
    virtual void SetSearch(const QString& text, const QList<System::ASyncId>& forced) = 0;
    // Shows the history when the list is empty or the view is to be rebuilt.
    virtual void ShowHistory() = 0;
    virtual void SetReferencePoint(const Cartography::IReferencePoint::Data& point) = 0;
    virtual QObject* Object() = 0;
};

// The search dialog: pick an object by searching for it. Its object
// (Object()) emits SignalSelectActiveObject(System::IActiveObjectPtr) with
// the chosen object.
class ISearchDialog {
public:
    virtual ~ISearchDialog() = default;
    virtual System::IModalDialog* GetDialog() = 0;
    virtual QObject* Object() = 0;
};

class ISearchManager {
public:
    virtual ~ISearchManager() = default;
    // A new result list; the caller owns its widget.
    virtual ISearchWidgetList* CreateSearchWidgetList() = 0;
    // A new search dialog; the caller owns it.
    virtual ISearchDialog* CreateSearchDialog() = 0;
    virtual void AddToHistory(const QString& text) = 0;
    virtual QStringList GetHistory() const = 0;
    virtual void OpenSearch() = 0;
    virtual void ShowSearch(const QString& text, const QList<System::ASyncId>& forced) = 0;
    virtual void LoadHistory() = 0;
};

typedef boost::shared_ptr<ISearchManager> ISearchManagerPtr;

// The shared search box in the panel above the screens. The shell places
// its widget, calls UpdateForScreen for every screen it shows and Clear when
// it goes to the main menu.
class ISearchEditBox {
public:
    virtual ~ISearchEditBox() = default;
    // Sets the text; the change is reported like a typed one.
    virtual void SetText(const QString& text) = 0;
    virtual QString Text() const = 0;
    // Made on the first call; the component keeps and deletes it.
    virtual QGraphicsWidget* Widget() = 0;
    // The fifth screen option of the screen chooses what the box shows:
    // 2 the text field, 1 a button to the search screen, else nothing.
    virtual void UpdateForScreen(const System::IScreenFramePtr& screen) = 0;
    // Ends input and empties the text.
    virtual void Clear() = 0;
    virtual bool HasFocus() const = 0;
    virtual void SetFocus() = 0;
    // Ends input and keeps the text.
    virtual void FinishInput() = 0;
    virtual QRectF InputRect() const = 0;
    virtual bool IsFieldShown() const = 0;
};

// A panel that shows the object of a search result: told what else the
// search matched, and asked whether a row's secondary button is offered.
class IGraphicsSearchPanel : public virtual IGraphicsActiveObject {
public:
    virtual void SetSearchMatch(const System::IActiveObjectPtr& match) = 0;
    virtual bool CanActivate() = 0;
    virtual bool CanShowOnMap() = 0;
};

} // namespace Search

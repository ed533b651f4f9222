/*
 * Typed text reaches Find, which waits on a timer before it calls Search; Search drops unchanged
 * text and goes on to a background search or, for empty text, to the history view. The background
 * list answers through signals: a new search empties the rows, each accepted result adds a row
 * through the virtual MakeRow, and the end of the list brings a message if no row was added.
 * lastText, historyShown and forcedShown decide whether Search starts anything, so handlers that
 * must repeat a search change them first.
 */
#include "search/SearchWidgetList.h"

#include "System/LocationInterfaces.h"
#include "System/Logger.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "search/SearchRows.h"

#include <QGraphicsSceneResizeEvent>

#include <exception>

namespace Search {

namespace {

const int kCentredWrapped = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
const char* const kListContext = "Search::SearchWidgetList";

// The slots in this file catch exceptions and report them here, because Qt does not support
// exceptions that leave a slot and pass through its event loop.
void LogListFailure(const std::exception& e)
{
    NVLOG(System::LogError, kListContext, QString::fromUtf8(e.what()));
}

// An integer the theme gave the object under the name, or the fallback.
int ThemeInt(const QObject* object, const char* name, int fallback)
{
    const QVariant v = object->property(name);
    if (!v.isValid())
        return fallback;
    // A property can be present and still not be a number: "800" gives 800, while "fast" leaves ok
    // false and gives the fallback.
    bool ok = false;
    const int value = v.toInt(&ok);
    return ok ? value : fallback;
}

// History phrases and search results count as the same sort of row; buttons such as "Search
// everywhere" and the no-results text do not.
bool IsResultRow(QGraphicsWidget* row)
{
    return qobject_cast<HistoryButton*>(row) || qobject_cast<ActiveObjectButtonSearch*>(row);
}

} // namespace

// OnEOL sets this as the style name of its text and UpdateGroupPositions compares object names
// with it, so both must take the string from here.
const QString& NoResultsStyleName()
{
    static const QString name = QStringLiteral("NoResultsText");
    return name;
}

// ---------------------------------------------------------------------------

HistoryButton::HistoryButton(const QString& phrase, QGraphicsItem* parent)
    : GraphicsTextButtonPrimitive(phrase, kCentredWrapped, parent), phrase_(phrase)
{
    ApplyTheme(this, false);
}

void HistoryButton::EmitClicked()
{
    // The ordinary click signal goes out first, then the one that carries the phrase.
    GraphicsTextButtonPrimitive::EmitClicked();
    Q_EMIT SignalHistoryClicked(phrase_);
}

// ---------------------------------------------------------------------------

SearchWidgetListBase::SearchWidgetListBase(const std::set<int>& filter, QGraphicsItem* parent)
    : GraphicsListWidget(parent, Qt::Vertical, 0), classFilter(filter)
{
    // Done before the connections, since Qt can queue a signal's arguments only when their types
    // are registered.
    RegisterSearchMetaTypes();
    // Both slots are virtual, so these connections run the overrides of a derived list, which must
    // not connect them a second time.
    connect(&asyncList, &System::ASyncActiveObjectLoader::SignalEOL, this, &SearchWidgetListBase::OnEOL);
    connect(&asyncList, qOverload<Search::SearchResultPtr>(&ASyncSearchResultList::SignalNewObject), this,
            &SearchWidgetListBase::OnNewObject);
    SetOption(true);
    ApplyTheme(this, false);
}

SearchWidgetListBase::~SearchWidgetListBase()
{
    // Disconnecting comes before Cancel so that signals sent while cancelling cannot reach a list
    // that is already being destroyed.
    asyncList.disconnect(this);
    asyncList.Cancel();
}

void SearchWidgetListBase::OnNewObject(Search::SearchResultPtr result)
{
    try {
        if (!result)
            return;
        const System::IActiveObjectPtr target = result->GetTarget();
        if (!target)
            return;
        // An empty filter lets every type through; otherwise the type of the target, not of the
        // search result, must be in the set.
        if (!classFilter.empty() && classFilter.count(int(target->Type())) == 0)
            return;
        if (QGraphicsWidget* row = MakeRow(result)) {
            AddItem(row, 0);
            // Counts only rows that were really added. If the filter drops all results the count
            // stays 0, and OnEOL treats the search as having found nothing.
            ++rowsAdded;
        }
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

QGraphicsWidget* SearchWidgetListBase::MakeRow(const SearchResultPtr& result)
{
    IGraphicsActiveObject* panel =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(GraphicsActiveObjectFactory::SearchButtonClassId(),
                                                              result, false);
    if (!panel)
        return nullptr;
    ActiveObjectButtonSearch* row = dynamic_cast<ActiveObjectButtonSearch*>(panel);
    if (!row) {
        // The factory made a panel of another class, which cannot serve as a row here, so it is
        // given back instead of being leaked.
        IGraphicsActiveObject::ReleaseToFactory(panel, false);
        return nullptr;
    }
    row->SetStyleName(QString());
    return row;
}

// Builds one word per row: 1 marks the first row of a run, 2 the last, and 3 a run of one. A
// button followed by two results gives 3, 1, 2. The button starts a run, the first result starts
// another and so closes the button's, and the end of the list closes the second.
void SearchWidgetListBase::UpdateGroupPositions(const QList<QGraphicsWidget*>& rows)
{
    QVector<int> words(rows.size(), 0);
    for (int i = 0; i < rows.size(); ++i) {
        // The no-results text starts a run even after another non-result row, so "Search
        // everywhere" followed by that text gives 3, 3.
        const bool starts = i == 0 || rows.at(i)->objectName() == NoResultsStyleName()
                            || IsResultRow(rows.at(i)) != IsResultRow(rows.at(i - 1));
        if (!starts)
            continue;
        words[i] |= 1;
        // Adding 2 is sound because a row is closed at most once: by the start of the next row's
        // run, or by the end of the list.
        if (i > 0)
            words[i - 1] += 2;
    }
    if (!rows.isEmpty())
        words[rows.size() - 1] += 2;
    for (int i = 0; i < rows.size(); ++i)
        if (QGraphicsTarnWidget* row = qobject_cast<QGraphicsTarnWidget*>(rows.at(i)))
            row->SetModeWord(words[i]);
}

// ---------------------------------------------------------------------------

SearchWidgetList::SearchWidgetList(const std::set<int>& filter, QGraphicsItem* parent)
    : SearchWidgetListBase(filter, parent)
{
    // Qt calls slots in the order they were connected, so this list has dropped its old rows
    // before listeners of SignalNewSearchResults hear of the new search.
    connect(&asyncList, &ASyncSearchResultList::SignalNewSearch, this, &SearchWidgetList::OnNewSearch);
    connect(&asyncList, &ASyncSearchResultList::SignalNewSearch, this, &SearchWidgetList::SignalNewSearchResults);
    connect(&asyncList, &ASyncSearchResultList::SignalBackgroundSearchBegin, this,
            &SearchWidgetList::OnBackgroundSearchBegin);
    connect(&asyncList, &ASyncSearchResultList::SignalBackgroundSearchEnd, this,
            &SearchWidgetList::OnBackgroundSearchEnd);
    searchingBox = new GlassDlgWidget(tr("Searching..."), QString());
    searchingBox->setParentItem(this);
    searchingBox->setZValue(1);
    searchingBox->hide();
    ApplyTheme(this, false);
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &SearchWidgetList::OnStartTimer);
    // Read after ApplyTheme, which is what supplies the properties. Without a usable value the
    // defaults from the header stay: 1500 ms, and 3000 ms for a single character.
    searchDelay = ThemeInt(this, "searchDelay", searchDelay);
    searchDelayOneChar = ThemeInt(this, "searchDelayOneChar", searchDelayOneChar);
}

SearchWidgetList::~SearchWidgetList()
{
    if (timer)
        timer->stop();
}

void SearchWidgetList::Find(const QString& text)
{
    // Stored before any return, so a timer that is already running will use the newest text when
    // it fires.
    pendingText = text;
    // Clearing the text takes effect at once, without the typing pause.
    if (text.isEmpty()) {
        Search(pendingText);
        return;
    }
    // While SetSearch writes to the edit box, a Find call that comes back from it must not start a
    // delayed search of its own.
    if (suppress > 0)
        return;
    // Starting a running timer restarts it, so only a pause in typing leads to a search. With the
    // defaults "a" waits 3000 ms; adding "b" in that time begins a new wait of 1500 ms.
    timer->setInterval(text.size() >= 2 ? searchDelay : searchDelayOneChar);
    timer->start();
}

void SearchWidgetList::OnStartTimer()
{
    try {
        Search(pendingText);
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

void SearchWidgetList::Search(const QString& text)
{
    if (suppress > 0)
        return;
    const QString t = text.trimmed();
    // Trimmed text is compared, so "cafe " after "cafe" starts nothing. The same text does run
    // again when the history or a forced list is showing, because the rows on screen are then not
    // its results.
    if (t == lastText && !historyShown && !forcedShown)
        return;
    lastText = t;
    if (t.isEmpty()) {
        ShowHistoryView();
        return;
    }
    SearchNow(lastText);
}

void SearchWidgetList::SearchNow(const QString& text)
{
    Clear();
    forcedShown = false;
    historyShown = false;
    // The box stays up until the new search is announced, a result arrives, the list ends or the
    // history view takes over.
    searchingBox->show();
    asyncList.StartSearch(text, Properties());
}

void SearchWidgetList::SetSearch(const QString& text, const QList<System::ASyncId>& forced)
{
    // A counter rather than a flag, so a nested call cannot lift the block early. It is lowered
    // only after the catch, and a failure to fill the edit box does not stop the search below.
    ++suppress;
    try {
        if (auto box = System::NVComponentBase::Resolve<ISearchEditBox>())
            box->SetText(text);
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
    --suppress;
    if (forced.isEmpty()) {
        Search(text);
        return;
    }
    // Makes the next Search run even if its text equals lastText, so that an ordinary search can
    // replace the forced results.
    forcedShown = true;
    asyncList.StartLoad(text, forced);
}

void SearchWidgetList::OnNewSearch(Search::SearchRawResultList list)
{
    (void)list;
    try {
        // OnEOL relies on this reset: the count must cover only results that arrive after this
        // signal. The "near me" row added below is not counted.
        rowsAdded = 0;
        historyShown = false;
        Clear();
        searchingBox->hide();
        AddSearchNearMeRow();
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

void SearchWidgetList::OnNewObject(Search::SearchResultPtr result)
{
    searchingBox->hide();
    SearchWidgetListBase::OnNewObject(result);
}

void SearchWidgetList::OnEOL()
{
    try {
        searchingBox->hide();
        if (rowsAdded != 0)
            return;
        // Takes away the "near me" row as well, so the message stands alone or below "Search
        // everywhere".
        Clear();
        AddSearchEverywhereRow();
        // The typed text is shown back as plain text.
        GraphicsTextPrimitive* text = new GraphicsTextPrimitive(
            tr("Not match any documents to the phrase \"%1\"").arg(lastText), kCentredWrapped);
        text->SetStyleName(NoResultsStyleName());
        AddItem(text, 0);
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

void SearchWidgetList::ShowHistoryView()
{
    searchingBox->hide();
    forcedShown = false;
    // The timer and the running search are stopped before the early return, so that even when the
    // history is already on screen no late result can replace it.
    timer->stop();
    asyncList.Cancel();
    if (historyShown)
        return;
    Clear();
    // The empty list tells listeners that the earlier results are no longer shown.
    Q_EMIT SignalNewSearchResults(SearchRawResultList());
    AddSearchNearMeRow();
    // Set before the manager is looked up, so the view counts as shown even when there are no
    // phrases to list.
    historyShown = true;
    auto manager = System::NVComponentBase::Resolve<ISearchManager>();
    if (!manager)
        return;
    for (const QString& phrase : manager->GetHistory()) {
        HistoryButton* button = new HistoryButton(phrase);
        connect(button, &HistoryButton::SignalHistoryClicked, this, &SearchWidgetList::OnHistoryClicked);
        AddItem(button, 0);
    }
}

void SearchWidgetList::ShowHistory()
{
    try {
        if (historyShown) {
            // Lowering the flag gets past the early return in ShowHistoryView and forces a
            // rebuild. If the history is not showing, it is opened only into an empty list, so
            // existing results are left alone.
            historyShown = false;
            ShowHistoryView();
        } else if (Count() == 0) {
            ShowHistoryView();
        }
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

void SearchWidgetList::OnHistoryClicked(const QString& phrase)
{
    try {
        // The empty id list sends SetSearch straight to Search, so a clicked phrase does not wait
        // for the typing timer.
        SetSearch(phrase, QList<System::ASyncId>());
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

// Returns true only if a row was added, which needs a reference point whose object has a spatial
// object. AddSearchNearMeRow uses the answer to offer one of the two rows, never both.
bool SearchWidgetList::AddSearchEverywhereRow()
{
    auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
    if (!point)
        return false;
    const System::IActiveObjectPtr object = point->GetObject();
    if (!object || !object->SpatialObject())
        return false;
    GraphicsTextButtonPrimitive* button = new GraphicsTextButtonPrimitive(tr("Search everywhere"), kCentredWrapped);
    button->SetStyleName(QStringLiteral("SearchWidgetList-SearchEverywhere"));
    connect(button, &GraphicsButtonPrimitive::SignalClicked, this, &SearchWidgetList::OnSearchEverywhere);
    AddItem(button, 0);
    return true;
}

void SearchWidgetList::AddSearchNearMeRow()
{
    if (AddSearchEverywhereRow())
        return;
    QString label;
    QString name;
    // Kind 2 names the reference object on a second line if there is one, and kind 1 needs no
    // further test. For other kinds the row appears only if the location service says it can find
    // a position.
    if (refPoint.kind == 2) {
        label = tr("Search near ");
        if (refPoint.object)
            name = refPoint.object->Caption();
    } else if (refPoint.kind == 1) {
        label = tr("Search near me");
    } else if (auto service = System::NVComponentBase::Resolve<Location::ILocationService>()) {
        if (service->CanDetermineLocation())
            label = tr("Search near me");
    }
    if (label.isEmpty())
        return;
    GraphicsButtonPrimitive* button = new GraphicsButtonPrimitive(Qt::Vertical);
    GraphicsTextPrimitive* first = new GraphicsTextPrimitive(label, kCentredWrapped);
    first->SetStyleName(QStringLiteral("SearchWidgetList-SearchNearMe-button_name"));
    button->AddItem(first, GraphicsPanelPrimitive::StretchPreferred);
    if (!name.isEmpty()) {
        GraphicsTextPrimitive* second = new GraphicsTextPrimitive(name, kCentredWrapped);
        second->SetStyleName(QStringLiteral("SearchWidgetList-SearchNearMe-object_name"));
        button->AddItem(second, GraphicsPanelPrimitive::StretchPreferred);
    }
    button->SetStyleName(QStringLiteral("SearchWidgetList-SearchNearMe"));
    connect(button, &GraphicsButtonPrimitive::SignalClicked, this, &SearchWidgetList::OnSearchNearMe);
    // This connection has the list at both ends and so outlives the button. The unique flag keeps
    // it single however often the row is rebuilt, and the queued flag makes the handler run later,
    // from the event loop.
    connect(this, &SearchWidgetList::SignalQueueSearchNearMe, this, &SearchWidgetList::OnSearchNearMe,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    AddItem(button, 0);
}

void SearchWidgetList::OnSearchNearMe()
{
    try {
        // A kind 2 point is already known, so it is applied and the search repeated without
        // opening the location dialog.
        if (refPoint.kind == 2) {
            if (auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>())
                point->SetData(refPoint);
            FindByLoc();
            return;
        }
        auto dialog = System::NVComponentBase::Resolve<Location::IDetermineLocDlg>();
        if (!dialog || dialog->IsOpen())
            return;
        // The slot takes only the first of the signal's two arguments, which Qt allows; the job id
        // is of no use here.
        Location::IDetermineLocDlg::Connect(dialog.get(), SIGNAL(SignalClosed(bool, int)), this,
                                            SLOT(OnDetermineLocation(bool)), Qt::UniqueConnection);
        Location::DetermineLocation(*dialog, Location::IDetermineLocDlg::CustomActionPtr());
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

void SearchWidgetList::OnDetermineLocation(bool success)
{
    try {
        // Disconnected first, whatever the outcome: WhoIsThere resolves the same dialog interface,
        // and a closing that belongs to it should not start a search here.
        if (auto dialog = System::NVComponentBase::Resolve<Location::IDetermineLocDlg>())
            Location::IDetermineLocDlg::Disconnect(dialog.get(), SIGNAL(SignalClosed(bool, int)), this,
                                                   SLOT(OnDetermineLocation(bool)));
        if (!success)
            return;
        auto service = System::NVComponentBase::Resolve<Location::ILocationService>();
        if (!service)
            return;
        const nvLocation::Data::Location location = service->GetLocation();
        if (!location.IsValid())
            return;
        const Location::LocationParams params = service->Params();
        // A larger accuracy value means a worse fix. With a limit of 100, a fix of 150 is dropped
        // and one of exactly 100 is used.
        if (*location.accuracy > double(params.usableFixAccuracy))
            return;
        auto geocoder = System::NVComponentBase::Resolve<Cartography::IGeocoder>();
        if (!geocoder)
            return;
        Cartography::Position position;
        position.kind = Cartography::ICartoView::Geographic;
        // Longitude goes into x and latitude into y; swapping them would move the point.
        position.x = *location.longitude;
        position.y = *location.latitude;
        const System::IActiveObjectPtr object = geocoder->MakeGeocodedPoint(position, 2, 0);
        if (auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>())
            point->SetPoint(object, params.nearbyRadius * 100, 1);
        FindByLoc();
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

void SearchWidgetList::FindByLoc()
{
    try {
        if (lastText.isEmpty()) {
            // Set so that ShowHistory takes its rebuild branch even when the list already has
            // rows.
            historyShown = true;
            ShowHistory();
            return;
        }
        const QString t = lastText;
        // With lastText emptied, Search no longer sees the text as unchanged and runs it against
        // the new reference point. The copy is needed because the member is cleared.
        lastText.clear();
        historyShown = false;
        Search(t);
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

void SearchWidgetList::OnSearchEverywhere()
{
    try {
        auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
        if (!point)
            return;
        // A null object removes the reference point; the history or the search is then redone, so
        // the top row and the results match the new state.
        point->Set(System::IActiveObjectPtr());
        if (historyShown) {
            ShowHistory();
            return;
        }
        const QString t = lastText;
        lastText.clear();
        if (!t.isEmpty())
            Search(t);
    } catch (const std::exception& e) {
        LogListFailure(e);
    }
}

QGraphicsWidget* SearchWidgetList::MakeRow(const SearchResultPtr& result)
{
    // The mode is read as each row is made, so changing it does not affect rows already in the
    // list.
    if (!selectMode)
        return SearchWidgetListBase::MakeRow(result);
    // A row of its own, outside the pool: its press chooses the object.
    ActiveObjectButtonSearch* row = new ActiveObjectButtonSearch(nullptr);
    row->SetActiveObject(result);
    row->setPrimaryAction(ActiveObjectButton::ClickActionEmitSignal);
    connect(row, &ActiveObjectButton::SignalButtonClicked, this, &SearchWidgetList::OnRowChosen);
    return row;
}

void SearchWidgetList::OnRowChosen(System::IActiveObjectPtr object)
{
    Q_EMIT SignalSelectActiveObject(object);
}

void SearchWidgetList::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    SearchWidgetListBase::resizeEvent(event);
    const QSizeF s = event->newSize();
    // Covers the full width and the upper half in whole units: a list of 400 by 301 gives a box of
    // 400 by 150.
    searchingBox->setGeometry(QRectF(0, 0, int(s.width()), int(s.height() / 2)));
}

} // namespace Search

/*
 * Runs the search screen: it turns the shared search box's text into searches of a result list and
 * offers the found organisations and branches on the map. As the registered Core::ISearchHandler
 * it receives typing and Enter from the box and passes them to the list, whose results come back
 * by signal and decide whether the map button is enabled. On leaving, the text is remembered and
 * the box emptied; on return with the same text only the box is refilled. While the screen itself
 * changes the box, settingText keeps those changes from starting a search.
 */
#include "search/SearchFrame.h"

#include "System/Logger.h"
#include "core/InputDevices.h"
#include "core/QueryCache.h"
#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/Rubrics.h"

#include <QGraphicsSceneResizeEvent>

#include <exception>
#include <map>
#include <vector>

namespace Search {

namespace {

const char* const kFrameContext = "Search::SearchFrame";

// The id is looked up on the first call and kept. The SearchFrame constructor calls this and
// FilialClassId, so both ids are resolved before results arrive.
const System::ActiveObjectType& OrganizationClassId()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:org");
    return id;
}

const System::ActiveObjectType& FilialClassId()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:fil");
    return id;
}

void LogFrameFailure(const std::exception& e)
{
    NVLOG(System::LogError, kFrameContext, QString::fromUtf8(e.what()));
}

} // namespace

// ---------------------------------------------------------------------------

SearchWidget::SearchWidget(SearchFrame* frame) : QGraphicsTarnWidget(nullptr)
{
    // Without a search manager, or if it gives no list, the widget stays empty and nothing is
    // connected.
    if (auto manager = System::NVComponentBase::Resolve<ISearchManager>())
        list_ = manager->CreateSearchWidgetList();
    if (!list_)
        return;
    list_->Widget()->setParentItem(this);
    // The list is known here only through its interface and a plain QObject, hence the connection
    // by name. Qt compares the signatures as text, so the argument type must be spelled the same,
    // namespace included, in the signal, the slot and both macros.
    connect(list_->Object(), SIGNAL(SignalNewSearchResults(Search::SearchRawResultList)), frame,
            SLOT(OnNewSearchResults(Search::SearchRawResultList)));
}

SearchWidget::~SearchWidget()
{
    list_ = nullptr;
}

void SearchWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    if (list_)
        list_->Widget()->setGeometry(QRectF(QPointF(0, 0), event->newSize()));
}

// ---------------------------------------------------------------------------

SearchFrame::SearchFrame() : System::ScreenFrame("SearchFrame")
{
    setObjectName(QStringLiteral("SearchFrame"));
    (void)OrganizationClassId();
    (void)FilialClassId();
}

SearchFrame::~SearchFrame() = default;

// The name makes the screen resolvable by kSearchFrameId, as the search box and ShowSearch do. The
// ISearchHandler registration is what brings the box's text here.
void SearchFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    RegisterNames(this, {kSearchFrameId});
    RegisterInterface<Core::ISearchHandler>(this);
    RegisterInterface<SearchFrame>(this);
}

void SearchFrame::Activate()
{
    // With a keyboard, the search box panel can offer its own button to this screen; without one
    // it shows no button, so an activator button is added here.
    if (!Core::InputDevices::HasKeyboard()) {
        System::ComponentEntryEx entry;
        entry.id = kSearchFrameId;
        entry.caption = tr("Search [1]", "caption");
        entry.shortCaption = tr("SEARCH", "short caption");
        entry.contextNames = {kSearchFrameId};
        entry.screenId = GetId();
        entry.parameters.Set<bool>(kFocusSearchBoxKey, true);
        AddComponent(new System::ScreenActivatorButton(entry));
    }
    System::ComponentEntry entry;
    entry.id = "SearchFrameShowOnMap";
    entry.caption = tr("Show on map", "caption");
    entry.shortCaption = tr("ON MAP", "short caption");
    entry.contextNames = {GetContextPanelName()};
    System::SimpleButton* button = new System::SimpleButton(this, SLOT(OnShowOnMap()), entry);
    // Nothing to show until a search finds organisations or branches.
    button->SetEnabled(false);
    AddComponent(button);
    // Kept so that OnNewSearchResults can enable and disable the button.
    showOnMapButton = button;
}

QString SearchFrame::GetCaption() const
{
    return tr("Search");
}

// Created on first use; until then there is no list, so the methods that need one check for null.
QGraphicsWidget* SearchFrame::GetWidget()
{
    if (!widget) {
        widget = new SearchWidget(this);
        SetWidget(widget);
    }
    return widget.data();
}

System::ScreenOptions SearchFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    // SearchEditBoxPanel::UpdateForScreen reads this entry, and 2 makes it show the text field.
    options[4] = 2;
    options[7] = 2;
    return options;
}

// The reference point travels one of two ways. A point in the parameters is taken over and also
// written to the shared IReferencePoint; without one, the shared point is read. Either way the
// list gets the resulting point.
void SearchFrame::SetParameters(const System::PropertyList& parameters)
{
    try {
        auto point = Resolve<Cartography::IReferencePoint>();
        if (!parameters.Has<Cartography::IReferencePoint::Data>(kRefPointKey)) {
            if (point)
                refPoint = point->GetData();
        } else {
            refPoint = parameters.Get<Cartography::IReferencePoint::Data>(kRefPointKey);
            if (point)
                point->SetData(refPoint);
        }
        if (ISearchWidgetList* list = List())
            list->SetReferencePoint(refPoint);
    } catch (const std::exception& e) {
        LogFrameFailure(e);
    }
}

// Saves the text that OnHiding remembered, not what the box holds now, and leaves out an empty
// text and a reference point of kind 0.
void SearchFrame::SaveState(System::PropertyList& state)
{
    if (!rememberedText.isEmpty())
        state.Set<QString>(kSearchStringKey, rememberedText);
    if (refPoint.kind != 0)
        state.Set<Cartography::IReferencePoint::Data>(kRefPointKey, refPoint);
}

// The text must be read before the box is cleared, since OnShowing later compares against it. The
// box is shared between screens, so it is emptied here.
void SearchFrame::OnHiding(const System::SwitchFrameContextPtr&)
{
    try {
        auto box = Resolve<ISearchEditBox>();
        rememberedText = box ? box->Text() : QString();
        if (box && !rememberedText.isEmpty()) {
            // A text change reported by Clear() comes back through TextChanged; without the flag
            // it would start a search for the empty text and disturb the results to be kept.
            settingText = true;
            box->Clear();
            settingText = false;
        }
    } catch (const std::exception& e) {
        // If the flag stayed set after an exception, typed text and Enter would be ignored from
        // then on.
        settingText = false;
        LogFrameFailure(e);
    }
}

// Chooses what the list shows. A forced list of ids in the parameters wins, even over a remembered
// text. Otherwise, if the screen was left with "cafe" and "cafe" comes back in the parameters,
// only the box is refilled; with "bar", or with no text, a new search is set.
void SearchFrame::OnShowing(const System::SwitchFrameContextPtr& context)
{
    ISearchWidgetList* list = List();
    if (!list || !context)
        return;
    try {
        const System::PropertyList& parameters = context->parameters;
        if (auto manager = Resolve<ISearchManager>())
            manager->LoadHistory();
        list->ShowHistory();
        const QString text = parameters.GetOr<QString>(kSearchStringKey, QString());
        if (parameters.Has<QList<System::ASyncId>>(kForceSearchListKey)) {
            list->SetSearch(text, parameters.Get<QList<System::ASyncId>>(kForceSearchListKey));
        } else if (!text.isEmpty() && text == rememberedText) {
            // Back to the screen: the text returns, the results stay.
            if (auto box = Resolve<ISearchEditBox>()) {
                settingText = true;
                box->SetText(text);
                settingText = false;
            }
        } else {
            list->SetSearch(text, QList<System::ASyncId>());
        }
    } catch (const std::exception& e) {
        settingText = false;
        LogFrameFailure(e);
    }
}

// Focus is given only now, not in OnShowing, when the screen is already up.
void SearchFrame::OnShown(const System::SwitchFrameContextPtr& context)
{
    try {
        if (context && context->parameters.GetOr<bool>(kFocusSearchBoxKey, false))
            if (auto box = Resolve<ISearchEditBox>())
                box->SetFocus();
    } catch (const std::exception& e) {
        LogFrameFailure(e);
    }
}

// Typing goes to the list's Find, while Enter goes to Search in EnterPressed.
void SearchFrame::TextChanged(const QString& text)
{
    if (ISearchWidgetList* list = List())
        if (!settingText)
            list->Find(text);
}

void SearchFrame::EnterPressed(const QString& text)
{
    if (ISearchWidgetList* list = List())
        if (!settingText)
            list->Search(text);
}

// Switches to the search screen if needed and only then sets the text. settingText is not raised,
// so the change reported by the box reaches TextChanged and is searched like typed text.
void SearchFrame::ShowSearch(const QString& text)
{
    System::IScreenFramePtr frame = Resolve<System::IScreenFrame>(kSearchFrameId);
    if (!frame)
        return;
    if (auto manager = Resolve<System::IScreenManager>()) {
        System::IScreenFramePtr current = manager->GetCurrentFrame();
        if (!current || current->GetFrameId() != GetId()) {
            System::PropertyList parameters;
            parameters.Set<bool>(kFocusSearchBoxKey, true);
            manager->SwitchToFrame(frame, parameters, 1, QVariant());
        }
    }
    if (auto box = Resolve<ISearchEditBox>())
        box->SetText(text);
}

void SearchFrame::SetSearch(const QString& text, const QList<System::ASyncId>& forced)
{
    if (ISearchWidgetList* list = List())
        list->SetSearch(text, forced);
}

void SearchFrame::OnNewSearchResults(Search::SearchRawResultList list)
{
    try {
        // Kept for OnShowOnMap, which works from the results last reported.
        lastResults = list;
        bool enable = false;
        // One organisation or branch among the hits is enough to enable the button; a grouped list
        // leaves it disabled whatever it holds.
        if (!list.grouped)
            for (const auto& hit : list.hits)
                if (hit.first == OrganizationClassId() || hit.first == FilialClassId()) {
                    enable = true;
                    break;
                }
        // The screen manager is asked to refresh only when the state really changes, not after
        // each search.
        if (showOnMapButton && showOnMapButton->IsEnabled() != enable) {
            showOnMapButton->SetEnabled(enable);
            if (auto manager = GetScreenManager())
                manager->UpdateStyle(2);
        }
    } catch (const std::exception& e) {
        LogFrameFailure(e);
    }
}

// Turns the hits into a list of branch ids in two passes. The first collects the organisations so
// that their branches are filled in by one call; the second walks the hits again and keeps their
// order. If organisation 7 has fil 100 and count 3 and is followed by branch 40, the list is 100,
// 101, 102, 40.
void SearchFrame::OnShowOnMap()
{
    try {
        std::vector<Directory::OrgInfo> records;
        std::map<int, size_t> indexOf;
        for (const auto& hit : lastResults.hits)
            if (hit.first == OrganizationClassId()) {
                // An index rather than a pointer, because push_back may move the records.
                indexOf[hit.second] = records.size();
                records.push_back(Directory::OrgInfo(hit.second, -1, 0));
            }
        if (!records.empty())
            Directory::FillOrganizationFilials(records);
        QList<int> filials;
        for (const auto& hit : lastResults.hits) {
            if (hit.first == OrganizationClassId()) {
                auto it = indexOf.find(hit.second);
                if (it == indexOf.end())
                    continue;
                const Directory::OrgInfo& r = records[it->second];
                // The branches of an organisation are taken as consecutive ids starting at fil; a
                // count of 0 adds nothing.
                for (int i = 0; i < r.count; ++i)
                    filials.append(r.fil + i);
            } else if (hit.first == FilialClassId()) {
                filials.append(hit.second);
            }
        }
        if (auto frame = Resolve<Directory::IOrganizationListFrame>())
            frame->ShowOnMap(filials);
    } catch (const std::exception& e) {
        LogFrameFailure(e);
    }
}

} // namespace Search

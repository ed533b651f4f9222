/*
 * Runs two list screens, one for organisations or branches and one for a group of branches. A show
 * call packs the content and a hash of it into a property list and switches to the frame with it;
 * RestoreState reads the same keys back and fills the widget. ListScreenState sits between the
 * two: it compares content and list hashes to decide whether the rows can stay, and whether the
 * chosen filters and order survive a refill. SaveState hands out its state, which by then carries
 * the "old" mark that tells a return from a first opening.
 */
#include "directory/screens/ListFrames.h"

#include "core/IDataFile.h"
#include "directory/objects/MapElements.h"
#include "directory/objects/WorkSchedule.h"
#include "gui/Buttons/SimpleButton.h"
#include "System/MapInterfaces.h"
#include "System/NearbyInterfaces.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTextCodec>

namespace Directory {

namespace {

// Feeds the value as four bytes, lowest first, so the hash does not depend on the machine's byte
// order: 258 goes in as 02 01 00 00. The cast to unsigned makes -1 go in as four FF bytes.
void AddWord(QCryptographicHash& hash, std::int32_t value)
{
    const std::uint32_t v = std::uint32_t(value);
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    hash.addData(bytes, 4);
}

void AddText(QCryptographicHash& hash, const QString& text)
{
    // Looked up once and reused; Qt returns null for a codec it lacks, hence the Latin-1 branch.
    static QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    hash.addData(codec ? codec->fromUnicode(text) : text.toLatin1());
}

// A shown list keeps its rows while its frame is hidden; the frame is found
// by its class.
template <class W>
void PostDeferred(W* widget)
{
    // Null until the frame has made its widget.
    if (widget)
        widget->PostDeferredUpdateIfShown();
}

// Null both when there is no reference point component and when the component holds no object;
// ListContentHash accepts either.
System::IActiveObjectPtr ReferenceObject()
{
    auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
    return point ? point->GetObject() : System::IActiveObjectPtr();
}

// Adds nothing when there is no map view. The receiver must declare a slot named OnShowOnMap, as
// the string-based SLOT is matched by name only at run time.
void AddShowOnMapButton(System::NVComponentBase* frame, const QString& caption, const QString& shortCaption,
                        const std::string& contextName, QObject* receiver)
{
    if (!System::NVComponentBase::Resolve<Cartography::ICartoView>())
        return;
    System::ComponentEntry entry;
    entry.caption = caption;
    entry.shortCaption = shortCaption;
    entry.contextNames = {contextName};
    frame->AddComponent(new System::SimpleButton(receiver, SLOT(OnShowOnMap()), entry));
}

// The saved state keeps no reference point: readers take "refpoint" only as
// a reference-point record, so a value of another type reads as absent.
void ForgetReferencePoint(System::PropertyList& state)
{
    state.Set<bool>("refpoint", false);
}

// Switches to the screen with the state.
void SwitchToScreen(System::NVComponentBase* frame, const System::PropertyList& state)
{
    // The manager needs the frame as an interface pointer, so it is resolved through its own id.
    // If either lookup fails, no switch takes place.
    System::IScreenFramePtr self = System::NVComponentBase::ResolveFirst<System::IScreenFrame>(frame->GetId());
    auto manager = System::NVComponentBase::Resolve<System::IScreenManager>();
    if (self && manager)
        manager->SwitchToFrame(self, state, 1, QVariant());
}

} // namespace

// Identifies a list by its caption, its ids in their order and the reference point; the same ids
// in another order give another hash. The result is "f:" and 32 hex digits.
QString ListContentHash(const QString& caption, const QList<int>& ids, const System::IActiveObjectPtr& reference)
{
    QCryptographicHash hash(QCryptographicHash::Md4);
    AddText(hash, caption);
    for (int id : ids)
        AddWord(hash, id);
    // The reference point's identity, made of what the object is and where it
    // lies (never of its address in memory).
    if (reference) {
        AddWord(hash, reference->Type());
        AddWord(hash, reference->Id());
        if (System::ISpatialObjectPtr spatial = reference->SpatialObject()) {
            const System::SpatialPoint c = spatial->GetCenter();
            AddWord(hash, std::int32_t(c.x));
            AddWord(hash, std::int32_t(c.y));
        }
    } else {
        // The absence of a reference point adds a word of its own to the hash.
        AddWord(hash, 0);
    }
    return QStringLiteral("f:") + QString::fromLatin1(hash.result().toHex());
}

// Takes no reference point, so moving that point leaves a group's hash unchanged. The "g:" prefix
// keeps it apart from the "f:" hashes.
QString GroupContentHash(const QString& name, const QList<int>& ids)
{
    QCryptographicHash hash(QCryptographicHash::Md4);
    AddText(hash, name);
    for (int id : ids)
        AddWord(hash, id);
    return QStringLiteral("g:") + QString::fromLatin1(hash.result().toHex());
}

// ---------------------------------------------------------------------------

bool ListScreenState::Take(const System::PropertyList& s, DirectoryListWidget& list, bool keepAfterDrop, bool& keep,
                           bool& old)
{
    state = s;
    old = state.Has<bool>("old");
    if (!old) {
        // Must come before StateHash below, so that a first opening is measured on the reset list.
        // The mark goes into the member copy, which SaveState hands out later.
        list.Reset(false);
        state.Set<bool>("old", true);
        listStateHash.clear();
    }
    const QString current = list.StateHash();
    keep = false;
    if (s.Has<QString>("hash")) {
        const QString& hash = s.Get<QString>("hash");
        const bool chosen = list.GetFilterList()->IsAnyActive() || list.Sort() != 0;
        if (old && !contentHash.isEmpty() && contentHash == hash) {
            if (listStateHash == current)
                return false;
            keep = chosen;
        } else if (old && contentHash.isEmpty() && keepAfterDrop) {
            // An empty content hash on a return means the content was dropped meanwhile; only
            // callers that ask for it carry the filters and order over.
            keep = chosen;
        }
        contentHash = hash;
    } else {
        // Without a hash there is nothing to compare, so such a state is refilled on each restore,
        // with keep false.
        contentHash.clear();
    }
    listStateHash = current;
    return true;
}

// Writes the current point into the state, or overwrites an earlier one when the list does not use
// it, so that a later restore does not bring back a stale point.
void ListScreenState::KeepReferencePoint(bool uses)
{
    auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
    if (uses && point && point->GetObject())
        state.Set<Cartography::IReferencePoint::Data>("refpoint", point->GetData());
    else
        ForgetReferencePoint(state);
}

// ---------------------------------------------------------------------------

OrganizationListFrame::OrganizationListFrame() : WidgetFrame("OrganizationListFrame", 1)
{
    setObjectName(QStringLiteral("OrganizationListFrame"));
}

void OrganizationListFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<IOrganizationListFrame>(this);
    RegisterInterface<OrganizationListFrame>(this);
}

void OrganizationListFrame::Activate()
{
    AddShowOnMapButton(this, QCoreApplication::translate("Directory::OrganizationListFrame", "Show On Map", "caption"),
                       QCoreApplication::translate("Directory::OrganizationListFrame", "SHOW ON MAP", "short caption"),
                       GetContextPanelName(), GetWidget());
    if (auto dataFile = Resolve<Core::IDataFile>())
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileAboutToClose()), this,
                                 SLOT(OnDataFileAboutToClose()));
    // Deactivate must unregister with the same level, 4, which OnLowMemory also checks.
    System::IMemoryManagment::RegisterHandler(this, 4);
}

void OrganizationListFrame::Deactivate()
{
    System::IMemoryManagment::UnregisterHandler(this, 4);
}

QString OrganizationListFrame::GetCaption() const
{
    return QCoreApplication::translate("QObject", "Organizations", "Caption");
}

System::ScreenOptions OrganizationListFrame::GetScreenOptions() const
{
    System::ScreenOptions options = WidgetFrame::GetScreenOptions();
    // The widget may not exist yet, which counts as an empty list.
    options[6] = widget_ && widget_->TotalCount() != 0 ? 1 : 0;
    return options;
}

void OrganizationListFrame::SaveState(System::PropertyList& state)
{
    state = screen_.state;
}

// The key decides which branch of RestoreState fills the list. The state is built without "old",
// so Take treats it as a first opening and the sort given here applies.
void OrganizationListFrame::Open(const char* key, const QString& caption, const QList<int>& ids, int behavior,
                                 int sortType, bool alreadySorted)
{
    System::PropertyList state;
    state.Set<QList<int>>(key, ids);
    state.Set<QString>("caption", caption);
    state.Set<int>("behavior", behavior);
    state.Set<int>("sort_type", sortType);
    state.Set<bool>("already_sorted", alreadySorted);
    state.Set<QString>("hash", ListContentHash(caption, ids, ReferenceObject()));
    SwitchToScreen(this, state);
}

void OrganizationListFrame::ShowFilials(const QString& caption, const QList<int>& ids, int behavior, int sortType,
                                        bool alreadySorted)
{
    Open("filials_list", caption, ids, behavior, sortType, alreadySorted);
}

void OrganizationListFrame::ShowOrganizations(const QString& caption, const QList<int>& ids, int behavior,
                                              int sortType, bool alreadySorted)
{
    Open("orgs_list", caption, ids, behavior, sortType, alreadySorted);
}

void OrganizationListFrame::ShowOnMap(const QList<int>& ids)
{
    if (auto element = Resolve<MapElementOrganization>()) {
        element->SetOrganization(ids);
        element->Show();
    }
}

void OrganizationListFrame::RestoreState(const System::PropertyList& s)
{
    OrganizationListWidget* list = MadeWidget();
    behavior_ = s.GetOr<int>("behavior", 0);
    // A list sorted by distance needs the reference point even if the state did not ask for it:
    // behaviour 0x08 becomes 0x28. OnHiding reads the same flag later.
    if (list->Sort() == SortByRange)
        behavior_ |= ListBehaviorUseReferencePoint;
    // Done before Take, because Take may end the restore early while the point still has to match
    // this screen.
    if (auto point = Resolve<Cartography::IReferencePoint>()) {
        if (!(behavior_ & ListBehaviorUseReferencePoint))
            point->Set(System::IActiveObjectPtr());
        else if (s.Has<Cartography::IReferencePoint::Data>("refpoint"))
            point->SetData(s.Get<Cartography::IReferencePoint::Data>("refpoint"));
    }
    bool keep = false, old = false;
    if (!screen_.Take(s, *list, true, keep, old))
        return;
    const System::PropertyList& state = screen_.state;
    // On a return the list's own order stands; the sort type and the sorted mark in the state
    // describe only the first opening.
    const int sort = old ? SortKeep : state.GetOr<int>("sort_type", 0);
    const bool alreadySorted = old ? false : state.GetOr<bool>("already_sorted", false);
    const QString caption = state.GetOr<QString>("caption", QString());
    // The rubric wins over the id lists, and branches over organisations; a state with none of
    // them empties the list.
    if (state.Has<int>("rubric_id") && state.Has<int>("rubric_type"))
        list->ShowRubric(state.Get<int>("rubric_type"), state.Get<int>("rubric_id"), behavior_, keep);
    else if (state.Has<QList<int>>("filials_list"))
        list->ShowFilials(state.Get<QList<int>>("filials_list"), caption, behavior_, keep, sort, alreadySorted);
    else if (state.Has<QList<int>>("orgs_list"))
        list->ShowOrganizations(state.Get<QList<int>>("orgs_list"), caption, behavior_, keep, sort, alreadySorted);
    else
        list->Clear();
}

void OrganizationListFrame::OnShown(const System::SwitchFrameContextPtr&)
{
    PostDeferred(widget_.data());
}

void OrganizationListFrame::OnHiding(const System::SwitchFrameContextPtr&)
{
    screen_.KeepReferencePoint(behavior_ & ListBehaviorUseReferencePoint);
}

void OrganizationListFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    // Records filters and order as the user left them, so that an untouched list passes the
    // comparison in Take on return.
    if (widget_)
        screen_.listStateHash = widget_->StateHash();
}

bool OrganizationListFrame::OnLowMemory(int level)
{
    // Only a hidden list with rows is given up; true reports that something was dropped.
    if (level != 4 || !widget_ || State() != StateHidden || widget_->Count() == 0)
        return false;
    widget_->Clear();
    // With both hashes empty, Take cannot skip the refill, and its keepAfterDrop branch applies on
    // return.
    screen_.contentHash.clear();
    screen_.listStateHash.clear();
    return true;
}

void OrganizationListFrame::OnDataFileAboutToClose()
{
    // The rows stay for now, but the next restore has to refill them instead of reusing them.
    screen_.contentHash.clear();
    screen_.listStateHash.clear();
    WorkScheduleCache::Instance().Clear();
}

// ---------------------------------------------------------------------------

OrganizationFilialListFrame::OrganizationFilialListFrame() : WidgetFrame("OrganizationFilialListFrame", 1)
{
    setObjectName(QStringLiteral("OrganizationFilialListFrame"));
}

void OrganizationFilialListFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<OrganizationFilialListFrame>(this);
    RegisterInterface<IOrganizationFilialListFrame>(this);
}

void OrganizationFilialListFrame::Activate()
{
    AddShowOnMapButton(
        this, QCoreApplication::translate("Directory::OrganizationFilialListFrame", "Show On Map", "caption"),
        QCoreApplication::translate("Directory::OrganizationFilialListFrame", "SHOW ON MAP", "short caption"),
        GetContextPanelName(), GetWidget());
}

QString OrganizationFilialListFrame::GetCaption() const
{
    return QCoreApplication::translate("Directory::OrganizationFilialListFrame", "Filials");
}

void OrganizationFilialListFrame::SaveState(System::PropertyList& state)
{
    state = screen_.state;
}

void OrganizationFilialListFrame::ShowGroup(const boost::shared_ptr<OrganizationFilialObjectsGroup>& group)
{
    if (!group)
        return;
    // The ids serve only the hash; the rows come from the group itself, which the state holds by
    // shared pointer.
    QList<int> ids;
    for (const OrganizationFilialObjectsGroup::FilialItem& item : group->Items())
        ids.append(item.id);
    System::PropertyList state;
    state.Set<boost::shared_ptr<OrganizationFilialObjectsGroup>>("fil_cmx_grp", group);
    state.Set<int>("behavior", 2);
    state.Set<QString>("hash", GroupContentHash(group->Caption(), ids));
    SwitchToScreen(this, state);
}

void OrganizationFilialListFrame::RestoreState(const System::PropertyList& s)
{
    OrganizationFilialListWidget* list = MadeWidget();
    auto point = Resolve<Cartography::IReferencePoint>();
    // Unlike the organisation list, this one leaves the current point alone when the state has
    // none.
    if (point && s.Has<Cartography::IReferencePoint::Data>("refpoint"))
        point->SetData(s.Get<Cartography::IReferencePoint::Data>("refpoint"));
    // Unlike the organisation list, a content dropped meanwhile starts with
    // the default filters and order.
    bool keep = false, old = false;
    if (!screen_.Take(s, *list, false, keep, old))
        return;
    const System::PropertyList& state = screen_.state;
    typedef boost::shared_ptr<OrganizationFilialObjectsGroup> GroupPtr;
    if (state.Has<GroupPtr>("fil_cmx_grp")) {
        // Same rule as in the organisation list: a return keeps the list's order, a first opening
        // takes it from the state.
        const int sort = old ? SortKeep : state.GetOr<int>("sort_type", 0);
        const bool alreadySorted = old ? false : state.GetOr<bool>("already_sorted", false);
        list->ShowGroup(state.Get<GroupPtr>("fil_cmx_grp"), keep, sort, alreadySorted);
    } else {
        list->Reset(true);
    }
}

void OrganizationFilialListFrame::OnShown(const System::SwitchFrameContextPtr&)
{
    PostDeferred(widget_.data());
}

void OrganizationFilialListFrame::OnHiding(const System::SwitchFrameContextPtr&)
{
    // This frame has no behaviour flag to consult, so the point is saved whenever one is set.
    screen_.KeepReferencePoint(true);
}

} // namespace Directory

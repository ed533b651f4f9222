/*
 * Lets the user pick a sort order and filter values for a list and writes them back into objects
 * shared with that list. RestoreState hands the shared sort type and filter list to the widget,
 * which shows them as radio buttons and a filter view. OK runs Accept, which may first ask for a
 * location; then ApplyChanges writes the filter values, reports the sort order to the frame and
 * last asks for the previous screen. Hiding disposes of the widget and releases the shared
 * objects.
 */
#include "directory/screens/SpecifyFilterScreen.h"

#include "directory/screens/DirectoryLists.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "System/LocationInterfaces.h"
#include "System/NearbyInterfaces.h"

#include <QCoreApplication>

namespace Directory {

namespace {

const int kRadioFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

GraphicsTextPrimitive* SectionCaption(const QString& text)
{
    auto* caption = new GraphicsTextPrimitive(text, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap);
    caption->SetStyleName(QStringLiteral("filter_widget_text"));
    return caption;
}

} // namespace

SpecifyFilterWidget::SpecifyFilterWidget() : GraphicsListWidget(nullptr, Qt::Vertical)
{
    AddItem(SectionCaption(QCoreApplication::translate("Directory::SpecifyFilterWidget", "Sorting")));
    byName_ = new GraphicsRadioButton(QStringLiteral("sort_type"),
                                      QCoreApplication::translate("Directory::SpecifyFilterWidget", "Sort by name A-Z"),
                                      kRadioFlags);
    AddItem(byName_);
    byRange_ = new GraphicsRadioButton(QStringLiteral("sort_type"),
                                       QCoreApplication::translate("Directory::SpecifyFilterWidget", "Sort by range"),
                                       kRadioFlags);
    connect(byRange_, &GraphicsButtonPrimitive::SignalClicked, this, &SpecifyFilterWidget::OnByRangeClicked);
    AddItem(byRange_);
    ApplyTheme(this, false);
    SetOption(true);
}

bool SpecifyFilterWidget::HasReference()
{
    auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
    return (point && point->GetObject()) || HasPreciseLocation();
}

bool SpecifyFilterWidget::HasPreciseLocation()
{
    return PreciseLocation();
}

void SpecifyFilterWidget::SetFilterList(const boost::shared_ptr<System::FilterList>& filters)
{
    // The old view leaves the list before its deferred deletion, and with view_ cleared a null
    // filter list makes ApplyChanges skip the filters.
    if (view_) {
        RemoveItem(view_);
        view_->deleteLater();
        view_.clear();
    }
    if (!filters)
        return;
    source_ = filters;
    if (!filtersCaption_) {
        filtersCaption_ = SectionCaption(QCoreApplication::translate("Directory::SpecifyFilterWidget", "Filters"));
        AddItem(filtersCaption_);
    }
    // The view gets a list object of its own; source_ keeps the shared one, into which
    // ApplyChanges copies the item values.
    boost::shared_ptr<System::FilterList> copy(new System::FilterList(*filters));
    view_ = new GraphicsFilterList(copy);
    AddItem(view_);
}

void SpecifyFilterWidget::SetSortType(int sortType)
{
    // Clearing the group first leaves neither button checked for SortNone, and ApplyChanges then
    // reports no order.
    byName_->UncheckGroup();
    if (sortType == SortByName) {
        byName_->SetChecked(true);
    } else if (sortType == SortByRange && byRange_) {
        // Without a reference there is nothing to measure distances from, so the button stays
        // unchecked for now; a success in OnDetermineLocation checks it.
        if (HasReference())
            byRange_->SetChecked(true);
        else
            DetermineLocation();
    }
}

void SpecifyFilterWidget::SetNoSortByRange(bool on)
{
    noSortByRange_ = on;
    if (byRange_) {
        byRange_->setVisible(!on);
        RelayoutAll();
    }
}

// True means that the answer comes through OnDetermineLocation, so the caller must not apply yet.
// The slot is connected and waiting_ set before the dialog opens, so that an immediate answer is
// neither missed nor overwritten; the unique connection keeps one closing from calling the slot
// twice.
bool SpecifyFilterWidget::DetermineLocation()
{
    auto dialog = System::NVComponentBase::Resolve<Location::IDetermineLocDlg>();
    if (!dialog || !Location::IDetermineLocDlg::Connect(dialog.get(), SIGNAL(SignalClosed(bool, int)), this,
                                                        SLOT(OnDetermineLocation(bool)), Qt::UniqueConnection))
        return false;
    waiting_ = true;
    Location::DetermineLocation(*dialog, Location::IDetermineLocDlg::CustomActionPtr());
    return true;
}

void SpecifyFilterWidget::OnByRangeClicked()
{
    if (HasReference())
        return;
    // Started at the click, the service may have a position by the time Accept checks again.
    if (auto service = System::NVComponentBase::Resolve<Location::ILocationService>())
        service->Start();
}

void SpecifyFilterWidget::Accept()
{
    // DetermineLocation stands last because calling it opens the dialog. If the dialog cannot be
    // asked, the changes are applied at once.
    if (byRange_ && byRange_->IsChecked() && !HasReference() && DetermineLocation())
        return;
    ApplyChanges();
}

void SpecifyFilterWidget::OnDetermineLocation(bool success)
{
    waiting_ = false;
    if (auto dialog = System::NVComponentBase::Resolve<Location::IDetermineLocDlg>())
        Location::IDetermineLocDlg::Disconnect(dialog.get(), SIGNAL(SignalClosed(bool, int)), this,
                                               SLOT(OnDetermineLocation(bool)));
    if (!byRange_)
        return;
    if (success) {
        byRange_->SetChecked(true);
        ApplyChanges();
        return;
    }
    // After a failure nothing is applied and the screen stays open, with the focus on the chosen
    // order.
    if (byRange_->IsChecked())
        byRange_->setFocus(Qt::OtherFocusReason);
    else if (byName_->IsChecked())
        byName_->setFocus(Qt::OtherFocusReason);
}

void SpecifyFilterWidget::ApplyChanges()
{
    if (source_ && view_ && view_->FilterList()) {
        const System::FilterList::Filters& targets = source_->GetFilters();
        for (const auto& entry : view_->FilterList()->GetFilters()) {
            // Only filters present on both sides are written, and item by item, so the shared
            // list's own filter objects stay in place and whoever holds them sees the new values.
            auto target = targets.find(entry.first);
            if (target == targets.end() || !target->second || !entry.second)
                continue;
            for (const System::FilterItem& item : entry.second->Items())
                target->second->SetItem(item.id, item.value);
        }
    }
    // The order is reported before SignalChangesApplyed, since that signal makes the frame leave
    // the screen, and OnHidden then drops the sort type the order has to be written to.
    if (byName_->IsChecked())
        Q_EMIT SignalSortOrderChanged(SortByName);
    else if (byRange_ && byRange_->IsChecked())
        Q_EMIT SignalSortOrderChanged(SortByRange);
    Q_EMIT SignalChangesApplyed();
}

// ---------------------------------------------------------------------------

SpecifyFilterFrame::SpecifyFilterFrame() : WidgetFrame("SpecifyFilterFrame") {}

void SpecifyFilterFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<SpecifyFilterFrame>(this);
    RegisterNames(this, {"out_of_history"});
    // The soft key: a single entry of the screen's context panel.
    System::ComponentEntry entry;
    entry.id = "SpecifyFilterOk";
    entry.caption = QCoreApplication::translate("Directory::SpecifyFilterFrame", "OK");
    entry.shortCaption = entry.caption;
    entry.contextNames = {GetContextPanelName()};
    auto* ok = new System::SimpleButton(nullptr, nullptr, entry);
    connect(ok, &System::SimpleButton::SignalOnClick, this, [this]() { Action(); });
    AddComponent(ok);
}

QString SpecifyFilterFrame::GetCaption() const
{
    return QCoreApplication::translate("Directory::SpecifyFilterFrame", "Specify result");
}

QString SpecifyFilterFrame::GetMenuCaption() const
{
    return QCoreApplication::translate("Directory::SpecifyFilterFrame", "OK");
}

SpecifyFilterWidget* SpecifyFilterFrame::NewWidget()
{
    auto* widget = new SpecifyFilterWidget();
    connect(widget, &SpecifyFilterWidget::SignalSortOrderChanged, this, &SpecifyFilterFrame::OnSortOrderChanged);
    connect(widget, &SpecifyFilterWidget::SignalChangesApplyed, this, &SpecifyFilterFrame::OnSignalChangesApplyed);
    return widget;
}

System::ScreenOptions SpecifyFilterFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[3] = 2;
    return options;
}

void SpecifyFilterFrame::RestoreState(const System::PropertyList& state)
{
    typedef boost::shared_ptr<SortType> SortPtr;
    typedef boost::shared_ptr<System::FilterList> FiltersPtr;
    if (state.Has<SortPtr>("SortType")) {
        // The pointer is kept and not just its value, so that OnSortOrderChanged writes where the
        // list reads.
        sortType_ = state.Get<SortPtr>("SortType");
        if (widget_ && sortType_)
            widget_->SetSortType(*sortType_);
    }
    if (state.Has<FiltersPtr>("FilterList")) {
        filters_ = state.Get<FiltersPtr>("FilterList");
        if (widget_ && filters_)
            widget_->SetFilterList(filters_);
    }
    if (widget_)
        widget_->SetNoSortByRange(state.GetOr<bool>("NoSortByRange", false));
}

bool SpecifyFilterFrame::Action()
{
    if (widget_)
        widget_->Accept();
    return true;
}

void SpecifyFilterFrame::OnSortOrderChanged(int newOrder)
{
    // Anything but 1 and 3 is stored as SortNone, so SortKeep (1000) cannot get in. An order other
    // than by range also clears the reference point; 3 stores SortByRange and leaves the point
    // set.
    const SortType stored = newOrder == SortByName ? SortByName : newOrder == SortByRange ? SortByRange : SortNone;
    if (sortType_)
        *sortType_ = stored;
    if (stored != SortByRange)
        if (auto point = Resolve<Cartography::IReferencePoint>())
            point->Set(System::IActiveObjectPtr());
}

void SpecifyFilterFrame::OnSignalChangesApplyed()
{
    if (auto manager = GetScreenManager())
        manager->ShowPreviousFrame();
}

void SpecifyFilterFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    // Releasing both pointers keeps a later state that lacks them from writing into the former
    // list's settings.
    DisposeWidget();
    widget_.clear();
    sortType_.reset();
    filters_.reset();
}

} // namespace Directory

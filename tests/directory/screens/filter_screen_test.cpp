// The filter and sort screen: the edited copy is written back only on "OK";
// sort by range needs a reference object or a precise position, else the
// determine-location dialog.
#include "CardsTestSupport.h"
#include "directory/objects/Filters.h"
#include "directory/objects/Organization.h"
#include "directory/screens/SpecifyFilterScreen.h"

using namespace CardsTest;
using namespace Directory;

namespace {

class FilterScreen : public DirectoryTest::DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        screens_ = Add(new RecordingScreenManager());
        frame_ = Add(new SpecifyFilterFrame());
        sort_.reset(new SortType(SortNone));
        filters_.reset(new System::FilterList());
        // A discount filter learns its single option from any branch.
        filters_->UpdateFromObject(Branch().get());
        ASSERT_FALSE(filters_->GetFilters().empty());
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DirectoryFixture::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    System::IActiveObjectPtr Branch()
    {
        if (!branch_) {
            OpenDemo();
            branch_ = Manager()->GetObject(OrganizationFilial::StaticType(), 1);
        }
        return branch_;
    }

    // Switches to the screen as a list does: widget first, then the state.
    SpecifyFilterWidget* Open(int sortType, bool withFilters = true, bool noRange = false)
    {
        *sort_ = SortType(sortType);
        System::PropertyList state;
        state.Set<boost::shared_ptr<SortType>>("SortType", sort_);
        if (withFilters)
            state.Set<boost::shared_ptr<System::FilterList>>("FilterList", filters_);
        if (noRange)
            state.Set<bool>("NoSortByRange", true);
        frame_->GetWidget();
        frame_->SetParameters(state);
        return frame_->Page();
    }
    void Leave()
    {
        frame_->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The options of the list's own filters that are checked.
    int CheckedInSource() const
    {
        int n = 0;
        for (const auto& f : filters_->GetFilters())
            for (const System::FilterItem& item : f.second->Items())
                n += item.value ? 1 : 0;
        return n;
    }
    void CheckEveryOptionOfTheCopy(SpecifyFilterWidget* page)
    {
        for (const auto& f : page->FilterView()->FilterList()->GetFilters())
            for (const System::FilterItem& item : f.second->Items())
                f.second->SetItem(item.id, true);
    }

    RecordingScreenManager* screens_ = nullptr;
    SpecifyFilterFrame* frame_ = nullptr;
    boost::shared_ptr<SortType> sort_;
    boost::shared_ptr<System::FilterList> filters_;
    System::IActiveObjectPtr branch_;
};

} // namespace

TEST_F(FilterScreen, ShowsTheSortTypeAndSectionsAndStaysOutOfHistory)
{
    EXPECT_EQ(frame_->GetCaption(), QStringLiteral("Specify result"));
    EXPECT_EQ(frame_->GetMenuCaption(), QStringLiteral("OK"));
    EXPECT_EQ(frame_->GetScreenOptions()[3], 2);
    bool named = false;
    System::NVComponentBase::ResolveList<System::IScreenFrame>("out_of_history", 0, frame_->GetId(), &named);
    EXPECT_TRUE(named);

    struct Case {
        int sort;
        bool filters, noRange;
        bool byName, byRange, rangeShown, filterView;
    };
    const Case cases[] = {
        {SortByName, true, false, true, false, true, true},
        {SortNone, true, false, false, false, true, true},
        {SortNone, false, false, false, false, true, false},
        {SortByName, true, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        SpecifyFilterWidget* page = Open(c.sort, c.filters, c.noRange);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->ByName()->IsChecked(), c.byName) << c.sort;
        EXPECT_EQ(page->ByRange()->IsChecked(), c.byRange) << c.sort;
        EXPECT_EQ(page->ByRange()->isVisibleTo(page->ByRange()->parentItem()), c.rangeShown);
        EXPECT_EQ(page->FilterView() != nullptr, c.filterView);
        EXPECT_EQ(page->Count(), c.filterView ? 5 : 3);
        Leave();
        EXPECT_FALSE(frame_->Page());
        EXPECT_FALSE(frame_->Sort());
    }
}

TEST_F(FilterScreen, OnlyOkWritesTheCopyBack)
{
    auto* point = Add(new FakeReferencePoint());
    point->SetPoint(Branch(), 0, 2);

    // Options changed, then the screen left without "OK": nothing changes.
    SpecifyFilterWidget* page = Open(SortNone);
    CheckEveryOptionOfTheCopy(page);
    page->ByName()->SetChecked(true);
    Leave();
    EXPECT_EQ(CheckedInSource(), 0);
    EXPECT_EQ(*sort_, SortNone);
    EXPECT_EQ(screens_->backs, 0);

    // Confirming without a sort choice: the sort type stays 0, the options go over.
    page = Open(SortNone);
    CheckEveryOptionOfTheCopy(page);
    EXPECT_EQ(CheckedInSource(), 0);
    EXPECT_TRUE(frame_->Action());
    EXPECT_EQ(*sort_, SortNone);
    EXPECT_GT(CheckedInSource(), 0);
    EXPECT_EQ(screens_->backs, 1);
    EXPECT_EQ(point->GetObject(), Branch()); // no sort signal, the point stays
    Leave();

    // Sort by name: 1 is stored and the reference point cleared.
    page = Open(SortNone, true, true);
    page->ByName()->SetChecked(true);
    frame_->Action();
    EXPECT_EQ(*sort_, SortByName);
    EXPECT_FALSE(point->GetObject());
    EXPECT_EQ(screens_->backs, 2);
}

TEST_F(FilterScreen, RangeWithAReferenceObjectAppliesAtOnce)
{
    auto* point = Add(new FakeReferencePoint());
    auto* dialog = Add(new FakeLocationDialog());
    point->SetPoint(Branch(), 0, 2);
    SpecifyFilterWidget* page = Open(SortByRange);
    EXPECT_TRUE(page->ByRange()->IsChecked());
    EXPECT_EQ(dialog->opens, 0);
    frame_->Action();
    EXPECT_EQ(*sort_, SortByRange);
    EXPECT_EQ(point->GetObject(), Branch());
    EXPECT_EQ(screens_->backs, 1);
}

TEST_F(FilterScreen, PreciseMeansAtMostTheLargestAccuracy)
{
    auto* location = Add(new FakeLocationService());
    struct Case {
        double accuracy;
        bool precise;
    };
    for (const Case& c : {Case{2000, true}, Case{2001, false}, Case{0, false}, Case{1, true}}) {
        location->SetAccuracy(c.accuracy);
        EXPECT_EQ(SpecifyFilterWidget::HasPreciseLocation(), c.precise) << c.accuracy;
    }
}

TEST_F(FilterScreen, RangeWithoutReferenceAsksTheDialog)
{
    auto* location = Add(new FakeLocationService());
    auto* dialog = Add(new FakeLocationDialog());
    Add(new FakeReferencePoint());

    // Checked by the user: a click starts the location sources, "OK" asks the dialog.
    SpecifyFilterWidget* page = Open(SortNone);
    CheckEveryOptionOfTheCopy(page);
    page->ByRange()->SetChecked(true);
    QMetaObject::invokeMethod(page, "OnByRangeClicked");
    EXPECT_EQ(location->starts, 1);
    frame_->Action();
    EXPECT_EQ(dialog->opens, 1);
    EXPECT_EQ(dialog->lastAccuracy, 2000);
    EXPECT_EQ(dialog->lastWait, 30);
    EXPECT_EQ(screens_->backs, 0);
    // It fails: nothing applied, the screen stays.
    dialog->Close(false);
    EXPECT_EQ(*sort_, SortNone);
    EXPECT_EQ(CheckedInSource(), 0);
    EXPECT_EQ(screens_->backs, 0);
    // Asked again, it succeeds: the changes go over and the screen returns.
    frame_->Action();
    EXPECT_EQ(dialog->opens, 2);
    dialog->Close(true);
    EXPECT_EQ(*sort_, SortByRange);
    EXPECT_GT(CheckedInSource(), 0);
    EXPECT_EQ(screens_->backs, 1);
    // The widget listens to the dialog only while it waits.
    dialog->Close(true);
    EXPECT_EQ(screens_->backs, 1);
    Leave();

    // Opened with sort type 3 and no reference: the dialog opens at once.
    page = Open(SortByRange);
    EXPECT_EQ(dialog->opens, 3);
    EXPECT_FALSE(page->ByRange()->IsChecked());
    dialog->Close(false);
    EXPECT_FALSE(page->ByRange()->IsChecked());
    EXPECT_FALSE(page->ByName()->IsChecked());
    EXPECT_EQ(screens_->backs, 1);
    Leave();
    page = Open(SortByRange);
    dialog->Close(true);
    EXPECT_TRUE(page->ByRange()->IsChecked());
    EXPECT_EQ(*sort_, SortByRange);
    EXPECT_EQ(screens_->backs, 2);
}

TEST_F(FilterScreen, WithoutADialogRangeIsAppliedAnyway)
{
    SpecifyFilterWidget* page = Open(SortNone);
    page->ByRange()->SetChecked(true);
    frame_->Action();
    EXPECT_EQ(*sort_, SortByRange);
    EXPECT_EQ(screens_->backs, 1);
}

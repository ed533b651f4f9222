// The filter column: filter and variant order, grouped filters opening and
// closing, variants passed to their filters, the reset button and the
// first and last marks of the rows.
#include "gui/ListWidget/GraphicsFilterList.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

namespace {

// Builds the filter column from in-memory filters and works its buttons as a user would, checking
// that rows and filters agree. The two test classes supply the data: a filter with fixed variants,
// either plain or grouped, and a list that hands these filters to the column. Rows 0 and 1 are the
// reset button and a gap, so filter rows start at index 2. Checked states travel from a row to its
// filter, and the reset button sends the opposite change to all of them.
class TestFilter : public System::SimpleFilter<TestFilter> {
public:
    // The variants go into the inherited items_ under their id, so a repeated id would replace the
    // earlier variant.
    TestFilter(const QString& name, bool grouped, const QList<System::FilterItem>& items)
        : name_(name), grouped_(grouped)
    {
        for (const System::FilterItem& item : items)
            items_[item.id] = item;
    }
    QString Caption() const override { return QStringLiteral("Filter ") + name_; }
    bool UpdateFromObject(System::IActiveObject*) override { return false; }
    bool Accepts(System::IActiveObject*) const override { return true; }
    QString ShortKey() const override { return name_; }
    // Filters that return true here appear in the column as one collapsible group; the others put
    // their variants straight into it.
    bool LearnsFromObjects() const override { return grouped_; }
    bool Checked(int id) const { return items_.at(id).value; }

private:
    QString name_;
    bool grouped_;
};

class TestFilterList : public System::FilterList {
public:
    // The next key is the current size, so the keys 0, 1, 2 follow the order of adding. The sorted
    // rows in the tests therefore come from the column, not from this map.
    void Add(const boost::shared_ptr<TestFilter>& filter) { filters_[int(filters_.size())] = filter; }
    const Filters& GetFilters() const override { return filters_; }
    bool IsAnyActive() const override
    {
        for (const auto& f : filters_)
            if (f.second->IsActive())
                return true;
        return false;
    }

private:
    Filters filters_;
};

QList<System::FilterItem> Variants(std::initializer_list<std::pair<const char*, bool>> list)
{
    QList<System::FilterItem> items;
    // Ids follow the order in the list and not the captions: {"b2", "b1"} gives b2 the id 1 and b1
    // the id 2.
    int id = 1;
    for (const auto& v : list)
        items.append(System::FilterItem(id++, QString::fromLatin1(v.first), v.second));
    return items;
}

QString Caption(QGraphicsTarnWidget* row)
{
    // A row that is not such a button, or a null row, gives an empty caption, which then fails the
    // comparison instead of crashing.
    if (auto* button = dynamic_cast<GraphicsAdvButtonPrimitive*>(row))
        return button->Text();
    return QString();
}

TEST(FilterList, NoFiltersShowsADisabledResetAndTheGap)
{
    GraphicsFilterList list(boost::make_shared<TestFilterList>());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemAt(0), list.ResetButton());
    EXPECT_EQ(list.ResetButton()->objectName(), QStringLiteral("GraphicsFilterList_Reset"));
    EXPECT_EQ(list.ResetButton()->Text(), QStringLiteral("Reset all filters"));
    EXPECT_EQ(list.ItemAt(1)->objectName(), QStringLiteral("GraphicsFilterList_AfterReset"));
    EXPECT_FALSE(list.ResetButton()->isEnabled());
    // Braces are needed: with round brackets this line would declare a function. A null filter
    // list must still give the two fixed rows.
    GraphicsFilterList none{boost::shared_ptr<System::FilterList>()};
    EXPECT_EQ(none.Count(), 2);
}

TEST(FilterList, PlainFiltersInCodeUnitOrderWithMarksAndReset)
{
    auto filters = boost::make_shared<TestFilterList>();
    auto b = boost::make_shared<TestFilter>("b", false, Variants({{"b2", false}, {"b1", false}}));
    auto a = boost::make_shared<TestFilter>("a", false, Variants({{"a1", false}}));
    auto c = boost::make_shared<TestFilter>("C", false, Variants({{"C1", false}}));
    filters->Add(b);
    filters->Add(a);
    filters->Add(c);
    GraphicsFilterList list(filters);
    QStringList order;
    QList<int> marks;
    for (int i = 2; i < list.Count(); ++i) {
        order << Caption(list.ItemAt(i));
        marks << list.ItemAt(i)->ModeWord();
    }
    // Capital C (67) sorts before a (97) and b (98), although the filters were added as b, a, C.
    // Within filter b the variants are ordered by caption, so b1 precedes b2 despite its higher
    // id.
    EXPECT_EQ(order, (QStringList{"C1", "a1", "b1", "b2"}));
    // 1 marks the first filter row, 2 the last and 0 those between; the reset button and the gap
    // are not counted.
    EXPECT_EQ(marks, (QList<int>{1, 0, 0, 2}));

    // Checking passes the state to the filter; the reset button follows
    // the count of checked variants.
    auto* b1 = dynamic_cast<QFilterVariantButton*>(list.ItemAt(4));
    auto* b2 = dynamic_cast<QFilterVariantButton*>(list.ItemAt(5));
    ASSERT_TRUE(b1 && b2);
    b1->SetChecked(true);
    // Looks the variant up by the button's own id, which shows that the button is tied to the
    // right entry of the filter.
    EXPECT_TRUE(b->Checked(b1->VariantId()));
    EXPECT_TRUE(list.ResetButton()->isEnabled());
    b2->SetChecked(true);
    b1->SetChecked(false);
    EXPECT_FALSE(b->Checked(b1->VariantId()));
    // b2 is still checked, so the number of checked variants goes 1, 2, 1, 0 and the button turns
    // off only at 0.
    EXPECT_TRUE(list.ResetButton()->isEnabled());
    b2->SetChecked(false);
    EXPECT_FALSE(list.ResetButton()->isEnabled());
    b1->SetChecked(true);
    b2->SetChecked(true);
    // Emitting the signal stands for a click. The reset must clear the buttons as well as the
    // filter behind them.
    emit list.ResetButton()->SignalClicked();
    EXPECT_FALSE(b1->IsChecked());
    EXPECT_FALSE(b2->IsChecked());
    EXPECT_FALSE(b->IsActive());
    EXPECT_FALSE(list.ResetButton()->isEnabled());
}

TEST(FilterList, GroupsOpenOnACheckedVariantAndOnTheirHeader)
{
    auto filters = boost::make_shared<TestFilterList>();
    auto scopes = boost::make_shared<TestFilter>("d", true, Variants({{"Pharmacy", false}, {"Cafe", true}}));
    auto misc = boost::make_shared<TestFilter>("e", true, Variants({{"Web", false}}));
    auto work = boost::make_shared<TestFilter>("a", false, Variants({{"Open now", false}}));
    filters->Add(scopes);
    filters->Add(misc);
    filters->Add(work);
    GraphicsFilterList list(filters);
    // Five rows: reset, gap, the single variant of the plain filter, and one row for each of the
    // two groups.
    ASSERT_EQ(list.Count(), 5);
    // Cafe is checked from the start, so the reset button has to be enabled without any click.
    EXPECT_TRUE(list.ResetButton()->isEnabled());
    EXPECT_EQ(list.ItemAt(2)->ModeWord(), 1);
    auto* open = dynamic_cast<CollapsibleFilter*>(list.ItemAt(3));
    auto* closed = dynamic_cast<CollapsibleFilter*>(list.ItemAt(4));
    ASSERT_TRUE(open && closed);
    EXPECT_EQ(Caption(open->CaptionButton()), QStringLiteral("Filter d"));
    EXPECT_EQ(open->Content()->Count(), 2);
    EXPECT_EQ(Caption(open->Content()->ItemAt(0)), QStringLiteral("Cafe"));
    // A group marks the last row of its own content, even though this group is not the last in the
    // column.
    EXPECT_EQ(open->Content()->ItemAt(1)->ModeWord(), 2);

    // Opened at build time by its checked variant; the header stays
    // unchecked, so its first tap leaves it open and the second closes it.
    EXPECT_TRUE(open->IsExpanded());
    EXPECT_FALSE(open->CaptionButton()->IsChecked());
    open->CaptionButton()->SetChecked(true);
    EXPECT_TRUE(open->IsExpanded());
    open->CaptionButton()->SetChecked(false);
    EXPECT_FALSE(open->IsExpanded());

    // The last group holds the last mark: on its header while closed, on
    // its content while open.
    EXPECT_FALSE(closed->IsExpanded());
    EXPECT_EQ(closed->ModeWord(), 2);
    EXPECT_EQ(closed->CaptionButton()->ModeWord(), 2);
    closed->CaptionButton()->SetChecked(true);
    EXPECT_TRUE(closed->IsExpanded());
    EXPECT_EQ(closed->CaptionButton()->ModeWord(), 0);
    EXPECT_EQ(closed->Content()->ModeWord(), 2);

    // Reset unchecks the variants inside the groups and leaves them open.
    emit list.ResetButton()->SignalClicked();
    EXPECT_FALSE(scopes->IsActive());
    // The group named closed was opened above through its header, and the reset must not fold it
    // again.
    EXPECT_TRUE(closed->IsExpanded());
    EXPECT_FALSE(list.ResetButton()->isEnabled());
}

} // namespace

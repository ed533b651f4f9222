// The paged list: panels only on the rows in view and moved between rows
// as the list scrolls, the loading and more-items rows around a real paged
// loader on the thread pool (pauses after a full page but not before a
// short remainder), and clearing that cancels the loader.
#include "ListTestSupport.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsListPagedWidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace paged_list_test {

using ListTest::PlainObject;
using ListTest::PooledRow;
using ListTest::RowFactory;
namespace {

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

// Runs the event loop until the condition holds (or 10 s passed).
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class PagedListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        factory_ = new RowFactory(PanelFamily::ListPanel(), &alive_);
        holder_ = System::NVComponentBase::Register(factory_);
        scene_.reset(new QGraphicsScene(0, 0, 240, 320));
        list_ = new GraphicsObjectListPagedWidget(nullptr);
        scene_->addItem(list_);
        list_->setGeometry(0, 0, 200, 300);
        Settle();
    }
    void TearDown() override
    {
        scene_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone();
        holder_.reset();
    }
    // The panels attached to rows, by row index.
    std::set<int> RowsWithPanels() const
    {
        std::set<int> rows;
        for (int i = 0; i < list_->Count(); ++i)
            if (const auto* record = list_->RecordAt(i))
                if (record->panel)
                    rows.insert(i);
        return rows;
    }

    int alive_ = 0;
    RowFactory* factory_ = nullptr;
    System::ComponentHolderPtr holder_;
    std::unique_ptr<QGraphicsScene> scene_;
    GraphicsObjectListPagedWidget* list_ = nullptr;
};

} // namespace

TEST_F(PagedListTest, OnlyRowsInViewGetPanelsAndPanelsMoveAsTheListScrolls)
{
    EXPECT_EQ(list_->PageItemCount(), 20);
    EXPECT_EQ(list_->property("pageItemCount").toInt(), 20);
    list_->setProperty("pageItemCount", 0);
    EXPECT_EQ(list_->PageItemCount(), 1); // a page holds at least one object
    EXPECT_EQ(list_->InsertObject(0, PanelFamily::ListPanel(), System::IActiveObjectPtr()), -1);

    list_->SetBulkMode(true);
    for (int i = 0; i < 500; ++i)
        list_->AddObject(PanelFamily::ListPanel(), System::IActiveObjectPtr(new PlainObject(5, i)));
    list_->SetBulkMode(false);
    ASSERT_NE(list_->LoadingRow(), nullptr); // entering bulk mode shows it
    EXPECT_EQ(list_->Count(), 501);
    list_->RemoveLoaderItemButton();
    Settle();
    EXPECT_EQ(list_->Count(), 500);
    EXPECT_EQ(list_->ContentSize().height(), 500 * 40);
    // Rows 0 to 7 show (300 px of 40 px rows); the panel made while the
    // rows were sized travelled from row to row, so about one screen of
    // panels exists.
    std::set<int> expected;
    for (int i = 0; i < 8; ++i)
        expected.insert(i);
    std::set<int> shown = RowsWithPanels();
    for (int row : expected)
        EXPECT_TRUE(shown.count(row)) << row;
    EXPECT_LE(shown.size(), 9u);
    EXPECT_LE(factory_->created, 9);
    EXPECT_EQ(list_->AttachedPanels(), factory_->created);
    const auto* first = list_->RecordAt(3);
    ASSERT_NE(first->panel, nullptr);
    EXPECT_EQ(first->panel->GetActiveObject(), first->object);
    EXPECT_EQ(first->panel->GetWidget()->parentItem(), first->placeholder);
    EXPECT_EQ(first->panel->GetWidget()->geometry(), QRectF(0, 0, 200, 40));
    EXPECT_EQ(first->panel->GetWidget()->objectName(), QStringLiteral("GraphicsObjectListPagedWidget"));

    // Far down: the rows in view take the panels of the rows that left.
    const int made = factory_->created;
    list_->SetOffset(12000);
    EXPECT_EQ(list_->ScrollDirection(), 2);
    expected.clear();
    for (int i = 300; i < 308; ++i)
        expected.insert(i);
    shown = RowsWithPanels();
    for (int row : expected)
        EXPECT_TRUE(shown.count(row)) << row;
    EXPECT_LE(factory_->created, made + 1);
    EXPECT_EQ(list_->RecordAt(301)->panel->GetActiveObject(), list_->RecordAt(301)->object);
    list_->SetOffset(11960);
    EXPECT_EQ(list_->ScrollDirection(), 1);
    EXPECT_TRUE(RowsWithPanels().count(299));

    // Every panel goes back to the pool.
    list_->ReleaseAllPanels();
    EXPECT_TRUE(RowsWithPanels().empty());
    EXPECT_EQ(list_->AttachedPanels(), 0);
    EXPECT_EQ(factory_->PoolSize(5, PanelFamily::ListPanel()), factory_->created);

    // A removed row leaves its record; the key index follows.
    const auto* moved = list_->RecordAt(10);
    const System::IActiveObjectPtr object = moved->object;
    QGraphicsWidget* placeholder = list_->ItemAt(3);
    EXPECT_TRUE(list_->RemoveItemAt(3));
    EXPECT_EQ(list_->RecordAt(9)->object, object);
    delete placeholder;
}

TEST_F(PagedListTest, LoaderPausesAfterAFullPageButNotBeforeAShortRemainder)
{
    auto* loader = new ASyncActiveObjectPagedLoader(list_, 5);
    list_->SetLoader(loader);
    EXPECT_EQ(loader->PageSize(), 20);
    QSignalSpy paused(loader, &System::ASyncActiveObjectLoader::SignalPaused);
    QList<System::ASyncLoader::Request> requests;
    for (int i = 0; i < 45; ++i)
        requests.append(System::ASyncLoader::Request(0, i, System::IActiveObjectPtr(new PlainObject(6, i))));
    loader->AddRequests(requests);
    loader->AddEndOfList();

    ASSERT_TRUE(WaitFor([&] { return list_->MoreItemsRow() != nullptr; }));
    EXPECT_EQ(paused.count(), 1);
    EXPECT_EQ(list_->ObjectsReceived(), 20);
    EXPECT_EQ(list_->TotalCount(), 45);
    EXPECT_EQ(list_->LoadingRow(), nullptr);
    EXPECT_FALSE(list_->BulkMode());
    EXPECT_EQ(list_->Count(), 21); // the page and the more-items row
    EXPECT_EQ(list_->ItemAt(20), list_->MoreItemsRow());
    EXPECT_EQ(list_->MoreItemsRow()->objectName(), QStringLiteral("OrganizationListWidget-moreButton"));

    // Pressing the more-items row lets the loader go on to the end.
    auto* more = qobject_cast<GraphicsButtonPrimitive*>(list_->MoreItemsRow());
    ASSERT_NE(more, nullptr);
    Q_EMIT more->SignalClicked();
    ASSERT_TRUE(WaitFor([&] { return list_->ObjectsReceived() == 45 && list_->LoadingRow() == nullptr; }));
    Settle();
    EXPECT_EQ(paused.count(), 1); // no pause after the 40th
    EXPECT_EQ(list_->MoreItemsRow(), nullptr);
    EXPECT_EQ(list_->Count(), 45);
    EXPECT_EQ(list_->ContentSize().height(), 45 * 40);
    EXPECT_EQ(list_->ItemAt(0)->property("backgroundName"), QVariant(QString()));
    auto* last = qobject_cast<QGraphicsTarnWidget*>(list_->ItemAt(44));
    EXPECT_EQ(last->BackgroundMode() & 0x2, 0x2);
    EXPECT_EQ(qobject_cast<QGraphicsTarnWidget*>(list_->ItemAt(10))->BackgroundMode(), 0);
}

TEST_F(PagedListTest, ScrollingTheMoreItemsRowIntoViewResumesAndClearCancels)
{
    auto* loader = new ASyncActiveObjectPagedLoader(list_);
    list_->SetLoader(loader);
    QList<System::ASyncLoader::Request> requests;
    for (int i = 0; i < 100; ++i)
        requests.append(System::ASyncLoader::Request(0, i, System::IActiveObjectPtr(new PlainObject(6, i))));
    loader->AddRequests(requests);
    ASSERT_TRUE(WaitFor([&] { return list_->MoreItemsRow() != nullptr; }));
    Settle();
    EXPECT_EQ(list_->ObjectsReceived(), 20);
    // 20 rows of 40 px and the more-items row: the end is in view at 600.
    list_->SetOffset(list_->MaximumOffset());
    ASSERT_TRUE(WaitFor([&] { return list_->ObjectsReceived() == 40; }));

    list_->Clear();
    EXPECT_EQ(list_->Count(), 0);
    EXPECT_EQ(list_->TotalCount(), 0);
    EXPECT_EQ(list_->ObjectsReceived(), 0);
    EXPECT_EQ(loader->GetTotalCount(), 0);
    EXPECT_EQ(list_->Offset(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The panels went back to their pool before their rows were disposed of.
    EXPECT_EQ(alive_, factory_->PoolSize(6, PanelFamily::ListPanel()));
    Settle();
    EXPECT_EQ(list_->Count(), 0);
}

}  // namespace paged_list_test

// The list: lazy layout once per request, bulk mode, invisible and
// margin-free rows, removal, clearing with pooled panels, group
// decorations, the empty text and the key focus.
#include "ListTestSupport.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "gui/Scrolling/GraphicsScrollArea_p.h"

#include <QPropertyAnimation>

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using ListTest::FixedRow;

namespace {

// Drives GraphicsListWidget inside a scene and checks where its rows end up, how often it lays
// them out, and how it scrolls, paints and passes the key focus. Layout is lazy: a change posts a
// request, and Settle() delivers the queued events in two passes, so geometry is checked after it.
// The fixture hands a vertical 200 by 300 list to the scene, which then owns it, and AddRows()
// fills it with rows of known length. Rows belong to the list until they are removed, so the
// returned pointers are for looking at them.
void Settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

class ListTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene_.reset(new QGraphicsScene(0, 0, 240, 320));
        list_ = new GraphicsListWidget(nullptr, Qt::Vertical, 3);
        scene_->addItem(list_);
        list_->setGeometry(0, 0, 200, 300);
        // Gets the first layout out of the way, so that a test counting layouts starts from a
        // quiet list.
        Settle();
    }
    std::vector<FixedRow*> AddRows(int n, qreal length = 50)
    {
        std::vector<FixedRow*> rows;
        for (int i = 0; i < n; ++i) {
            rows.push_back(new FixedRow(length));
            list_->AddItem(rows.back());
        }
        return rows;
    }

    std::unique_ptr<QGraphicsScene> scene_;
    GraphicsListWidget* list_ = nullptr;
};

} // namespace

TEST_F(ListTestBase, BulkRowsAreAttachedAndLaidOutOnce)
{
    EXPECT_EQ(list_->ListMode(), 3);
    // Layouts are counted from here, because the fixture has already caused some of its own.
    const int before = list_->LayoutCount();
    list_->SetBulkMode(true);
    std::vector<FixedRow*> rows = AddRows(100, 30);
    Settle();
    // In bulk mode rows are only collected: they count as added but have no parent item and cause
    // no layout.
    EXPECT_EQ(list_->LayoutCount(), before);
    EXPECT_EQ(list_->BulkAddedCount(), 100);
    for (FixedRow* row : rows)
        ASSERT_EQ(row->parentItem(), nullptr);

    list_->SetBulkMode(false);
    for (FixedRow* row : rows)
        ASSERT_EQ(row->parentItem(), list_->ItemPanel());
    // Leaving bulk mode attaches the rows but does not place them; until the layout runs they wait
    // at the parking position.
    EXPECT_EQ(rows[0]->pos(), QPointF(GraphicsListBaseWidget::ParkingPosition, GraphicsListBaseWidget::ParkingPosition));
    Settle();
    EXPECT_EQ(list_->LayoutCount(), before + 1);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(rows[i]->geometry(), QRectF(0, 30 * i, 200, 30)) << i;
        // One question per row shows that the layout asks each size once and reuses the answer.
        ASSERT_EQ(rows[i]->sizeQuestions, 1);
    }
    EXPECT_EQ(list_->ContentSize(), QSizeF(200, 3000));
    // The content less the visible part: 3000 - 300.
    EXPECT_EQ(list_->MaximumOffset(), 2700);

    // Plain insertions are also laid out once per request.
    const int after = list_->LayoutCount();
    FixedRow* first = new FixedRow(10);
    list_->InsertItem(0, first);
    list_->InsertItem(1, new FixedRow(10));
    Settle();
    EXPECT_EQ(list_->LayoutCount(), after + 1);
    // The two new rows of 10 px come before it. Both insertions fell between two deliveries of
    // events and so shared one layout.
    EXPECT_EQ(rows[0]->y(), 20);
    EXPECT_EQ(list_->IndexOf(first), 0);
}

TEST_F(ListTestBase, InvisibleRowsTakeNoSpaceAndMarginFreeRowsSpanTheWidth)
{
    list_->SetMargins(QMargins(5, 4, 7, 6));
    EXPECT_EQ(list_->Margins(), QMargins(5, 4, 7, 6));
    list_->SetSpacing(2.9);
    // The spacing is cut to whole pixels, not rounded: 2.9 becomes 2.
    EXPECT_EQ(list_->Spacing(), 2);
    std::vector<FixedRow*> rows = AddRows(3);
    FixedRow* wide = new FixedRow(20);
    list_->AddItem(wide, GraphicsListBaseWidget::FlagNoMargins);
    Settle();
    // The side margins narrow the row: 200 - 5 - 7 = 188. Each next row starts a length and a
    // spacing later, at 4 + 50 + 2 = 56 and then 108.
    EXPECT_EQ(rows[0]->geometry(), QRectF(5, 4, 188, 50));
    EXPECT_EQ(rows[1]->geometry(), QRectF(5, 56, 188, 50));
    // Without margins the row spans the full 200 px, but the spacing above it stays: the third row
    // ends at 158 and this one starts at 160.
    EXPECT_EQ(wide->geometry(), QRectF(0, 160, 200, 20));
    // The last row ends at 180, leading margin included; the trailing margin follows it.
    EXPECT_EQ(list_->ContentSize().height(), 180 + 6);

    rows[1]->hide();
    Settle();
    // The hidden row gives up its spacing along with its length, so the third row moves right up
    // to 56.
    EXPECT_EQ(rows[2]->y(), 56);
    rows[1]->show();
    Settle();
    EXPECT_EQ(rows[2]->y(), 108);

    // Indexes outside the list are refused and change nothing; Count() itself is already one too
    // far.
    EXPECT_FALSE(list_->RemoveItemAt(list_->Count()));
    EXPECT_FALSE(list_->RemoveItemAt(-1));
    EXPECT_EQ(list_->Count(), 4);
    EXPECT_EQ(list_->ItemAt(4), nullptr);

    // A removed row is the caller's: still alive, no longer laid out.
    EXPECT_TRUE(list_->RemoveItemAt(0));
    Settle();
    EXPECT_EQ(rows[1]->y(), 4);
    rows[0]->setVisible(false);
    rows[0]->setVisible(true); // no longer watched
    // Removal passed the ownership to the caller, so the row has to be deleted here.
    delete rows[0];
    list_->MoveItemToEnd(rows[1]);
    Settle();
    // After the removal the list held the second, third and wide rows; moving the second to the
    // end makes it index 2 and leaves the third at the top margin.
    EXPECT_EQ(list_->ItemAt(2), rows[1]);
    EXPECT_EQ(rows[2]->y(), 4);
}

TEST(ListWidget, HorizontalListLaysRowsOutAlongX)
{
    QGraphicsScene scene(0, 0, 400, 100);
    auto* list = new GraphicsListWidget(nullptr, Qt::Horizontal);
    scene.addItem(list);
    list->setGeometry(0, 0, 300, 60);
    list->SetMargins(QMargins(3, 2, 3, 4));
    list->SetSpacing(5);
    std::vector<FixedRow*> rows{new FixedRow(100), new FixedRow(150), new FixedRow(120)};
    for (FixedRow* row : rows)
        list->AddItem(row);
    Settle();
    // Margins and spacing trade axes: the height is 60 - 2 - 4 = 54, and the rows start at 3, 3 +
    // 100 + 5 = 108 and 108 + 150 + 5 = 263.
    EXPECT_EQ(rows[0]->geometry(), QRectF(3, 2, 100, 54));
    EXPECT_EQ(rows[1]->geometry(), QRectF(108, 2, 150, 54));
    EXPECT_EQ(rows[2]->geometry(), QRectF(263, 2, 120, 54));
    // The content ends one trailing margin after the last row, so the list cannot scroll past it.
    EXPECT_EQ(list->ContentSize(), QSizeF(383 + 3, 60));
    // The content of 386 less the visible 300.
    EXPECT_EQ(list->MaximumOffset(), 86);
}

TEST_F(ListTestBase, RowGeometryChangesRelayoutThroughTheItemPanel)
{
    std::vector<FixedRow*> rows = AddRows(2);
    Settle();
    // Changing the field alone tells the list nothing; the updateGeometry() call after it is what
    // leads to a new layout.
    rows[0]->length = 80;
    rows[0]->updateGeometry(); // posts the relayout request of the row
    Settle();
    EXPECT_EQ(rows[0]->size().height(), 80);
    EXPECT_EQ(rows[1]->y(), 80);
    list_->resize(150, 300);
    Settle();
    EXPECT_EQ(rows[1]->size().width(), 150);
}

TEST_F(ListTestBase, GroupDecorationsFollowFramedNeighbours)
{
    // Framed rows a, b, c, an unframed d, a framed e.
    std::vector<FixedRow*> rows = AddRows(6);
    const char* names[] = {"Frame", "Frame", "Frame", "", "Frame", "Frame"};
    for (int i = 0; i < 6; ++i)
        rows[i]->SetBackgroundName(QString::fromLatin1(names[i]));
    // The hidden row has the same frame name as the row before it, to show that decorations pass
    // over rows that are not visible.
    rows[5]->hide();
    Settle();
    list_->RefreshDecorations();
    // The first row of a framed run gets 1, a middle one 0 and the last 2. A row alone gets 3,
    // which is both ends: that holds for the unframed row and for the fifth, whose only framed
    // neighbour is hidden. If hidden rows counted, the fifth would get 1.
    const int expected[] = {1, 0, 2, 3, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[i]->ModeWord(), expected[i]) << i;
}

TEST_F(ListTestBase, ClearReturnsPooledPanelsAndResetsTheOffset)
{
    int alive = 0;
    const IGraphicsActiveObject::ClassId kind = IGraphicsActiveObject::ClassId::Create();
    auto* factory = new ListTest::RowFactory(kind, &alive);
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(factory);
    System::IActiveObjectPtr object(new ListTest::PlainObject(4));
    for (int i = 0; i < 5; ++i)
        list_->AddItem(GraphicsActiveObjectFactoryBase::CreateGraphicsObject(kind, object, false)->GetWidget());
    std::vector<FixedRow*> rows = AddRows(10);
    Settle();
    list_->SetOffset(300);
    // A QPointer becomes null when its object is destroyed, so the deletion can be observed
    // without touching a dead row.
    QPointer<FixedRow> plain = rows[0];
    list_->Clear();
    EXPECT_EQ(list_->Offset(), 0);
    EXPECT_EQ(list_->Count(), 0);
    EXPECT_EQ(factory->PoolSize(4, kind), 5);
    // The pooled panels survive the clearing, ready for reuse, while the ten plain rows are
    // disposed of.
    EXPECT_EQ(alive, 5);
    // Deferred deletions have to be asked for by type here, since a plain sendPostedEvents() call
    // outside an event loop does not carry them out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(plain.isNull());
    Settle();
    EXPECT_EQ(list_->ContentSize().height(), 0);
    EXPECT_EQ(list_->MaximumOffset(), 0);
    holder.reset();
}

TEST_F(ListTestBase, EmptyTextIsPaintedOnlyWithoutRows)
{
    auto render = [this]() {
        QImage image(200, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene_->render(&painter, QRectF(0, 0, 200, 300), QRectF(0, 0, 200, 300));
        return image;
    };
    // The picture of the empty list before any text is set; the later pictures are compared with
    // it pixel by pixel.
    const QImage blank = render();
    list_->SetEmptyText(QStringLiteral("Nothing found"));
    EXPECT_EQ(list_->property("emptyTextAlign").toInt(), 0x1024);
    const QImage empty = render();
    EXPECT_NE(empty, blank);
    AddRows(1);
    Settle();
    // Equal to the blank picture, so the text has gone; the comparison also relies on the test row
    // painting nothing itself.
    EXPECT_EQ(render(), blank);
}

TEST_F(ListTestBase, KeyFocusMovesRowByRowAndScrollsHalfAPage)
{
    std::vector<FixedRow*> rows = AddRows(10, 100); // 300 px visible of 1000
    Settle();
    ICustomFocus::Request request;
    request.direction = ICustomFocus::Down;
    request.current = rows[1];
    ICustomFocus::Result result;
    ASSERT_TRUE(list_->NextFocus(request, result));
    EXPECT_EQ(result.item, rows[2]);
    // The result names the row and also its rectangle in the content, two rows of 100 px down.
    EXPECT_EQ(result.rect, QRectF(0, 200, 200, 100));
    // Left and right do not move in a vertical list while the row shows.
    request.direction = ICustomFocus::Right;
    // A false result means that the list does not handle the key, leaving the focus free to go
    // elsewhere.
    EXPECT_FALSE(list_->NextFocus(request, result));
    // At the top going up, the focus leaves the list.
    request.direction = ICustomFocus::Up;
    request.current = rows[0];
    EXPECT_FALSE(list_->NextFocus(request, result));

    // A row too far beyond the view: the current row stays and the list
    // scrolls by half a page.
    request.direction = ICustomFocus::Down;
    request.current = rows[1];
    // Replaces the search for the next item with a fixed answer: the row at 600 to 700, well below
    // the visible 0 to 300.
    request.finder = [&rows](QGraphicsItem*, int, const QRectF&) -> QGraphicsItem* { return rows[6]; };
    ASSERT_TRUE(list_->NextFocus(request, result));
    EXPECT_EQ(result.item, rows[1]);
    // The rectangle is the whole view moved down by half its height, 300 / 2 = 150, and not that
    // of a row.
    EXPECT_EQ(result.rect, QRectF(0, 150, 200, 300));

    EXPECT_TRUE(list_->EnsureVisible(QRectF(0, 350, 200, 100)));
    ASSERT_NE(list_->Private()->currentAnimation, nullptr);
    // The bottom of the rectangle, 350 + 100 = 450, lies 150 px below the view. The value is
    // negative because the content moves up as the list scrolls down.
    EXPECT_EQ(list_->Private()->currentAnimation->endValue().toReal(), -150);
    EXPECT_EQ(list_->Private()->currentAnimation->duration(), 500);
}

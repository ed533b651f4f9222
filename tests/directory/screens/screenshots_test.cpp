// The directory's main road drawn with the packed skin on the demo city: the
// rubric list, an organisation list and a branch card, each saved beside the
// build as directory-<screen>.png for a look.
#include "ScreensTestSupport.h"

#include "GuiTestSupport.h"
#include "core/SettingsFormat.h"
#include "directory/screens/ArticleScreen.h"
#include "directory/screens/BranchCard.h"
#include "directory/screens/ListFrames.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Resources/ResourceArchive.h"
#include "gui/ListWidget/GraphicsFilterList.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "testkit/skin_pack.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsView>
#include <QPainter>
#include <QTextCodec>

#include <functional>

#include <gmock/gmock.h>

using namespace Directory;
using namespace DirectoryTest;
using namespace ScreensTest;

namespace {

class Screenshots : public ScreensFixture {
protected:
    void SetUp() override
    {
        if (!testkit::HasSkinPack())
            GTEST_SKIP() << "the build makes KeloMobile.nvres";
        ASSERT_TRUE(testkit::RegisterSkinPack());
        Core::SizeClassName = QStringLiteral("size300");
        theme_.reset(new GuiTest::ScopedTheme(Core::ThemePtr(new Core::Theme(
            QStringLiteral("tarnmobile:/size300/TarnMobile/Theme.conf"), SettingsFormat::Register(),
            QTextCodec::codecForName("UTF-8")))));
        images_ = System::NVComponentBase::Register(new System::ImageManager(QString()));
        backgrounds_ = System::NVComponentBase::Register(new System::BackgroundManager);
        fonts_ = System::NVComponentBase::Register(new System::FontManager);
        ScreensFixture::SetUp();
        OpenDemo();
    }
    void TearDown() override
    {
        ScreensFixture::TearDown();
        fonts_.reset();
        backgrounds_.reset();
        images_.reset();
        theme_.reset();
        System::DrawnPictureCache::Clear();
        testkit::UnregisterSkinPack();
    }

    // Shows the screen's widget on a 240 x 320 scene, lets its list load and
    // saves the picture; answers it.
    QImage Shoot(System::ScreenFrame* frame, const System::PropertyList& state, const char* name)
    {
        ShowScreen(frame, state);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QImage shot(240, 320, QImage::Format_ARGB32);
        shot.fill(Qt::black);
        {
            QPainter painter(&shot);
            painter.setRenderHint(QPainter::Antialiasing);
            scene_.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
        }
        EXPECT_TRUE(shot.save(QStringLiteral(KELO_BINARY_DIR "/directory-") + QLatin1String(name) + ".png", "PNG"));
        scene_.removeItem(frame->GetWidget());
        return shot;
    }

    // Pixels of a colour in a rectangle of the picture.
    static int Count(const QImage& shot, const QRectF& r, QColor c)
    {
        int n = 0;
        for (int y = std::max(0, int(r.top())); y < std::min(shot.height(), int(r.bottom())); ++y)
            for (int x = std::max(0, int(r.left())); x < std::min(shot.width(), int(r.right())); ++x)
                n += QColor(shot.pixel(x, y)) == c;
        return n;
    }

    // Pixels of text ink (dark) in a rectangle.
    static int Dark(const QImage& shot, const QRectF& r)
    {
        int n = 0;
        for (int y = std::max(0, int(r.top())); y < std::min(shot.height(), int(r.bottom())); ++y)
            for (int x = std::max(0, int(r.left())); x < std::min(shot.width(), int(r.right())); ++x)
                n += QColor(shot.pixel(x, y)).lightness() < 128;
        return n;
    }

    std::unique_ptr<GuiTest::ScopedTheme> theme_;
    System::ComponentHolderPtr images_, backgrounds_, fonts_;
};

TEST_F(Screenshots, RubricListOrganisationListAndBranchCard)
{
    Rubric0Frame* rubrics = Add(new Rubric0Frame());
    const QImage first = Shoot(rubrics, System::PropertyList(), "rubrics");
    Rubric0Widget* list = rubrics->List();
    ASSERT_GE(list->Count(), 3);
    // Rows are drawn: white rows with ink text over the whole width.
    const QRectF row = list->ItemAt(0)->sceneBoundingRect();
    EXPECT_GT(row.height(), 16);
    EXPECT_GT(Dark(first, row), 20);

    const int rubric = BusyRubric();
    ASSERT_GT(rubric, 0);
    OrganizationListFrame* organizations = Add(new OrganizationListFrame());
    System::PropertyList state;
    state.Set<int>("rubric_id", rubric);
    state.Set<int>("rubric_type", Rubric3Type());
    state.Set<QString>("hash", QStringLiteral("rub%1").arg(rubric));
    state.Set<int>("behavior", 0x40);
    const QImage second = Shoot(organizations, state, "organizations");
    OrganizationListWidget* orgList = organizations->List();
    ASSERT_TRUE(orgList->Header());
    // The header in the caption colour.
    EXPECT_GT(Count(second, orgList->Header()->sceneBoundingRect(), QColor("#00897B")), 100);
    // The last row on the screen is an entry with its show-on-map button at the right end.
    const QRectF entry = orgList->ItemAt(orgList->Count() - 1)->sceneBoundingRect();
    EXPECT_GT(Count(second, QRectF(entry.right() - 32, entry.top(), 32, entry.height()), QColor("#00897B")), 10);

    // A branch with an address, contacts and working hours.
    int branch = 0, withHours = 0;
    for (int id = 1; id < 3000 && !withHours; ++id)
        if (OrganizationFilialPtr f = GetOrganizationFilial(id))
            if (!f->Description().isEmpty() && !f->Contacts().isEmpty()) {
                if (!branch)
                    branch = id;
                if (f->Schedule() && f->Schedule()->HasWorkingDays())
                    branch = withHours = id;
            }
    // The demo city's weeks are read as working hours.
    ASSERT_GT(withHours, 0);
    OrganizationFilialFrame* card = Add(new OrganizationFilialFrame());
    System::PropertyList cardState;
    cardState.Set<int>("filial_id", branch);
    const QImage third = Shoot(card, cardState, "card");
    const QStringList styles = card->Card()->RowStyles();
    EXPECT_EQ(styles.value(0), QStringLiteral("OrganizationFilialWidget-captionText"));
    EXPECT_TRUE(styles.contains(QStringLiteral("OrganizationFilialWidget-addrButton")));
    EXPECT_TRUE(styles.contains(QStringLiteral("OrganizationFilialWidget-phoneButton")));
    EXPECT_GT(Count(third, card->Card()->ItemAt(0)->sceneBoundingRect(), QColor("#00897B")), 100);
    EXPECT_TRUE(styles.contains(QStringLiteral("OrganizationFilialWidget-workTimeCollapse")));
    // The address, contact and working-hours rows draw their icons in the
    // accent colour at their left end; the discount row is a white row.
    int icons = 0;
    for (int i = 0; i < card->Card()->Count(); ++i) {
        QGraphicsWidget* row = card->Card()->ItemAt(i);
        const QRectF r = row->sceneBoundingRect();
        if (!row->isVisible() || r.top() >= 320)
            continue;
        const QRectF left(r.left(), r.top(), 40, r.height());
        const QString style = row->objectName();
        if (style == QLatin1String("OrganizationFilialWidget-addrButton")
            || style == QLatin1String("OrganizationFilialWidget-phoneButton")
            || style == QLatin1String("OrganizationFilialWidget-eaddrButton")
            || style == QLatin1String("OrganizationFilialWidget-workTimeCollapse")) {
            EXPECT_GT(Count(third, left, QColor("#00897B")), 10) << style.toStdString();
            ++icons;
        }
        if (dynamic_cast<OrganizationFilialDiscount*>(row)) {
            EXPECT_EQ(Count(third, r, QColor("#ECEFF1")), 0);
            EXPECT_GT(Count(third, left, QColor("#00897B")), 10);
        }
    }
    EXPECT_GE(icons, 3);
}

// The week of a branch opened under its header: the chevron turns, every
// day name keeps the card's left margin and is drawn whole, today's too.
TEST_F(Screenshots, ExpandedHoursTableReadsClearly)
{
    int branch = 0;
    for (int id = 1; id < 3000 && !branch; ++id)
        if (OrganizationFilialPtr f = GetOrganizationFilial(id))
            if (f->Schedule() && f->Schedule()->HasWorkingDays() && WorkTimeLongPanel::GroupDays(*f->Schedule()).size() > 2)
                branch = id;
    ASSERT_GT(branch, 0);
    OrganizationFilialFrame* card = Add(new OrganizationFilialFrame());
    System::PropertyList state;
    state.Set<int>("filial_id", branch);
    const QImage closed = Shoot(card, state, "hours-closed");
    GraphicsCollapsablePrimitive* hours = nullptr;
    for (int i = 0; i < card->Card()->Count() && !hours; ++i)
        hours = qobject_cast<GraphicsCollapsablePrimitive*>(card->Card()->ItemAt(i));
    ASSERT_TRUE(hours);
    GraphicsButtonPrimitive* header = hours->CaptionButton();
    ASSERT_TRUE(header);
    GraphicsImagePrimitive* chevron = nullptr;
    for (QGraphicsItem* item : header->childItems())
        if (auto* image = qobject_cast<GraphicsImagePrimitive*>(static_cast<QGraphicsWidget*>(item)))
            if (image->objectName() == QLatin1String("OrganizationFilialWidget-workTimeButtonExpandImg"))
                chevron = image;
    ASSERT_TRUE(chevron);
    EXPECT_EQ(chevron->StateName(), QString());
    // Scrolled so that the hours stand at the top of the page.
    const qreal top = hours->mapToItem(card->Card()->ContentWidget(), QPointF()).y();
    header->SetChecked(true); // as a tap on the header does
    ASSERT_TRUE(hours->IsExpanded());
    card->Card()->ForceLayout(true);
    card->Card()->SetOffset(top);
    const QImage open = Shoot(card, state, "hours-open");
    EXPECT_EQ(chevron->StateName(), QStringLiteral("checked"));
    // The chevron's picture turned with the state: the open one is the
    // closed one upside down.
    auto pictures = chevron->PictureCollection();
    ASSERT_TRUE(pictures);
    const QSize box(20, 20);
    const QImage closedPicture = pictures->GetPicture(QString(), box, 0).convertToFormat(QImage::Format_ARGB32);
    const QImage openPicture = pictures->GetPicture(QStringLiteral("checked"), box, 0).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(closedPicture.isNull());
    ASSERT_EQ(closedPicture.size(), openPicture.size());
    auto differing = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96;
        return n;
    };
    const QImage turned = closedPicture.mirrored(false, true);
    EXPECT_GT(differing(closedPicture, openPicture), 10);
    EXPECT_LT(differing(turned, openPicture), 6);
    (void)closed;

    const qreal cardLeft = card->Card()->sceneBoundingRect().left();
    const qreal headerTextLeft = header->sceneBoundingRect().left() + header->Margins().left();
    int labels = 0, today = 0;
    std::function<void(QGraphicsItem*)> walk = [&](QGraphicsItem* item) {
        if (auto* text = qobject_cast<GraphicsTextPrimitive*>(item->isWidget() ? static_cast<QGraphicsWidget*>(item) : nullptr))
            if (text->objectName().startsWith(QLatin1String("WorkTimeLongPanelDays-")) && text->isVisible()) {
                ++labels;
                today += text->objectName() == QLatin1String("WorkTimeLongPanelDays-currentDay");
                const QRectF r = text->sceneBoundingRect();
                const QFontMetricsF metrics = text->FontSpec()->Metrics();
                // Inside the card's margin, like the header's own content.
                EXPECT_GE(r.left(), cardLeft + headerTextLeft - cardLeft - 0.5) << text->Text().toStdString();
                // The whole name fits: nothing is elided.
                EXPECT_GE(r.width() + 0.5, metrics.horizontalAdvance(text->Text()) + text->Margins().left() + text->Margins().right())
                    << text->Text().toStdString();
                EXPECT_GE(r.height() + 0.5, text->FontSpec()->Font().pixelSize()) << text->Text().toStdString();
                // Ink is drawn in the label's box.
                EXPECT_GT(Dark(open, r), 2) << text->Text().toStdString();
            }
        for (QGraphicsItem* child : item->childItems())
            walk(child);
    };
    walk(hours);
    EXPECT_GE(labels, 3);
    EXPECT_LE(today, 1);
}

// The owner's page is a card like the others: the caption band, and the
// article inside the card's margins.
TEST_F(Screenshots, OwnerPageLooksLikeTheOtherCards)
{
    auto manager = GetDirectoryManager();
    OrganizationPtr owner;
    for (int id = 1; id < 500 && !owner; ++id)
        if (auto o = boost::dynamic_pointer_cast<Organization>(manager->GetObject(Organization::StaticType(), id)))
            if (o->AdArticleId() != 0)
                owner = o;
    ASSERT_TRUE(owner);
    AdvertisingArticleFrame* frame = Add(new AdvertisingArticleFrame());
    QGraphicsWidget* widget = frame->GetWidget();
    scene_.addItem(widget);
    widget->setGeometry(0, 0, 240, 320);
    System::SwitchFrameContextPtr context(new System::SwitchFrameContext);
    context->parameters.Set<OrganizationPtr>("organization", owner);
    frame->SetState(System::IScreenFrame::StateShowing, context);
    frame->SetState(System::IScreenFrame::StateShown, context);
    AdvertisingArticleWidget* page = frame->Page();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Count(), 2);
    page->ForceLayout(true);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QImage shot(240, 320, QImage::Format_ARGB32);
    shot.fill(Qt::black);
    {
        QPainter painter(&shot);
        scene_.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
    }
    shot.save(QStringLiteral(KELO_BINARY_DIR "/directory-owner.png"), "PNG");
    // The caption band in the accent colour, as on the branch card.
    const QRectF caption = page->ItemAt(0)->sceneBoundingRect();
    EXPECT_GT(Count(shot, caption, QColor("#00897B")), int(caption.width() * caption.height() / 2));
    // The article: ink inside the margins, none in the margin itself.
    const QRectF article = page->ItemAt(1)->sceneBoundingRect();
    ASSERT_GT(article.height(), 20);
    // The article's text is set in the page's font, not the program's default.
    auto* label = qobject_cast<GraphicsLabel*>(page->ItemAt(1));
    ASSERT_TRUE(label);
    const QFont font = label->FontSpec()->Font();
    ASSERT_GT(font.pixelSize(), 0);
    EXPECT_TRUE(label->Label()->text().contains(QStringLiteral("font-size:%1px").arg(font.pixelSize())))
        << label->Label()->text().left(400).toStdString();
    const QRectF visible = article.intersected(QRectF(0, 0, 240, 320));
    EXPECT_GT(Dark(shot, visible), 100);
    EXPECT_EQ(Dark(shot, QRectF(visible.left(), visible.top(), 6, visible.height())), 0);
    scene_.removeItem(widget);
}

// The map button at the right end of the organisation list's rows, tapped in
// a view as a finger does (press and release on its picture, through the
// list's own tap handling): a branch's row brings the map forward with the
// callout of that branch; an organisation's row with several branches brings
// it forward fitted to all of them. The branch markers are the directory's
// own map element, the one its module registers; only the map screen, a
// module above, is a stand-in.
TEST_F(Screenshots, TheMapButtonOfARowShowsItsBranchesOnTheMap)
{
    FakeCartoView* map = Add(new FakeCartoView());
    auto element = System::NVComponentBase::Resolve<MapElementOrganization>();
    ASSERT_TRUE(element);
    const int rubric = BusyRubric();
    ASSERT_GT(rubric, 0);
    OrganizationListFrame* frame = Add(new OrganizationListFrame());
    System::PropertyList state;
    state.Set<int>("rubric_id", rubric);
    state.Set<int>("rubric_type", Rubric3Type());
    state.Set<QString>("hash", QStringLiteral("rub%1").arg(rubric));
    state.Set<int>("behavior", 0x40);
    ShowScreen(frame, state);
    OrganizationListWidget* list = frame->List();
    list->ForceLayout(true);
    QGraphicsView view(&scene_);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setGeometry(0, 0, 240, 320);
    view.setSceneRect(0, 0, 240, 320);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    int branches = 0, groups = 0;
    // The rows stand for their objects; a row in view holds its panel.
    for (int i = 0; const GraphicsListPagedWidget::Record* record = list->RecordAt(i); ++i) {
        auto* row = dynamic_cast<FilialWithCornerButton*>(record->panel);
        if (!row || !row->Secondary()->isVisible())
            continue;
        const QRectF button = row->Secondary()->sceneBoundingRect();
        if (!QRectF(0, 0, 240, 320).contains(button))
            break;
        const System::IActiveObjectPtr object = row->GetActiveObject();
        ASSERT_TRUE(object);
        QList<int> ids;
        if (auto group = boost::dynamic_pointer_cast<OrganizationFilialObjectsGroup>(object)) {
            for (const auto& item : group->Items())
                if (item.filial && item.filial->HasPosition())
                    ids.append(item.id);
        } else if (auto branch = boost::dynamic_pointer_cast<OrganizationFilial>(object)) {
            if (branch->HasPosition())
                ids.append(branch->Id());
        }
        if (ids.isEmpty())
            continue;
        SCOPED_TRACE(object->Caption().toStdString());
        EXPECT_GE(button.width(), 20) << "the button shows its picture";
        screens_->switches.clear();
        map->calls.clear();
        element->SetOrganization(QList<int>());
        const QPoint at = view.mapFromScene(button.center());
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at, 30);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !screens_->switches.empty(); }, 3000))
            << "the tap brings the map forward";
        EXPECT_EQ(screens_->switches.back().screen, "CartoViewFrame");
        QList<int> marked;
        for (const OrganizationMarker& marker : element->Markers())
            marked += marker.ids;
        std::sort(marked.begin(), marked.end());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(marked, ids);
        const std::string id = std::to_string(element->ElementId());
        if (ids.size() == 1) {
            ++branches;
            EXPECT_THAT(map->calls, ::testing::Contains("callout:" + id + ":0"));
        } else {
            ++groups;
            EXPECT_THAT(map->calls, ::testing::Contains("fit:" + id));
        }
    }
    EXPECT_GT(branches, 0) << "a branch's row was tapped";
    EXPECT_GT(groups, 0) << "an organisation's row with several branches was tapped";
    view.hide();
    view.setScene(nullptr);
    scene_.removeItem(list);
}

} // namespace

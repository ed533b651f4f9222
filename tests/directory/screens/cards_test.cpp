// The discount card and the advertising article card over a small city.
#include "CardsTestSupport.h"
#include "directory/screens/ArticleScreen.h"
#include "directory/screens/DiscountScreen.h"

#include <QDateTime>
#include <QLabel>
#include <QTextDocument>

using namespace CardsTest;
using namespace Directory;

namespace cards_test {
namespace {

// Organisation 1 "Кафе" with an article and branches 1 and 2; branch 1 has
// the discounts 1 (every field), 2 (start only), 3 (end only, no caption).
fixtures::city::city_data CardCity()
{
    using namespace fixtures::city;
    city_data c;
    org_row o;
    o.name = u"Кафе";
    o.ad_file = 1;
    o.has_discounts = true;
    c.org.push_back(o);
    // Starting from a blank row clears ad_file and has_discounts, so the bank has neither an
    // article nor the discount mark.
    o = org_row();
    o.name = u"Банк";
    c.org.push_back(o);
    fil_row f;
    f.org = 1;
    // The same row is stored twice, giving branches 1 and 2 of organisation 1; the changed row
    // pushed after them is branch 3, of organisation 2.
    c.fil.push_back(f);
    c.fil.push_back(f);
    f.org = 2;
    c.fil.push_back(f);
    // Mixes text to keep with things the card must leave out: a picture from a local file, a
    // script link and a remote table background.
    const std::string article = "<p><b>Лучший</b> кофе</p><img src=\"file:///etc/hostname\">"
                                "<a href=\"javascript:run()\">сюда</a>"
                                "<table background=\"http://example.org/x.png\"><tr><td>1</td></tr></table>";
    c.chm_store.push_back(article);
    discount_row d;
    d.header = u"Скидка 10%";
    d.description = u"На всё";
    d.conditions = u"По будням";
    d.promocode = u"KOFE";
    d.web_coupon_href = u"https://example.org/coupon";
    d.web_coupon_alias = u"Купон";
    d.begin_time = 1767225600; // 2026-01-01 00:00 UTC
    d.end_time = 1769904000;   // 2026-02-01 00:00 UTC
    d.warning = 1;
    c.ad_discounts.push_back(d);
    discount_row start;
    start.header = u"Только начало";
    start.begin_time = 1767225600;
    c.ad_discounts.push_back(start);
    discount_row end;
    end.header = u"Только конец";
    end.end_time = 1769904000;
    // This link has no alias, so the card has to fall back to the address as its caption.
    end.web_coupon_href = u"http://example.org/plain";
    c.ad_discounts.push_back(end);
    c.ad_warnings.push_back(u"Есть противопоказания");
    c.indexes["fil_to_discounts"][1] = {1, 2, 3};
    return c;
}

class Cards : public DirectoryTest::DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        Open(CardCity());
    }
    void TearDown() override
    {
        // A deferred delete is only a posted event, and a test has no running event loop to
        // deliver it. The first flush destroys such objects before the base TearDown, the second
        // those given up during it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DirectoryFixture::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The key under which branch 1 keeps its n-th discount.
    int Key(int n)
    {
        OrganizationFilialPtr branch = GetOrganizationFilial(1);
        // n counts from 0 and must be below the number of discounts, since advance does not stop
        // at the end. Key(0) belongs to the record with every field and Key(2) to the one with an
        // end only.
        auto discounts = branch->Discounts();
        auto it = discounts.begin();
        std::advance(it, n);
        return it->first;
    }
    static QString Date(int seconds)
    {
        // Expected dates use local time, so the tests do not depend on the time zone: 1767225600
        // is 1/01/2026 in UTC but 31/12/2025 further west.
        return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().date().toString(QStringLiteral("d/MM/yyyy"));
    }
};

bool Shown(QGraphicsWidget* w)
{
    // Visibility is asked relative to the parent, so the answer is about the row itself and not
    // about something hidden higher up.
    return w->isVisibleTo(w->parentItem());
}

} // namespace

TEST(DiscountValidity, StartEndAndBoth)
{
    const int a = 1767225600, b = 1769904000;
    auto date = [](int s) {
        return QDateTime::fromSecsSinceEpoch(s).toLocalTime().date().toString(QStringLiteral("d/MM/yyyy"));
    };
    // A time of 0 means that this end is open, and its word is left out together with its date.
    // The negative start in the last check is not taken as a date either, which leaves the text
    // empty.
    EXPECT_EQ(DiscountWidget::ValidityText(a, 0), QStringLiteral("in ") + date(a));
    EXPECT_EQ(DiscountWidget::ValidityText(0, b), QStringLiteral("to ") + date(b));
    EXPECT_EQ(DiscountWidget::ValidityText(a, b), QStringLiteral("in ") + date(a) + QStringLiteral(" to ") + date(b));
    EXPECT_EQ(DiscountWidget::ValidityText(-5, 0), QString());
}

TEST_F(Cards, DiscountCardShowsTheRecordsFields)
{
    auto* web = Add(new FakeWebOpener());
    auto* screens = Add(new RecordingScreenManager());
    DiscountFrame* frame = Add(new DiscountFrame());
    ASSERT_TRUE(System::NVComponentBase::Resolve<DiscountFrame>());
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Discount coupon"));

    // Show does not fill the card itself. It asks the screen manager for a switch whose state
    // holds the branch id and the discount's key; the test then passes that state to SetParameters
    // in the manager's place.
    frame->Show(1, unsigned(Key(0)));
    ASSERT_EQ(screens->switches.size(), 1u);
    EXPECT_EQ(screens->switches[0].state.Get<int>("filial_id"), 1);
    frame->SetParameters(screens->switches[0].state);
    DiscountWidget* card = frame->Card();
    ASSERT_TRUE(card);
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Кафе"));
    EXPECT_EQ(card->Header()->Text(), QStringLiteral("Скидка 10%"));
    EXPECT_EQ(card->Description()->Text(), QStringLiteral("На всё"));
    EXPECT_EQ(card->Conditions()->ValueText()->Text(), QStringLiteral("По будням"));
    EXPECT_EQ(card->Promocode()->ValueText()->Text(), QStringLiteral("KOFE"));
    EXPECT_EQ(card->Web()->Text(), QStringLiteral("Купон"));
    EXPECT_EQ(card->Date()->ValueText()->Text(),
              QStringLiteral("in ") + Date(1767225600) + QStringLiteral(" to ") + Date(1769904000));
    EXPECT_EQ(card->Warning()->Text(), QStringLiteral("Есть противопоказания"));
    // The accessors return different widget types, and a braced list in a range-based for needs
    // one common type, hence the casts.
    for (QGraphicsWidget* row : {static_cast<QGraphicsWidget*>(card->Header()),
                                 static_cast<QGraphicsWidget*>(card->Web()), static_cast<QGraphicsWidget*>(card->Date()),
                                 static_cast<QGraphicsWidget*>(card->Warning()),
                                 static_cast<QGraphicsWidget*>(card->Notification())})
        EXPECT_TRUE(Shown(row)) << row->objectName().toStdString();
    EXPECT_EQ(card->Header()->objectName(), QStringLiteral("DiscountWidget-header"));
    EXPECT_EQ(card->Conditions()->KeyText()->Text(), QStringLiteral("Conditions:"));

    // The link opens its address, not its caption.
    card->Web()->OnClick();
    EXPECT_EQ(web->opened, QStringList{QStringLiteral("https://example.org/coupon")});

    // Another record of the same branch: the branch object stays; empty
    // fields are hidden; a link without caption shows its address.
    const OrganizationFilialPtr branch = frame->Filial();
    System::PropertyList state;
    state.Set<int>("filial_id", 1);
    state.Set<unsigned>("discount_index", unsigned(Key(2)));
    frame->SetParameters(state);
    EXPECT_EQ(frame->Filial(), branch);
    EXPECT_EQ(card->Header()->Text(), QStringLiteral("Только конец"));
    // The card widget is reused for the new record, so rows filled by the first discount must be
    // hidden again and not keep their old text.
    EXPECT_FALSE(Shown(card->Description()));
    EXPECT_FALSE(Shown(card->Conditions()));
    EXPECT_FALSE(Shown(card->Warning()));
    EXPECT_EQ(card->Web()->Text(), QStringLiteral("http://example.org/plain"));
    EXPECT_EQ(card->Date()->ValueText()->Text(), QStringLiteral("to ") + Date(1769904000));

    // A key the branch does not have, and a branch without a record: only
    // the notice stays.
    for (int filial : {1, 999}) {
        state.Set<int>("filial_id", filial);
        state.Set<unsigned>("discount_index", 77u);
        frame->SetParameters(state);
        EXPECT_FALSE(Shown(card->Header()));
        EXPECT_FALSE(Shown(card->Date()));
        EXPECT_TRUE(Shown(card->Notification()));
    }

    // Hidden for good: the widget goes, the next showing builds a new one.
    QPointer<DiscountWidget> old = card;
    frame->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());
    EXPECT_FALSE(frame->Card());
    System::PropertyList saved;
    frame->SaveState(saved);
    EXPECT_FALSE(saved.Has<int>("filial_id"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
    EXPECT_TRUE(frame->GetWidget());
}

TEST(ArticleMarkup, NoPicturesNoLinksNoBackgrounds)
{
    // Addresses are placed in a style, in pictures, in links and in table attributes, so the
    // result can be searched for leftovers of each kind.
    const QString html = ArticleHtml(QStringLiteral(
        "<p style=\"background-image:url(file:///etc/hostname)\"><b>Лучший</b> кофе</p>"
        "<img src=\"file:///etc/hostname\"><img src=\"data:image/png;base64,iVBORw0KGgo=\">"
        "<a href=\"javascript:run()\">сюда</a> <a href=\"tel:123\" name=\"x\">звонок</a>"
        "<table background=\"http://example.org/x.png\"><tr><td background=\"y.png\">1</td></tr></table>"));
    // Short fragments are searched instead of whole tags: "href" covers both links, and "file:"
    // covers the style as well as the first picture.
    for (const char* banned : {"<img", "href", "background-image", "file:", "javascript", "example.org", "data:", "y.png"})
        EXPECT_FALSE(html.contains(QLatin1String(banned), Qt::CaseInsensitive)) << banned;
    EXPECT_TRUE(html.contains(QStringLiteral("font-weight:600")));
    QTextDocument shown;
    shown.setHtml(html);
    // The link captions stay as plain words. Two results are accepted because it is left open
    // whether a line break remains between the paragraph and the words after the pictures.
    EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("кофе\nсюда звонок")) ||
                shown.toPlainText().contains(QStringLiteral("кофесюда звонок")))
        << shown.toPlainText().toStdString();
}

TEST_F(Cards, ArticleCardShowsTheOrganisationsArticle)
{
    AdvertisingArticleFrame* frame = Add(new AdvertisingArticleFrame());
    EXPECT_EQ(frame->GetScreenOptions()[3], 2);
    // This screen gets its parameters inside the switch context, not through SetParameters.
    auto showWith = [frame](const System::PropertyList& state) {
        System::SwitchFrameContextPtr context(new System::SwitchFrameContext);
        context->parameters = state;
        frame->GetWidget();
        frame->SetState(System::IScreenFrame::StateShowing, context);
        return frame->Page();
    };
    auto manager = Directory::GetDirectoryManager();
    auto cafe = boost::dynamic_pointer_cast<Organization>(manager->GetObject(Organization::StaticType(), 1));
    auto bank = boost::dynamic_pointer_cast<Organization>(manager->GetObject(Organization::StaticType(), 2));
    ASSERT_TRUE(cafe && bank);

    System::PropertyList state;
    // The state carries the organisation object itself under this key, not its id.
    state.Set<OrganizationPtr>("organization", cafe);
    AdvertisingArticleWidget* page = showWith(state);
    ASSERT_TRUE(page);
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Кафе"));
    ASSERT_EQ(page->Count(), 2);
    EXPECT_EQ(page->ItemAt(0)->objectName(), QStringLiteral("AdvertisingArticleWidget-captionText"));
    auto* label = qobject_cast<GraphicsLabel*>(page->ItemAt(1));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->Label()->text().contains(QStringLiteral("Лучший")));
    // The stored article does contain a picture, so its absence here shows that the markup is
    // filtered before it reaches the label.
    EXPECT_FALSE(label->Label()->text().contains(QStringLiteral("<img")));
    EXPECT_FALSE(label->Label()->openExternalLinks());
    EXPECT_EQ(label->Label()->textInteractionFlags(), Qt::NoTextInteraction);
    // Lines wrap to the page: a narrower page makes a taller label.
    EXPECT_GT(label->SizeForWidth(80).height(), label->SizeForWidth(400).height());

    // Another organisation replaces the rows; one without article shows an
    // empty article row.
    state.Set<OrganizationPtr>("organization", bank);
    showWith(state);
    // Still two rows: the second showing replaces the rows of the first instead of adding to them,
    // and page, taken from the first showing, is still the widget in use.
    ASSERT_EQ(page->Count(), 2);
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Банк"));

    // Another value type, or none: the page stays empty, the title is "Article".
    System::PropertyList wrong;
    // Organisation 1 exists, but the screen reads this key as an organisation object, so an int
    // under the same name counts as no value.
    wrong.Set<int>("organization", 1);
    showWith(wrong);
    EXPECT_EQ(page->Count(), 0);
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Article"));

    frame->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());
    EXPECT_FALSE(frame->Page());
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Article"));
}

}  // namespace cards_test

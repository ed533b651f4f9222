// The branch card: its blocks and style keys in order, contact rows and what
// a tap hands to the dialer, the mail composer and the web opener (only safe
// forms), working hours grouped by day with today marked, discount rows, and
// the card screen's state.
#include "ScreensTestSupport.h"

#include "directory/screens/BranchCard.h"
#include "gui/Basic/WebOpener.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Dialogs/NotAvailable.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "gui/ListWidget/GraphicsFilterList.h"
#include "System/DeviceInterfaces.h"

#include <gmock/gmock.h>

#include <functional>

using namespace Directory;
using namespace DirectoryTest;
using namespace ScreensTest;
using fixtures::city::city_data;

namespace {

// One component plays the dialer, the mail composer, the message composer and the web opener. Each
// request becomes a line in one shared list, so a test can compare the order of calls across
// services as well as their text. A refused request is recorded too, because the line is added
// before accepts is returned.
class Recorder : public System::NVComponentBase,
                 public Mobility::IPhoneDialer,
                 public Mobility::IMailSender,
                 public Mobility::ISmsSender,
                 public System::IWebOpener {
public:
    Recorder() : System::NVComponentBase("Recorder") {}
    void Initialize() override
    {
        // The services appear only once a test adds a Recorder; the not-available test relies on
        // this and adds it halfway through.
        RegisterComponent();
        RegisterInterface<Mobility::IPhoneDialer>(this);
        RegisterInterface<Mobility::IMailSender>(this);
        RegisterInterface<Mobility::ISmsSender>(this);
        RegisterInterface<System::IWebOpener>(this);
    }
    void Activate() override {}
    bool Dial(const QString& number, const QString&) override
    {
        calls << QStringLiteral("dial ") + number;
        return accepts;
    }
    bool SendMail(const QString& to, const QString&, const QString&) override
    {
        calls << QStringLiteral("mail ") + to;
        return accepts;
    }
    bool SendSms(const QString& to, const QString& text) override
    {
        // Recipient and text are joined without a separator, so a text that follows "sms " at once
        // means that the recipient was empty.
        calls << QStringLiteral("sms ") + to + text;
        return accepts;
    }
    bool OpenUrl(QString address) override
    {
        calls << QStringLiteral("web ") + address;
        return accepts;
    }
    QStringList calls;
    bool accepts = true; // what the device answers
};

// Builds the schedule XML that WorkSchedule reads, one string per day, Monday first. "09:00-13:00
// 14:00-18:00" gives a day element with two working_hours, and "" gives one with none, a day off.
// Pass at most seven strings, because labels has seven entries.
QString Week(std::initializer_list<const char*> days)
{
    static const char* labels[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    QString s = QStringLiteral("<schedule>");
    int i = 0;
    for (const char* d : days) {
        s += QStringLiteral("<day label=\"%1\">").arg(QLatin1String(labels[i++]));
        // Skipping empty parts lets "" yield no interval and "09:00-18:00 " with its trailing
        // space yield one. An empty part would have no second half for ft[1] below.
        const QStringList parts = QString::fromLatin1(d).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& p : parts) {
            const QStringList ft = p.split(QLatin1Char('-'));
            s += QStringLiteral("<working_hours from=\"%1\" to=\"%2\"/>").arg(ft[0], ft[1]);
        }
        s += QStringLiteral("</day>");
    }
    return s + QStringLiteral("</schedule>");
}

// "Кафе Ромашка": branch 1 (always shown, with a phone), branch 2 with an
// address comment, contacts in two groups, hours, a discount and rubrics.
city_data CardCity()
{
    city_data c;
    c.rub1.push_back({u"Еда", 0, 0, 0, {}});
    c.rub2.push_back({u"Кафе и рестораны", 1, 0, 0, {}});
    c.rub3.push_back({u"Кафе", 1, 0, 0, {}});
    // Rows are referred to by position, counted from 1: this is warning 1, named by the discount's
    // warning field, and the first branch pushed is branch 1 in the contacts.
    c.ad_warnings.push_back(u"Только для взрослых");
    fixtures::city::org_row org;
    org.name = u"Кафе Ромашка";
    org.ad_comment = u"Домашняя кухня";
    org.has_discounts = true;
    c.org.push_back(org);
    fixtures::city::fil_row one;
    one.org = 1;
    one.office = u"Главный зал";
    c.fil.push_back(one);
    fixtures::city::fil_row two;
    two.org = 1;
    two.office = u"2 этаж";
    two.wrk_time = 1;
    c.fil.push_back(two);
    c.wrk_time.push_back(Week({"09:00-18:00", "09:00-18:00", "09:00-18:00", "09:00-18:00", "09:00-18:00 ",
                               "10:00-15:00", ""})
                             .toStdU16String());
    // Makes branch 1 the always-shown branch of organisation 1. Its phone therefore also appears
    // on the card of branch 2, ahead of that branch's own contacts, and the row numbers in the
    // tests count it.
    c.indexes["org_to_alwaysshowfil"][1] = {1};
    // The type decides which fields are filled: 'p' and 'f' put the value in phone and the
    // extension in ph_ext, while other types use eaddr and ignore ext.
    auto contact = [&](std::uint32_t fil, char16_t type, const std::u16string& group, const std::u16string& value,
                       const std::u16string& ext = u"", const std::u16string& comment = u"") {
        fixtures::city::contact_row r;
        r.fil = fil;
        r.type = type;
        r.grpname = group;
        r.comment = comment;
        if (type == u'p' || type == u'f') {
            r.phone = value;
            r.ph_ext = ext;
        } else {
            r.eaddr = value;
        }
        c.fil_contact.push_back(r);
    };
    contact(1, u'p', u"", u"+7 (4012) 11-22-33");
    contact(2, u'p', u"", u"+7 (4012) 55-66-77", u"12", u"Reception");
    contact(2, u'f', u"", u"8 (4012) 44-55-66");
    // The three contacts with this group name share one heading with an empty row before it; the
    // unnamed ones above get none.
    contact(2, u'm', u"Почта", u"cafe@romashka.ru");
    contact(2, u'w', u"Почта", u"www.romashka.ru");
    contact(2, u's', u"Почта", u"romashka.cafe");
    fixtures::city::discount_row d;
    d.header = u"Скидка 10%";
    d.warning = 1;
    c.ad_discounts.push_back(d);
    c.indexes["fil_to_discounts"][2] = {1};
    c.org_rub = {{1, 1}};
    return c;
}

class Card : public ScreensFixture {};

// Compares the whole list, so a missing, extra or misplaced row fails. Rows 2 and 12, read further
// down, are positions in this list: a new block above them shifts both.
TEST_F(Card, BlocksComeInOrderUnderTheirStyleKeys)
{
    Open(CardCity());
    OrganizationFilialWidget card;
    card.SetFilial(2);
    ASSERT_TRUE(card.Filial());
    const QStringList styles = card.RowStyles();
    const QStringList expected{
        "OrganizationFilialWidget-captionText",
        // no address row: the branch has no address text
        "OrganizationFilialWidget-phoneButton", // the always-shown branch's phone
        "OrganizationFilialWidget-phoneButton",
        "OrganizationFilialWidget-phoneButton", // kind "f" looks like a phone
        "", // the empty row before a named group
        "OrganizationFilialWidget-contactsGroup",
        "OrganizationFilialWidget-mailtoButton",
        "OrganizationFilialWidget-eaddrButton",
        "OrganizationFilialWidget-skypeButton",
        "", // the empty row before the alternative heading
        "OrganizationFilialWidget-infoText-alt",
        "OrganizationFilialWidget-workTimeCollapse",
        "",  // the discount row (a button; its parts carry the keys)
        "Directory::OrganizationFilialWidget", // the rubric row
        "OrganizationFilialWidget-infoAdvPanel",
        "OrganizationFilialWidget-filialsButton",
    };
    EXPECT_EQ(styles, expected);
    EXPECT_TRUE(card.HasNamedGroups());
    // Row 0 is the caption and row 1 the always-shown branch's phone, so row 2 is the first
    // contact of branch 2 itself.
    auto* phone = dynamic_cast<OrganizationFilialContactWidget*>(card.ItemAt(2));
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->Texts()->FirstLine()->Text(), QStringLiteral("+7 (4012) 55-66-77"));
    // Extension and comment share the second line: "12" and "Reception" give "add. 12-Reception".
    EXPECT_EQ(phone->Texts()->SecondText(), QStringLiteral("add. 12-Reception"));
    auto* discount = dynamic_cast<OrganizationFilialDiscount*>(card.ItemAt(12));
    ASSERT_TRUE(discount);
    EXPECT_EQ(discount->Caption()->Text(), QStringLiteral("Скидка 10%"));
    EXPECT_EQ(discount->Warning()->Text(), QStringLiteral("Только для взрослых"));
    card.Clear();
    EXPECT_EQ(card.Count(), 0);
    EXPECT_FALSE(card.Filial());
}

// Branch 1 is both the branch being shown and the always-shown one of its organisation. Its single
// phone must appear once, not once for each role.
TEST_F(Card, AnAlwaysShownBranchListsItsContactsOnce)
{
    Open(CardCity());
    OrganizationFilialWidget card;
    card.SetFilial(1);
    EXPECT_EQ(card.RowStyles().count(QStringLiteral("OrganizationFilialWidget-phoneButton")), 1);
}

TEST_F(Card, ContactTapsReachTheServicesOnlyInSafeForms)
{
    Open(CardCity());
    Recorder* recorder = Add(new Recorder());
    OrganizationFilialWidget card;
    card.SetFilial(2);
    for (int i = 0; i < card.Count(); ++i)
        if (auto* row = dynamic_cast<OrganizationFilialContactWidget*>(card.ItemAt(i)))
            card.OnContact(row->Action(), row->ActionText());
    EXPECT_EQ(recorder->calls, (QStringList{"dial +74012112233", "dial +74012556677", "dial 84012445566",
                                            "mail cafe@romashka.ru", "web http://www.romashka.ru"}));
    recorder->calls.clear();
    // These texts go straight to OnContact. In a number the digits, the plus, * and # stay and the
    // letters go; a text without digits is dropped. A mail address is trimmed at its ends but
    // refused whole if it holds a line break, a comma, angle brackets or a question mark. The
    // https address passes unchanged, while the javascript, file and ftp ones are refused.
    const struct {
        int action;
        const char* text;
        const char* call; // empty: nothing reaches the service
    } cases[] = {
        {ContactCall, "+7 (495) 123-45-67 доб. *2#", "dial +74951234567*2#"},
        {ContactCall, "; rm -rf /", ""},
        {ContactMail, "a@b.ru\r\nBcc: all@b.ru", ""},
        {ContactMail, "a@b.ru, c@d.ru", ""},
        {ContactMail, "Name <a@b.ru>", ""},
        {ContactMail, "a@b.ru?subject=x", ""},
        {ContactMail, " shop@romashka.ru ", "mail shop@romashka.ru"},
        {ContactWeb, "javascript:alert(1)", ""},
        {ContactWeb, "file:///etc/passwd", ""},
        {ContactWeb, "ftp://romashka.ru", ""},
        {ContactWeb, "https://romashka.ru/menu?d=1", "web https://romashka.ru/menu?d=1"},
        {ContactNone, "icq", ""},
    };
    for (const auto& c : cases) {
        recorder->calls.clear();
        card.OnContact(c.action, QString::fromUtf8(c.text));
        // No call joins to "", which matches the empty expectation; an unwanted second call would
        // show after the '|'.
        EXPECT_EQ(recorder->calls.join('|'), QString::fromUtf8(c.call)) << c.text;
    }
}

// The caption and text of each box shown so far, "caption: text".
QStringList Boxes(const FakeScreenManager& screens)
{
    QStringList out;
    for (const System::IModalDialogPtr& dialog : screens.dialogs) {
        // A dialog of another class adds "?" instead of being skipped, so an unexpected box still
        // fails the comparison.
        auto* box = dynamic_cast<GlassDlg*>(dialog.get());
        out << (box ? box->Caption() + QStringLiteral(": ") + box->Widget()->TextPrimitive()->Text()
                    : QStringLiteral("?"));
    }
    return out;
}

// Tries three situations in turn: no services, services that refuse, services that accept. The
// order matters, because adding the Recorder registers the services and nothing here removes them
// again.
TEST_F(Card, ATapTheDeviceCannotTakeSaysTheActionIsNotAvailable)
{
    Open(CardCity());
    OrganizationFilialFrame* frame = Add(new OrganizationFilialFrame());
    System::PropertyList state;
    state.Set<int>("filial_id", 2);
    frame->RestoreState(state);
    OrganizationFilialWidget* card = frame->Card();
    ASSERT_TRUE(card);
    const QString notAvailable = System::NotAvailableText();
    EXPECT_EQ(notAvailable, QStringLiteral("This action is not available here."));
    const struct {
        int action;
        const char* text;
    } taps[] = {
        {ContactCall, "+7 (4012) 55-66-77"},
        {ContactMail, "cafe@romashka.ru"},
        {ContactWeb, "www.romashka.ru"},
        {ContactWeb, "javascript:alert(1)"}, // no address the desktop may open
    };
    // No dialer, mail composer, message composer or web opener at all.
    for (const auto& tap : taps) {
        screens_->dialogs.clear();
        card->OnContact(tap.action, QString::fromUtf8(tap.text));
        // Exactly one box is expected per tap, and its caption is the tapped text as given, before
        // a number or address is cleaned up.
        EXPECT_EQ(Boxes(*screens_), QStringList{QString::fromUtf8(tap.text) + ": " + notAvailable}) << tap.text;
    }
    screens_->dialogs.clear();
    frame->OnSendAsSms();
    EXPECT_EQ(Boxes(*screens_), QStringList{"Send as SMS: " + notAvailable});
    // Services that refuse the request: the same message.
    Recorder* recorder = Add(new Recorder());
    recorder->accepts = false;
    for (const auto& tap : taps) {
        screens_->dialogs.clear();
        card->OnContact(tap.action, QString::fromUtf8(tap.text));
        EXPECT_EQ(Boxes(*screens_), QStringList{QString::fromUtf8(tap.text) + ": " + notAvailable}) << tap.text;
    }
    screens_->dialogs.clear();
    frame->OnSendAsSms();
    EXPECT_EQ(Boxes(*screens_), QStringList{"Send as SMS: " + notAvailable});
    // Services that take it: no message.
    recorder->accepts = true;
    screens_->dialogs.clear();
    card->OnContact(ContactWeb, QStringLiteral("www.romashka.ru"));
    card->OnContact(ContactCall, QStringLiteral("+7 (4012) 55-66-77"));
    frame->OnSendAsSms();
    EXPECT_TRUE(screens_->dialogs.empty());
    // The list still holds calls from the refused round, so only its end is read. The last three
    // calls are web, dial and sms; taking two from the third last leaves out the sms.
    EXPECT_EQ(recorder->calls.mid(recorder->calls.size() - 3, 2),
              (QStringList{"web http://www.romashka.ru", "dial +74012556677"}));
}

TEST_F(Card, TheOwnerButtonIsOfferedOnlyWhenTheOwnerSaysSomething)
{
    // An article counts only when it says more than the organisation's name: a heading that
    // repeats the name, or a blank paragraph, gives the same result as no article.
    const struct {
        const char* article; // nullptr: no article at all
        bool button;
    } cases[] = {
        {"<h1>Кафе Ромашка</h1><p>Домашняя кухня с 1999 года.</p>", true},
        {"<html><body><h1>Кафе Ромашка</h1></body></html>", false}, // only the name
        {"<html><body><p> </p></body></html>", false},              // no text
        {nullptr, false},
    };
    for (const auto& c : cases) {
        // A new city for each case keeps chm_store at one row at most, so ad_file = 1 below names
        // this case's article.
        city_data city = CardCity();
        city.org[0].ad_comment = u"Домашняя кухня"; // the advertising block with its "see also"
        if (c.article) {
            city.chm_store.push_back(c.article);
            city.org[0].ad_file = 1;
        }
        Open(city);
        OrganizationFilialWidget card;
        card.SetFilial(2);
        ASSERT_TRUE(card.Filial());
        const QStringList styles = card.RowStyles();
        EXPECT_EQ(styles.contains(QStringLiteral("OrganizationFilialWidget-infoArticleButton")), c.button)
            << (c.article ? c.article : "none");
        int seeAlso = 0;
        // A std::function lets the lambda call itself by name. isWidget() comes before the
        // static_cast because child items may be plain graphics items, which have no object name.
        std::function<void(QGraphicsItem*)> walk = [&](QGraphicsItem* item) {
            if (item->isWidget() && static_cast<QGraphicsWidget*>(item)->objectName()
                                        == QLatin1String("OrganizationFilialWidget-see_also_panel"))
                ++seeAlso;
            for (QGraphicsItem* child : item->childItems())
                walk(child);
        };
        walk(&card);
        EXPECT_EQ(seeAlso > 0, c.button) << (c.article ? c.article : "none");
        card.Clear();
    }
}

// Every day the branch is open has a row of the week table with its own
// hours (hours beside several day names read as one day's); days off that
// follow one another share a row.
TEST(WorkHours, EveryOpenDayShowsItsHoursInTheWeekTable)
{
    const char* const allDay = "00:00-24:00";
    // A day with a break is shown as its whole span followed by the gap: "9 00 - 18 00", then "13
    // 00 - 14 00".
    const char* const office = "09:00-13:00 14:00-18:00";
    // The last week shows the merging rule: Monday is off but stands alone because Tuesday is
    // open, while Wednesday and Thursday share a row, as do Saturday and Sunday, so seven days
    // give five rows. Open days with equal hours, as in the second week, still give seven.
    const struct {
        std::initializer_list<const char*> week;
        QStringList rows; // day names, then the hours texts
    } cases[] = {
        {{allDay, allDay, allDay, allDay, allDay, allDay, allDay},
         {"MO: all day round", "TU: all day round", "WE: all day round", "TH: all day round", "FR: all day round",
          "SA: all day round", "SU: all day round"}},
        {{"10:00-22:00", "10:00-22:00", "10:00-22:00", "10:00-22:00", "10:00-22:00", "10:00-22:00", "10:00-22:00"},
         {"MO: 10 00 - 22 00", "TU: 10 00 - 22 00", "WE: 10 00 - 22 00", "TH: 10 00 - 22 00", "FR: 10 00 - 22 00",
          "SA: 10 00 - 22 00", "SU: 10 00 - 22 00"}},
        {{office, office, office, office, office, "", ""},
         {"MO: 9 00 - 18 00, 13 00 - 14 00", "TU: 9 00 - 18 00, 13 00 - 14 00", "WE: 9 00 - 18 00, 13 00 - 14 00",
          "TH: 9 00 - 18 00, 13 00 - 14 00", "FR: 9 00 - 18 00, 13 00 - 14 00", "SA SU: day off"}},
        {{"", allDay, "", "", "10:00-15:00", "", ""},
         {"MO: day off", "TU: all day round", "WE TH: day off", "FR: 10 00 - 15 00", "SA SU: day off"}},
    };
    for (const auto& c : cases) {
        WorkSchedule schedule(Week(c.week));
        WorkTimeLongPanel week(nullptr, schedule, 3);
        // The texts sit several levels down: the week holds an inner panel, which holds the rows;
        // a row holds the day names first and a work panel second, whose first item is the hours.
        // The panel casts are checked, so a changed nesting stops the test instead of crashing it.
        auto* inner = qobject_cast<GraphicsPanelPrimitive*>(week.ItemAt(0));
        ASSERT_NE(inner, nullptr);
        QStringList rows;
        for (int i = 0; i < inner->Count(); ++i) {
            auto* row = qobject_cast<GraphicsPanelPrimitive*>(inner->ItemAt(i));
            ASSERT_NE(row, nullptr);
            auto* days = qobject_cast<WorkTimeLongPanelDays*>(row->ItemAt(0));
            auto* work = qobject_cast<GraphicsPanelPrimitive*>(row->ItemAt(1));
            ASSERT_TRUE(days && work);
            auto* hours = qobject_cast<WorkTimeLongPanelTime*>(work->ItemAt(0));
            ASSERT_NE(hours, nullptr);
            QStringList names;
            for (int d = 0; d < days->Count(); ++d)
                names << qobject_cast<GraphicsTextPrimitive*>(days->ItemAt(d))->Text();
            rows << names.join(' ') + ": " + hours->Texts().join(", ");
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(week.RowCount(), c.rows.size());
    }
}

TEST(WorkHours, DayPanelsShowHoursAllDayAndDaysOffAndMarkToday)
{
    WorkSchedule schedule(Week({"09:00-13:00 14:00-18:30", "00:00-24:00", "09:00-24:00", "", "", "", ""}));
    // Days count from 0 for Monday. An end at 24:00 is written "0 00", but 00:00-24:00 becomes
    // "all day round".
    struct Case {
        int day;
        QStringList texts;
    } cases[] = {
        {0, {"9 00 - 18 30", "13 00 - 14 00"}},
        {1, {"all day round"}},
        {2, {"9 00 - 0 00"}},
        {3, {"day off"}},
    };
    for (const Case& c : cases) {
        WorkTimeLongPanelTime panel(Qt::Horizontal, nullptr, schedule.Day(c.day), 0);
        EXPECT_EQ(panel.Texts(), c.texts) << c.day;
    }
    // Covers days 2 to 4, Wednesday to Friday, with day 3 as today. Thursday is a day off here yet
    // gets the current-day style, so today takes precedence over a day off.
    WorkTimeLongPanelDays days(nullptr, 2, 4, schedule, 3);
    QStringList styles;
    for (int i = 0; i < days.Count(); ++i)
        styles << days.ItemAt(i)->objectName();
    EXPECT_EQ(styles, (QStringList{"WorkTimeLongPanelDays-normalDay", "WorkTimeLongPanelDays-currentDay",
                                   "WorkTimeLongPanelDays-dayOff"}));
}

TEST_F(Card, ScreenRebuildsOnlyForAnotherBranchAndForgetsItWhenHidden)
{
    Open(CardCity());
    OrganizationFilialFrame* frame = Add(new OrganizationFilialFrame());
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Directory"));
    System::PropertyList state;
    state.Set<int>("filial_id", 2);
    frame->RestoreState(state);
    OrganizationFilialWidget* card = frame->Card();
    ASSERT_TRUE(card);
    // The first row's address marks a rebuild: if restoring the same id built the rows again,
    // ItemAt(0) would be expected to return another object.
    QGraphicsWidget* caption = card->ItemAt(0);
    frame->RestoreState(state);
    EXPECT_EQ(card->ItemAt(0), caption);
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Кафе Ромашка"));
    System::PropertyList saved;
    frame->SaveState(saved);
    EXPECT_EQ(saved.Get<int>("filial_id"), 2);
    // State 3 empties the card and resets the id to 0, while the card object stays in use. The id
    // has to be saved before this, and the restore below works from that saved list.
    frame->SetState(3, System::SwitchFrameContextPtr());
    EXPECT_EQ(card->Count(), 0);
    EXPECT_EQ(frame->FilialId(), 0);
    frame->RestoreState(saved);
    EXPECT_GT(card->Count(), 0);
    frame->RestoreState(System::PropertyList());
    System::PropertyList none;
    frame->SaveState(none);
    // Having no branch is written as a missing key, not as an id of 0.
    EXPECT_FALSE(none.Has<int>("filial_id"));
    // "Send as SMS" hands the composer the branch's text; the user sends it.
    Recorder* recorder = Add(new Recorder());
    frame->OnSendAsSms();
    ASSERT_EQ(recorder->calls.size(), 1);
    EXPECT_TRUE(recorder->calls[0].startsWith(QStringLiteral("sms Кафе Ромашка")));
}

} // namespace

/*
 * Builds the scrolling card of one branch, the rows it is made of, and the frame that shows it.
 * Control starts in the frame's RestoreState(), which reads filial_id, clears the card and calls
 * SetFilial(); that loads the branch and adds rows from top to bottom. Taps on rows come back to
 * slots that open another screen with a property list or hand a cleaned text to a device service.
 * The card's methods share filial_ and namedGroup_: the contacts are added before the body because
 * they decide its headings. Clear() has to come before SetFilial(), which adds rows without
 * removing old ones.
 */
#include "directory/screens/BranchCard.h"

#include "directory/objects/DirectoryManager.h"
#include "directory/objects/TextFormatting.h"
#include "directory/screens/DirectoryLists.h"
#include "gui/Basic/WebOpener.h"
#include "gui/Dialogs/NotAvailable.h"
#include "gui/Buttons/ActiveObjectButton.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/ListWidget/GraphicsFilterList.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "System/DeviceInterfaces.h"
#include "System/Logger.h"
#include "System/NearbyInterfaces.h"
#include "unicore/exception.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextDocumentFragment>
#include <QUrl>

namespace Directory {

namespace {

// Style name given to the rubric buttons in AddBody(). It has the same text as the translation
// context of CardText, but the two uses are independent.
const char* const kCard = "Directory::OrganizationFilialWidget";

// Texts shown to the user, in the translation context they are looked up in.
struct CardText {
    // Gives the struct a static tr() bound to this context, so that free functions and lambdas can
    // translate card texts without a QObject of that class.
    Q_DECLARE_TR_FUNCTIONS(Directory::OrganizationFilialWidget)
};

// The organisation's owner article says something: it is there and its
// text is more than the organisation's own name.
bool HasOwnerInformation(const OrganizationPtr& organization)
{
    // The null test comes first because the organisation is dereferenced right after it. An
    // article id of 0 counts as having no article.
    if (!organization || organization->AdArticleId() == 0)
        return false;
    // The markup is dropped before the test, so an article made of tags and blanks alone counts as
    // empty. simplified() trims the text and folds runs of white space on both sides of the
    // comparison.
    const QString text = QTextDocumentFragment::fromHtml(organization->AdArticle()).toPlainText().simplified();
    // Letter case is ignored: for an organisation called "Blue Door", an article "<p>BLUE
    // door</p>" becomes "BLUE door", compares equal and gives false.
    return !text.isEmpty() && text.compare(organization->Caption().simplified(), Qt::CaseInsensitive) != 0;
}

// Opens another screen by its registered name and passes it state, from which that screen learns
// what to show. Used by the discount rows and the owner article buttons.
void Switch(const char* screenName, const System::PropertyList& state)
{
    // Both lookups may come back empty; the switch is then skipped silently and the current screen
    // stays.
    System::IScreenFramePtr screen = System::NVComponentBase::Resolve<System::IScreenFrame>(screenName);
    auto manager = System::NVComponentBase::Resolve<System::IScreenManager>();
    if (screen && manager)
        manager->SwitchToFrame(screen, state, 1, QVariant());
}

} // namespace

// ---------------------------------------------------------------------------

QString DialerNumber(const QString& text)
{
    // The filter below runs on the result of MakeDialablePhone(), not on the raw text, so whatever
    // that leaves besides the accepted characters is dropped here.
    const QString dialable = MakeDialablePhone(text);
    QString out;
    // The digits are compared as a plain range instead of with isDigit(), which would also accept
    // the digits of other scripts. From "+12 (34) 5-6" the loop keeps "+123456".
    for (QChar c : dialable)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('*')
            || c == QLatin1Char('#'))
            out.append(c);
    // Empty when nothing dialable was found; OnContact() takes that as "not a phone number" and
    // does not call the dialer.
    return out;
}

// Returns the trimmed address, or an empty string when the text does not have the form of one
// single address. Nothing is repaired: one unwanted character rejects the whole text.
QString SafeMailAddress(const QString& text)
{
    const QString address = text.trimmed();
    // Exactly one @ is required, so two addresses written together are refused, and indexOf()
    // below is sure to find a position.
    if (address.isEmpty() || address.size() > 254 || address.count(QLatin1Char('@')) != 1)
        return QString();
    // Commas and semicolons separate recipients, and ? & = % have a meaning of their own in a
    // mailto link. Without them the text stays one bare address and cannot carry further fields.
    // Blanks inside the address are refused too.
    static const QString forbidden = QStringLiteral(" \t\r\n,;:<>()[]\\\"?&=%/");
    for (QChar c : address)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c))
            return QString();
    const int at = address.indexOf(QLatin1Char('@'));
    if (at == 0 || at == address.size() - 1 || !address.mid(at + 1).contains(QLatin1Char('.')))
        return QString();
    return address;
}

// Returns an encoded http or https address, or an empty string when the text cannot be read as
// one. OnContact() opens the returned form, not the text of the contact.
QString SafeWebAddress(const QString& text)
{
    QString address = text.trimmed();
    if (address.isEmpty())
        return QString();
    // trimmed() has removed white space at the ends, so a line break or tab found here stands
    // inside the text and rejects it.
    for (QChar c : address)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
    // Contacts may be written without a scheme. This has to happen before parsing, since QUrl
    // would otherwise take a bare host name for a relative path and report no host.
    if (!address.contains(QStringLiteral("://")))
        address.prepend(QStringLiteral("http://"));
    // StrictMode makes malformed input an invalid URL; the default tolerant mode would try to
    // correct it.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme is checked after parsing and in lower case, so "HTTPS" passes, while a text that
    // brings another scheme with "://" is refused.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QString();
    // The encoded form is plain ASCII: letters of other alphabets in the path are percent-encoded
    // before the address is handed on.
    return url.toString(QUrl::FullyEncoded);
}

// ---------------------------------------------------------------------------

OrganizationFilialContactWidget::OrganizationFilialContactWidget(const FilialContact& contact, QGraphicsItem* parent)
    : GraphicsButtonPrimitive(parent)
{
    // The one-letter kind selects the style, the two lines of text and, for calls, mail and web,
    // the action with its text. The switch just fills these variables; the children are made from
    // them afterwards.
    QString style, first, second;
    switch (contact.kind) {
    case 'p':
    case 'f': {
        style = QStringLiteral("OrganizationFilialWidget-phoneButton");
        action_ = ContactCall;
        actionText_ = contact.value;
        first = contact.value;
        // The second line joins the extension and the comment. With second "12" and comment
        // "reception" it reads "add. 12-reception" (before translation); with the comment alone it
        // is "reception", without the dash.
        if (!contact.second.isEmpty())
            second = QCoreApplication::translate("Directory::OrganizationFilialContactWidget", "add.")
                     + QLatin1Char(' ') + contact.second;
        if (!contact.comment.isEmpty()) {
            if (!second.isEmpty())
                second += QLatin1Char('-');
            second += contact.comment;
        }
        break;
    }
    // Mail and web rows differ in style and action and share the rest of the handling.
    case 'm':
    case 'w':
        style = contact.kind == 'm' ? QStringLiteral("OrganizationFilialWidget-mailtoButton")
                                    : QStringLiteral("OrganizationFilialWidget-eaddrButton");
        action_ = contact.kind == 'm' ? ContactMail : ContactWeb;
        actionText_ = contact.value;
        // A label in second replaces the address on screen, while actionText_ keeps the value
        // itself. What the user reads and what the tap uses may therefore differ.
        first = contact.second.isEmpty() ? contact.value : contact.second;
        second = contact.comment;
        break;
    // These three kinds show their value and comment but set neither action_ nor actionText_ here.
    case 'i':
    case 'j':
    case 's':
        style = contact.kind == 'i'   ? QStringLiteral("OrganizationFilialWidget-icqButton")
                : contact.kind == 'j' ? QStringLiteral("OrganizationFilialWidget-jabberButton")
                                      : QStringLiteral("OrganizationFilialWidget-skypeButton");
        first = contact.value;
        second = contact.comment;
        break;
    // An unknown kind still yields a row, with an empty style name and empty texts.
    default:
        break;
    }
    // RowStyles() reports this name for the row. It is set before the icon is made because the
    // icon's look depends on it.
    setObjectName(style);
    // Made as the row's child, so that the theme picks the kind's icon by the
    // row's class and style.
    AddItem(new GraphicsImagePrimitive(this), StretchMinimal);
    texts_ = new DoubleLineTextPanelPrimitive();
    texts_->setObjectName(style);
    texts_->SetTexts(first, second);
    // Both lines may wrap, so a long value or comment makes the row higher instead of being cut to
    // one line.
    texts_->FirstLine()->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    texts_->SecondLine()->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    AddItem(texts_, StretchExpanding);
    ApplyTheme(this, false);
}

// ---------------------------------------------------------------------------

TimeIntervalWidget::TimeIntervalWidget(QGraphicsItem* parent, const QString& style, const QTime& from,
                                       const QTime& to, const QString& breakPrefix, int alignment)
    : GraphicsPanelPrimitive(Qt::Horizontal, parent), alignment_(alignment)
{
    // The theme and style come first and the zero spacing and margins after them, so that the
    // zeros are the last values set: hours and minutes have to stand close together.
    ApplyTheme(this, false);
    SetStyleName(style);
    SetSpacing(0);
    SetMargins(QMargins(0, 0, 0, 0));
    // WorkTimeLongPanelTime passes a prefix for the break interval and an empty string for the
    // working hours, so the picture marks the break.
    if (!breakPrefix.isEmpty()) {
        auto* picture = new GraphicsImagePrimitive(this);
        picture->SetStyleName(breakPrefix + QStringLiteral("-workTimeButtonLunchImg"));
        AddItem(picture, StretchMinimal);
    }
    // Adds one piece of the time. Hours and the dash use the normal font, minutes the small one,
    // so 9:00 to 18:30 becomes five items: 9, 00, -, 18, 30.
    auto add = [this](const QString& text, bool small) {
        auto* t = new GraphicsTextPrimitive(text, small ? 0x1024 : 0x1084, this);
        if (small)
            t->SetFontStyleName(QStringLiteral("fonts/Small"));
        AddItem(t, StretchMinimal);
    };
    // 24:00 reads as 0:00.
    add(QString::number(from.hour()), false);
    // "mm" keeps the leading zero that QString::number() would lose: five past nine shows 05, not
    // 5.
    add(from.toString(QStringLiteral("mm")), true);
    add(QStringLiteral("-"), false);
    add(QString::number(to.hour()), false);
    add(to.toString(QStringLiteral("mm")), true);
}

// Returns the pieces in display order. The break picture is no text primitive, so the cast gives
// null and it is left out.
QStringList TimeIntervalWidget::Texts() const
{
    QStringList out;
    for (int i = 0; i < Count(); ++i)
        if (auto* t = qobject_cast<GraphicsTextPrimitive*>(ItemAt(i)))
            out.append(t->Text());
    return out;
}

// Centres the pieces as one block when alignment_ asks for it; otherwise the base class lays them
// out. Works in two passes: the first measures the visible children, the second places them.
void TimeIntervalWidget::DoLayout()
{
    if (!(alignment_ & Qt::AlignHCenter)) {
        GraphicsPanelPrimitive::DoLayout();
        return;
    }
    const QMargins m = Margins();
    const int width = int(size().width()) - m.left() - m.right();
    const int height = int(size().height()) - m.top() - m.bottom();
    // Without a visible, non-empty area there is nothing to place, and the children keep their
    // former geometry.
    if (!isVisible() || Count() == 0 || width <= 0 || height <= 0)
        return;
    QList<QPair<QGraphicsTarnWidget*, int>> children;
    int block = 0;
    for (int i = 0; i < Count(); ++i) {
        QGraphicsTarnWidget* child = ItemAt(i);
        if (!child || !child->isVisible())
            continue;
        // A child is measured for the full inner height, and the width is cut to whole pixels. The
        // same number is used for the sum and for placing, so the two passes agree.
        const int w = int(child->SizeForHeight(height).width());
        // Spacing is counted between visible children, not before the first one. Three children of
        // 20, 10 and 20 with spacing 5 give a block of 60.
        if (!children.isEmpty())
            block += Spacing();
        block += w;
        children.append(qMakePair(child, w));
    }
    // Half of the free width goes to the left: a block of 60 in a width of 200 starts 70 after the
    // left margin. A block that does not fit starts at the margin and runs out to the right.
    int x = m.left() + (block < width ? (width - block) / 2 : 0);
    for (const auto& c : children) {
        c.first->setGeometry(QRectF(x, m.top(), c.second, height));
        x += c.second + Spacing();
    }
}

WorkTimeLongPanelTime::WorkTimeLongPanelTime(Qt::Orientation orientation, QGraphicsItem* parent,
                                             const WorkSchedule::DayInfo& day, int size)
    : GraphicsPanelPrimitive(orientation, parent)
{
    ApplyTheme(this, false);
    // The size is 0 for small, 1 for medium and anything else for big. The name is also the prefix
    // of the children's styles, so a new size needs a full set of theme styles.
    const QString base = size == 0 ? QStringLiteral("WorkTimeLongPanelSmall")
                         : size == 1 ? QStringLiteral("WorkTimeLongPanelMedium")
                                     : QStringLiteral("WorkTimeLongPanelBig");
    SetStyleName(base);
    // Expanding items share the whole width, which gives the centring in TimeIntervalWidget room
    // to work.
    const StretchPolicy stretch =
        orientation == Qt::Horizontal && (alignment_ & Qt::AlignHCenter) ? StretchExpanding : StretchPreferred;
    auto addText = [&](const QString& text, const char* suffix) {
        auto* t = new GraphicsTextPrimitive(text, 0x84, this);
        t->SetStyleName(base + QLatin1String(suffix));
        AddItem(t, stretch);
    };
    // The order of the tests matters: an invalid work interval means a day off, and From() and
    // To() are read in the last branch alone. A break is shown just there, so a day open round the
    // clock has none.
    if (!day.work.IsValid()) {
        addText(QCoreApplication::translate("Directory::WorkTimeLongPanelTime", "day off"), "-dayOff");
    } else if (day.work.IsAllDay()) {
        addText(QCoreApplication::translate("Directory::WorkTimeLongPanelTime", "all day round"), "-allDayRound");
    } else {
        // The working hours follow alignment_ and have no picture; the break below is centred in
        // every case and gets base as the prefix of its picture.
        AddItem(new TimeIntervalWidget(this, base + QStringLiteral("-workTime"), day.work.From(), day.work.To(),
                                       QString(), alignment_),
                stretch);
        if (day.rest.IsValid())
            AddItem(new TimeIntervalWidget(this, base + QStringLiteral("-lunchTime"), day.rest.From(), day.rest.To(),
                                           base, Qt::AlignHCenter),
                    stretch);
    }
}

// Flattens the row into strings, one per item. A day from 9:00 to 18:00 with a break from 13:00 to
// 14:00 gives "9 00 - 18 00" and "13 00 - 14 00"; a day off gives one text.
QStringList WorkTimeLongPanelTime::Texts() const
{
    QStringList out;
    for (int i = 0; i < Count(); ++i) {
        if (auto* t = qobject_cast<GraphicsTextPrimitive*>(ItemAt(i)))
            out.append(t->Text());
        else if (auto* interval = qobject_cast<TimeIntervalWidget*>(ItemAt(i)))
            out.append(interval->Texts().join(QLatin1Char(' ')));
    }
    return out;
}

WorkTimeLongPanelDays::WorkTimeLongPanelDays(QGraphicsItem* parent, int first, int last,
                                             const WorkSchedule& schedule, int today)
    : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    // Indexed by day number, with Monday as 0. QT_TRANSLATE_NOOP just marks the names for the
    // translation tools; the lookup happens in the loop, in the language current at that time.
    static const char* const names[] = {QT_TRANSLATE_NOOP("Directory::WorkTimeLongPanelDays", "Mo"),
                                        QT_TRANSLATE_NOOP("Directory::WorkTimeLongPanelDays", "Tu"),
                                        QT_TRANSLATE_NOOP("Directory::WorkTimeLongPanelDays", "We"),
                                        QT_TRANSLATE_NOOP("Directory::WorkTimeLongPanelDays", "Th"),
                                        QT_TRANSLATE_NOOP("Directory::WorkTimeLongPanelDays", "Fr"),
                                        QT_TRANSLATE_NOOP("Directory::WorkTimeLongPanelDays", "Sa"),
                                        QT_TRANSLATE_NOOP("Directory::WorkTimeLongPanelDays", "Su")};
    ApplyTheme(this, false);
    SetStyleName(QStringLiteral("WorkTimeLongPanel-daysPanel"));
    // Both first and last are included. The range test protects names[] and the schedule: an index
    // below 0 stops the loop at once, one above 6 ends it after Sunday.
    for (int d = first; d <= last && d >= 0 && d < 7; ++d) {
        auto* text = new GraphicsTextPrimitive(
            QCoreApplication::translate("Directory::WorkTimeLongPanelDays", names[d]).toUpper(), 0x184, this);
        // Today is tested first, so the current day keeps its highlight even when the branch is
        // closed on it.
        text->SetStyleName(d == today                   ? QStringLiteral("WorkTimeLongPanelDays-currentDay")
                           : !schedule.IsWorkingDay(d) ? QStringLiteral("WorkTimeLongPanelDays-dayOff")
                                                       : QStringLiteral("WorkTimeLongPanelDays-normalDay"));
        AddItem(text, StretchPreferred);
    }
}

QList<QList<int>> WorkTimeLongPanel::GroupDays(const WorkSchedule& schedule)
{
    // Every day the branch is open has a row of its own with its hours: hours
    // beside a column of several day names read as the hours of one of them.
    // Days off that follow one another share one row.
    QList<QList<int>> groups;
    // Days are visited in order and each is put in exactly one group, so the last entry of the
    // last group is the day before d. With Saturday and Sunday off the result is {0}, {1}, {2},
    // {3}, {4}, {5, 6}.
    for (int d = 0; d < 7; ++d) {
        const bool off = !schedule.Day(d).work.IsValid();
        // The empty test guards last(). The week does not wrap round: a closed Sunday and a closed
        // Monday stay in separate rows.
        if (off && !groups.isEmpty() && !schedule.Day(groups.last().last()).work.IsValid()
            && WorkSchedule::SameHours(schedule.Day(groups.last().last()), schedule.Day(d))) {
            groups.last().append(d);
            continue;
        }
        groups.append(QList<int>{d});
    }
    return groups;
}

WorkTimeLongPanel::WorkTimeLongPanel(QGraphicsItem* parent, const WorkSchedule& schedule, int today)
    : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    ApplyTheme(this, false);
    auto* inner = new GraphicsPanelPrimitive(Qt::Vertical, this);
    inner->SetMargins(QMargins(0, 0, 0, 0));
    inner->SetSpacing(0);
    // One row per group: the day names on the left, the hours on the right.
    for (const QList<int>& group : GroupDays(schedule)) {
        // The first day can speak for the whole group because GroupDays() joins days with the same
        // hours only.
        const WorkSchedule::DayInfo& day = schedule.Day(group.first());
        auto* row = new GraphicsPanelPrimitive(Qt::Horizontal, inner);
        row->SetMargins(QMargins(0, 0, 0, 0));
        row->SetSpacing(0);
        row->AddItem(new WorkTimeLongPanelDays(row, group.first(), group.last(), schedule, today), StretchMinimal);
        auto* work = new GraphicsPanelPrimitive(Qt::Vertical, row);
        work->SetStyleName(QStringLiteral("WorkTimeLongPanel-workPanel"));
        // A single day gets the small horizontal form. A group of several days, which is a run of
        // days off, gets the big text set vertically beside its column of names.
        const bool single = group.size() == 1;
        work->AddItem(new WorkTimeLongPanelTime(single ? Qt::Horizontal : Qt::Vertical, work, day, single ? 0 : 2),
                      StretchMinimal);
        row->AddItem(work, StretchExpanding);
        if (!day.work.IsValid())
            row->SetStyleName(QStringLiteral("WorkTimeLongPanel-daysOff"));
        inner->AddItem(row, StretchPreferred);
        ++rows_;
    }
    AddItem(inner, StretchPreferred);
}

// ---------------------------------------------------------------------------

OrganizationFilialDiscount::OrganizationFilialDiscount(FilialRecord& record, int index)
    : GraphicsButtonPrimitive(nullptr), filialId_(record.id), index_(index)
{
    // This has to run before the lookup, as discountMap is read right after it. The record is
    // therefore taken by non-const reference.
    OrganizationFilial::EnsureFilialDiscounts(record);
    auto found = record.discountMap.find(index);
    // An index that is not in the map leaves an empty button without children, theme or click
    // handler.
    if (found == record.discountMap.end())
        return;
    auto* image = new GraphicsImagePrimitive();
    image->SetStyleName(QStringLiteral("OrganizationFilialDiscount-image"));
    AddItem(image, StretchMinimal);
    auto* panel = new GraphicsPanelPrimitive(Qt::Vertical);
    panel->SetStyleName(QStringLiteral("OrganizationFilialDiscount-vertical_panel"));
    caption_ = new GraphicsTextPrimitive(found->second.header, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    caption_->SetStyleName(QStringLiteral("OrganizationFilialDiscount-caption"));
    panel->AddItem(caption_, StretchMinimal);
    // warning_ is assigned just when there is a warning text, so code that uses it has to allow
    // for its absence.
    if (!found->second.warning.isEmpty()) {
        warning_ = new GraphicsTextPrimitive(found->second.warning, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        warning_->SetStyleName(QStringLiteral("OrganizationFilialDiscount-warning"));
        panel->AddItem(warning_, StretchMinimal);
    }
    AddItem(panel, StretchExpanding);
    connect(this, &GraphicsButtonPrimitive::SignalClicked, this, &OrganizationFilialDiscount::OnClick);
    ApplyTheme(this, false);
}

void OrganizationFilialDiscount::OnClick()
{
    // The button keeps the branch id and the index, not the record, so a tap does not depend on
    // the record still being there. The two values are stored with different types, int and
    // unsigned.
    System::PropertyList state;
    state.Set<int>("filial_id", filialId_);
    state.Set<unsigned>("discount_index", unsigned(index_));
    Switch("DiscountFrame", state);
}

SeeAlsoButton::SeeAlsoButton(const QString& text, int flags) : GraphicsTextButtonPrimitive(text, flags)
{
    // The first item is the fallback; the loop then picks the last text primitive. Both size
    // methods measure this child instead of the whole row.
    child_ = ItemAt(0);
    for (int i = 0; i < Count(); ++i)
        if (qobject_cast<GraphicsTextPrimitive*>(ItemAt(i)))
            child_ = ItemAt(i);
    ApplyTheme(this, false);
}

QSizeF SeeAlsoButton::SizeForWidth(int width)
{
    // A negative size is Qt's way of saying that there is no size to offer.
    if (!child_)
        return QSizeF(-1, -1);
    const QMargins m = Margins();
    // The child is asked for the width inside the margins, and the margins are added back to its
    // answer. With 4 left and right and 2 above and below, a width of 100 asks for 92; an answer
    // of 60 x 18 becomes 68 x 22.
    const QSizeF s = child_->SizeForWidth(width - m.left() - m.right());
    return QSizeF(s.width() + m.left() + m.right(), s.height() + m.top() + m.bottom());
}

QSizeF SeeAlsoButton::SizeForHeight(int height)
{
    if (!child_)
        return QSizeF(-1, -1);
    const QMargins m = Margins();
    // The same calculation with the axes exchanged: the vertical margins are taken off before
    // asking, and both pairs are added back.
    const QSizeF s = child_->SizeForHeight(height - m.top() - m.bottom());
    return QSizeF(s.width() + m.left() + m.right(), s.height() + m.top() + m.bottom());
}

// ---------------------------------------------------------------------------

OrganizationFilialWidget::OrganizationFilialWidget() : GraphicsListWidget(nullptr, Qt::Vertical)
{
    ApplyTheme(this, false);
    SetOption(true);
}

// Lists the object names of the rows in order. Null rows are skipped, so a position in the result
// matches a row index just as long as there are none.
QStringList OrganizationFilialWidget::RowStyles() const
{
    QStringList out;
    for (int i = 0; i < Count(); ++i)
        if (QGraphicsWidget* row = ItemAt(i))
            out.append(row->objectName());
    return out;
}

void OrganizationFilialWidget::Clear()
{
    GraphicsListWidget::Clear();
    filial_.reset();
    // SetFilial() does not reset this flag. Left set from the former branch, it would give the
    // next one the "Company information" heading without a named contact group.
    namedGroup_ = false;
}

void OrganizationFilialWidget::UpdateGroupPositions(const QList<QGraphicsWidget*>& rows)
{
    // The base class goes first so that the changes below are made on top of its result.
    GraphicsListWidget::UpdateGroupPositions(rows);
    if (rows.size() >= 1)
        if (auto* first = qobject_cast<QGraphicsTarnWidget*>(rows[0]))
            first->SetBackgroundMode(3);
    if (rows.size() >= 2)
        if (auto* second = qobject_cast<QGraphicsTarnWidget*>(rows[1]))
            second->SetBackgroundMode(second->BackgroundMode() | 1);
}

GraphicsTextPrimitive* OrganizationFilialWidget::AddText(const QString& text, const char* style)
{
    auto* t = new GraphicsTextPrimitive(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, this);
    t->SetStyleName(QString::fromLatin1(style));
    AddItem(t, 0);
    return t;
}

// Adds a hidden row that paints nothing, put before a heading. It is still an item of the list, so
// it takes an index and has an entry in RowStyles().
void OrganizationFilialWidget::AddEmptyRow()
{
    auto* row = new QGraphicsTarnWidget(this);
    row->setFlag(QGraphicsItem::ItemHasNoContents, true);
    row->hide();
    AddItem(row, 0);
}

void OrganizationFilialWidget::SetFilial(int id)
{
    // Dropped before the lookup, so that after a failure the card does not go on reporting the
    // former branch.
    filial_.reset();
    DirectoryManagerPtr manager = GetDirectoryManager();
    // A missing manager throws, whereas an unknown id merely leaves the card empty; callers have
    // to expect both.
    if (!manager)
        throw unicore::exception("DirectoryManager is absent");
    // The cast gives null for a missing object and for one of another type, and both end in the
    // return below.
    filial_ = boost::dynamic_pointer_cast<OrganizationFilial>(manager->GetObject(OrganizationFilial::StaticType(), id));
    if (!filial_)
        return;
    // The order of these calls is the order of the rows on the page. AddContacts() must stay ahead
    // of AddBody(), which reads the namedGroup_ flag set there.
    AddCaption();
    AddOwnerInfoButton();
    AddAddressButton();
    AddContacts();
    AddBody();
}

void OrganizationFilialWidget::AddCaption()
{
    auto* caption = new GraphicsTextPrimitive(filial_->Caption(), GraphicsTextPrimitive::DefaultFlags, this);
    caption->SetStyleName(QStringLiteral("OrganizationFilialWidget-captionText"));
    // Keeps the painted caption in a pixmap, so moving the row while scrolling does not paint the
    // text again.
    caption->setCacheMode(QGraphicsItem::ItemCoordinateCache);
    AddItem(caption, 1);
}

void OrganizationFilialWidget::AddOwnerInfoButton()
{
    // AddBody() makes the same test for its "see also" button, which leads to the same article.
    if (!HasOwnerInformation(filial_->Organization()))
        return;
    auto* button = new GraphicsTextButtonPrimitive(CardText::tr("The information from the owner"), 0x1084);
    button->SetStyleName(QStringLiteral("OrganizationFilialWidget-infoArticleButton"));
    connect(button, &GraphicsButtonPrimitive::SignalClicked, this, &OrganizationFilialWidget::OnShowAdArticle);
    AddItem(button, 0);
    auto* spacer = new GraphicsPlaceHolderPrimitive();
    spacer->setMinimumSize(0, 0);
    spacer->setMaximumSize(0, 0);
    AddItem(spacer, 0);
}

void OrganizationFilialWidget::AddAddressButton()
{
    const QString address = filial_->Description();
    // Without an address there is no row, and so no way from this card to the map.
    if (address.isEmpty())
        return;
    auto* button = new GraphicsButtonPrimitive(this);
    button->SetStyleName(QStringLiteral("OrganizationFilialWidget-addrButton"));
    connect(button, &GraphicsButtonPrimitive::SignalClicked, this, &OrganizationFilialWidget::OnShowOnMap);
    button->AddItem(new GraphicsImagePrimitive(button), GraphicsPanelPrimitive::StretchMinimal);
    auto* texts = new DoubleLineTextPanelPrimitive();
    texts->SetStyleName(QStringLiteral("OrganizationFilialWidget-addrText"));
    texts->SetTexts(address, filial_->Office());
    texts->FirstLine()->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    texts->SecondLine()->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    button->AddItem(texts, GraphicsPanelPrimitive::StretchExpanding);
    AddItem(button, 0);
}

void OrganizationFilialWidget::AddContacts()
{
    // Contacts of the organisation's always-shown branches come first, the branch's own last. On
    // the card of branch 5 with 2 and 5 always shown, the order is 2, then 5. A branch without an
    // organisation lists just its own.
    if (const OrganizationPtr& organization = filial_->Organization())
        for (const OrganizationFilialPtr& always : organization->AlwaysShownFilials())
            // The card of an always-shown branch lists its own contacts once.
            if (always && always->Id() != filial_->Id())
                AddContactGroups(always);
    AddContactGroups(filial_);
}

void OrganizationFilialWidget::AddContactGroups(const OrganizationFilialPtr& filial)
{
    for (const FilialContactGroup& group : filial->Contacts()) {
        // A group without a caption continues directly below the rows before it. One named group
        // is enough to set namedGroup_ for the whole card, even when it belongs to an always-shown
        // branch.
        if (!group.caption.isEmpty()) {
            AddEmptyRow();
            namedGroup_ = true;
            AddText(group.caption, "OrganizationFilialWidget-contactsGroup");
        }
        for (const FilialContact& contact : group.contacts) {
            auto* row = new OrganizationFilialContactWidget(contact, this);
            // The signal brings the action and the contact's text, so one slot serves the rows of
            // all kinds.
            connect(row, &OrganizationFilialContactWidget::SignalContactClicked, this,
                    &OrganizationFilialWidget::OnContact);
            AddItem(row, 0);
        }
    }
}

void OrganizationFilialWidget::AddWorkTime()
{
    WorkSchedulePtr schedule = filial_->Schedule();
    // A schedule without a working day is treated like a missing one: no row appears, rather than
    // a week of days off.
    if (!schedule || !schedule->HasWorkingDays())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // The same day fills the button and marks the current row in the week below, so the two agree.
    // It is taken when the card is built; nothing here updates it when the date changes.
    const WorkSchedule::DayInfo& today = schedule->DayForDate(now);
    auto* workImage = new GraphicsImagePrimitive();
    workImage->SetStyleName(QStringLiteral("OrganizationFilialWidget-workTimeButtonWorkImg"));
    auto* todayPanel = new WorkTimeLongPanelTime(Qt::Horizontal, nullptr, today, 1);
    auto* expandImage = new GraphicsImagePrimitive();
    expandImage->SetStyleName(QStringLiteral("OrganizationFilialWidget-workTimeButtonExpandImg"));
    auto* button = new GraphicsCheckedButtonPrimitive(nullptr, Qt::Horizontal, workImage, GraphicsPanelPrimitive::StretchMinimal,
                                                      todayPanel, GraphicsPanelPrimitive::StretchExpanding, expandImage,
                                                      GraphicsPanelPrimitive::StretchMinimal);
    button->SetStyleName(QStringLiteral("OrganizationFilialWidget-workTimeButton"));
    // The button with today's hours serves as the caption of the collapsible part, and the whole
    // week is its content.
    auto* collapse = new GraphicsCollapsablePrimitive(this);
    collapse->SetCaptionButton(button);
    collapse->AddItem(new WorkTimeLongPanel(nullptr, *schedule, today.number), GraphicsPanelPrimitive::StretchPreferred);
    collapse->SetStyleName(QStringLiteral("OrganizationFilialWidget-workTimeCollapse"));
    collapse->SetBackgroundName(QStringLiteral("dummy_background"));
    AddItem(collapse, 0);
}

void OrganizationFilialWidget::AddBody()
{
    // With named contact groups above, the body needs a heading of its own to set it apart from
    // the last group.
    if (namedGroup_) {
        AddEmptyRow();
        AddText(CardText::tr("Company information"), "OrganizationFilialWidget-infoText-alt");
    }
    AddWorkTime();
    // The key of the entry is the discount's index, which the row looks up again in the record and
    // later passes to the discount screen.
    for (const auto& discount : filial_->Discounts())
        AddItem(new OrganizationFilialDiscount(filial_->Record(), discount.first), 0);
    for (const System::IActiveObjectPtr& rubric : filial_->Rubrics()) {
        IGraphicsActiveObject* panel = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::Row(), rubric, false);
        auto* button = dynamic_cast<ActiveObjectButton*>(panel);
        // The factory may return nothing or a panel of another class. Such a panel is given back
        // to the factory, since it is not put into the list, and the rubric is skipped.
        if (!button) {
            if (panel)
                IGraphicsActiveObject::ReleaseToFactory(panel, false);
            continue;
        }
        button->SetStyleName(QString::fromLatin1(kCard));
        button->SetActiveObject(rubric);
        AddItem(button, 0);
    }
    const OrganizationPtr& organization = filial_->Organization();
    if (filial_->HasAdvertisingInfo()) {
        auto* panel = new GraphicsPanelPrimitive(Qt::Vertical, this);
        panel->SetStyleName(QStringLiteral("OrganizationFilialWidget-infoAdvPanel"));
        auto text = [panel](const QString& value, const char* style) {
            auto* t = new GraphicsTextPrimitive(value, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, panel);
            t->SetStyleName(QString::fromLatin1(style));
            panel->AddItem(t, GraphicsPanelPrimitive::StretchPreferred);
        };
        // "Company information" appears once on the card: if it already stands above the body,
        // this panel is headed "Description" instead.
        if (!namedGroup_)
            text(CardText::tr("Company information"), "OrganizationFilialWidget-infoAdvIntroCompanyInfo");
        else
            text(CardText::tr("Description"), "OrganizationFilialWidget-infoAdvIntroDescr");
        text(filial_->AdvertisingText(), "OrganizationFilialWidget-infoAdvText");
        const QString warning = filial_->AdvertisingWarning();
        if (!warning.isEmpty())
            text(warning, "OrganizationFilialWidget-infoAdvTextWarning");
        if (HasOwnerInformation(organization)) {
            auto* seeAlsoPanel = new GraphicsPanelPrimitive(Qt::Horizontal, panel);
            seeAlsoPanel->SetStyleName(QStringLiteral("OrganizationFilialWidget-see_also_panel"));
            auto* seeAlso = new SeeAlsoButton(CardText::tr("see also"), Qt::AlignLeft);
            seeAlso->SetStyleName(QStringLiteral("OrganizationFilialWidget-see_also_button"));
            connect(seeAlso, &GraphicsButtonPrimitive::SignalClicked, this, &OrganizationFilialWidget::OnShowAdArticle);
            seeAlsoPanel->AddItem(seeAlso, GraphicsPanelPrimitive::StretchMinimal);
            // The expanding placeholder takes up the rest of the width, so the button keeps its
            // minimal width at the left.
            seeAlsoPanel->AddItem(new GraphicsPlaceHolderPrimitive(), GraphicsPanelPrimitive::StretchExpanding);
            panel->AddItem(seeAlsoPanel, GraphicsPanelPrimitive::StretchPreferred);
        }
        AddItem(panel, 0);
    }
    const QStringList payments = filial_->PaymentNames();
    if (!payments.isEmpty()) {
        auto* panel = new GraphicsPanelPrimitive(Qt::Vertical, this);
        panel->SetStyleName(QStringLiteral("OrganizationFilialWidget-infoAdvPanel"));
        auto* intro = new GraphicsTextPrimitive(CardText::tr("Payment methods"),
                                                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, panel);
        intro->SetStyleName(QStringLiteral("OrganizationFilialWidget-infoAdvIntro"));
        panel->AddItem(intro, GraphicsPanelPrimitive::StretchPreferred);
        auto* names = new GraphicsTextPrimitive(payments.join(QStringLiteral(", ")),
                                                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, panel);
        names->SetStyleName(QStringLiteral("OrganizationFilialWidget-infoAdvText"));
        panel->AddItem(names, GraphicsPanelPrimitive::StretchPreferred);
        AddItem(panel, 0);
    }
    // The button is left out when there is no organisation or no other branch to show.
    if (organization && organization->FilialCount(true) > 1) {
        auto* button = new GraphicsButtonPrimitive(this);
        button->SetStyleName(QStringLiteral("OrganizationFilialWidget-filialsButton"));
        connect(button, &GraphicsButtonPrimitive::SignalClicked, this, &OrganizationFilialWidget::OnShowFilials);
        auto* text =
            new GraphicsTextPrimitive(CardText::tr("Show all branches"), Qt::AlignLeft | Qt::AlignVCenter, button);
        text->SetStyleName(QStringLiteral("OrganizationFilialWidget-filialsButtonText"));
        button->AddItem(text, GraphicsPanelPrimitive::StretchExpanding);
        auto* count = new GraphicsTextPrimitive(QString::number(organization->FilialCount(false)), 0x84, button);
        count->SetStyleName(QStringLiteral("OrganizationFilialWidget-filialsButtonCount"));
        button->AddItem(count, GraphicsPanelPrimitive::StretchMinimal);
        AddItem(button, 0);
    }
}

void OrganizationFilialWidget::OnShowOnMap()
{
    // Clear() resets filial_, so the slots test it before use.
    if (filial_)
        filial_->ShowOnMap();
}

void OrganizationFilialWidget::OnShowAdArticle()
{
    if (!filial_)
        return;
    System::PropertyList state;
    // The organisation itself is passed, not its id, so the article screen does not have to look
    // it up.
    state.Set<OrganizationPtr>("organization", filial_->Organization());
    Switch("AdvertisingArticleFrame", state);
}

void OrganizationFilialWidget::OnContact(int action, const QString& number)
{
    // Every tap either reaches the device or tells the user that it cannot:
    // a missing service, a refused request and a text that is no address of
    // the kind all end in the same message.
    const QString context = QStringLiteral("Directory::OrganizationFilialWidget::OnContact");
    // Stays false until a service accepts the request, so a rejected text, a missing service and a
    // refusal need no separate handling.
    bool handed = false;
    switch (action) {
    case ContactCall: {
        // The contact's text arrives as stored and is cleaned here, just before use. Each of the
        // three cases does so with its own function, which returns an empty string for unusable
        // text.
        const QString dialable = DialerNumber(number);
        auto dialer = System::NVComponentBase::Resolve<Mobility::IPhoneDialer>();
        if (dialable.isEmpty())
            System::Logger::Log(2, context, QStringLiteral("not a phone number: ") + number);
        else
            handed = dialer && dialer->Dial(dialable, QString());
        break;
    }
    case ContactWeb: {
        const QString address = SafeWebAddress(number);
        auto opener = System::NVComponentBase::Resolve<System::IWebOpener>();
        if (address.isEmpty())
            System::Logger::Log(2, context, QStringLiteral("not a web address: ") + number);
        else
            handed = opener && opener->OpenUrl(address);
        break;
    }
    case ContactMail: {
        const QString address = SafeMailAddress(number);
        auto sender = System::NVComponentBase::Resolve<Mobility::IMailSender>();
        if (address.isEmpty())
            System::Logger::Log(2, context, QStringLiteral("not an e-mail address: ") + number);
        else
            handed = sender && sender->ComposeMail(address, QString(), QString());
        break;
    }
    default:
        // An action outside the three cases is just logged; the return skips the message below.
        System::Logger::Log(2, context, QStringLiteral("cannot execute contact action to: ") + number);
        return;
    }
    if (!handed)
        System::ShowNotAvailable(number);
}

void OrganizationFilialWidget::OnShowFilials()
{
    if (filial_)
        filial_->OpenOrganizationFilialList();
}

// ---------------------------------------------------------------------------

OrganizationFilialFrame::OrganizationFilialFrame() : WidgetFrame("OrganizationFilialFrame", 1)
{
    setObjectName(QStringLiteral("OrganizationFilialFrame"));
    contextNames_.push_back("org_context");
}

void OrganizationFilialFrame::Initialize()
{
    ScreenFrame::Initialize();
    // Registered both as the class and as its interface, so that it can be resolved under either
    // type.
    RegisterInterface<OrganizationFilialFrame>(this);
    RegisterInterface<IOrganizationFilialFrame>(this);
    System::ComponentEntry entry;
    entry.caption = QCoreApplication::translate("Directory::OrganizationFilialFrame", "Send as SMS", "caption");
    entry.shortCaption = QCoreApplication::translate("Directory::OrganizationFilialFrame", "SEND AS SMS", "short caption");
    entry.contextNames = {GetContextPanelName()};
    AddComponent(new System::SimpleButton(this, SLOT(OnSendAsSms()), entry));
}

void OrganizationFilialFrame::Activate()
{
    // The bookmark command is added just when a bookmark manager can be resolved. The SMS command
    // has no such test: its slot looks for the sender on each tap and reports a missing one.
    if (!Resolve<Mine::IBookmarkManager>())
        return;
    System::ComponentEntry entry;
    entry.caption = QCoreApplication::translate("Directory::OrganizationFilialFrame", "Add Bookmark", "caption");
    entry.shortCaption = QCoreApplication::translate("Directory::OrganizationFilialFrame", "ADD BOOKMARK", "short caption");
    entry.contextNames = {GetContextPanelName()};
    AddComponent(new System::SimpleButton(this, SLOT(OnAddAndEditBookmark()), entry));
}

QString OrganizationFilialFrame::GetCaption() const
{
    // The general title is used while there is no widget, after Clear(), and when the branch was
    // not found.
    if (widget_ && widget_->Filial())
        return widget_->Filial()->Caption();
    return QCoreApplication::translate("QObject", "Directory");
}

void OrganizationFilialFrame::RestoreState(const System::PropertyList& state)
{
    if (auto point = Resolve<Cartography::IReferencePoint>())
        point->Set(System::IActiveObjectPtr());
    if (!state.Has<int>("filial_id")) {
        filialId_ = 0;
        return;
    }
    const int id = state.Get<int>("filial_id");
    // The branch is already on the card, so it is not built again. This relies on OnHidden()
    // resetting the id whenever it empties the card.
    if (id == filialId_)
        return;
    OrganizationFilialWidget* card = MadeWidget();
    // Clear() removes the former rows and resets namedGroup_; SetFilial() just adds.
    card->Clear();
    card->SetFilial(id);
    // Recorded last: if SetFilial() throws, this id does not count as shown and a later restore
    // tries it again.
    filialId_ = id;
}

void OrganizationFilialFrame::SaveState(System::PropertyList& state)
{
    // 0 stands for "no branch". Nothing is written then, and RestoreState() takes the missing
    // entry as the same 0.
    if (filialId_ != 0)
        state.Set<int>("filial_id", filialId_);
}

void OrganizationFilialFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    if (widget_)
        widget_->Clear();
    // Must go together with Clear(). If the id stayed, say at 7, returning to branch 7 would match
    // it in RestoreState() and leave the emptied card on screen.
    filialId_ = 0;
}

void OrganizationFilialFrame::OnSendAsSms()
{
    OrganizationFilialPtr filial = widget_ ? widget_->Filial() : OrganizationFilialPtr();
    if (!filial)
        return;
    auto sender = Resolve<Mobility::ISmsSender>();
    // The recipient is left empty, so just the text is filled in. A missing sender and a refused
    // request end in the same message, which names the command.
    if (!sender || !sender->ComposeSms(QString(), filial->SendText()))
        System::ShowNotAvailable(
            QCoreApplication::translate("Directory::OrganizationFilialFrame", "Send as SMS", "caption"));
}

void OrganizationFilialFrame::OnAddAndEditBookmark()
{
    auto bookmarks = Resolve<Mine::IBookmarkManager>();
    if (bookmarks && widget_ && widget_->Filial())
        bookmarks->AddAndEditBookmark(widget_->Filial());
}

} // namespace Directory

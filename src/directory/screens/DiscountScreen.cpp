/*
 * Shows one discount of one branch as a card that can be opened from elsewhere and restored from
 * saved state. Show packs the branch id and discount key into a property list and asks the screen
 * manager to switch; the card is filled when that list arrives in RestoreState. The widget builds
 * its rows once, and Fill then hides or shows them according to which fields of the record have a
 * value. Hiding the screen disposes of the widget, so a later RestoreState has to obtain it again.
 */
#include "directory/screens/DiscountScreen.h"

#include "gui/Basic/WebOpener.h"

#include <QCoreApplication>
#include <QDateTime>

namespace Directory {

namespace {

// Texts shown to the user, in the translation context they are looked up in.
struct DiscountText {
    Q_DECLARE_TR_FUNCTIONS(Directory::DiscountWidget)
};

GraphicsTextPrimitive* AddText(GraphicsPanelPrimitive* panel, const char* style, const QString& text = QString())
{
    auto* row = new GraphicsTextPrimitive(text, GraphicsTextPrimitive::DefaultFlags);
    row->SetStyleName(QString::fromLatin1(style));
    panel->AddItem(row, GraphicsPanelPrimitive::StretchMinimal);
    return row;
}

// Returns the row with its own type, so the constructor can store it in a typed member without a
// cast.
template <class Row>
Row* AddRow(GraphicsPanelPrimitive* panel, Row* row, const char* style)
{
    row->SetStyleName(QString::fromLatin1(style));
    panel->AddItem(row, GraphicsPanelPrimitive::StretchMinimal);
    return row;
}

} // namespace

// ---------------------------------------------------------------------------

DiscountPropertyText::DiscountPropertyText(const QString& key, QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    SetSpacing(0);
    key_ = new GraphicsTextPrimitive(key, GraphicsTextPrimitive::DefaultFlags);
    key_->SetStyleName(QStringLiteral("DiscountPropertyText-ketText"));
    AddItem(key_, StretchMinimal);
    value_ = new GraphicsTextPrimitive();
    value_->SetStyleName(QStringLiteral("DiscountPropertyText-valueText"));
    AddItem(value_, StretchExpanding);
}

DiscountPropertyWeb::DiscountPropertyWeb(QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsTextPrimitive(), StretchExpanding)
{
    if (GraphicsTextPrimitive* text = TextChild())
        text->SetStyleName(QStringLiteral("DiscountPropertyWeb-text"));
    connect(this, &GraphicsButtonPrimitive::SignalClicked, this, &DiscountPropertyWeb::OnClick);
}

void DiscountPropertyWeb::SetLink(const QString& caption, const QString& address)
{
    address_ = address;
    // A link without a caption is still readable, because the address takes the caption's place.
    SetText(caption.isEmpty() ? address : caption);
}

void DiscountPropertyWeb::OnClick()
{
    // The opener takes only http and https addresses.
    if (auto opener = System::NVComponentBase::Resolve<System::IWebOpener>())
        opener->OpenUrl(address_);
}

// ---------------------------------------------------------------------------

DiscountWidget::DiscountWidget() : GraphicsListWidget(nullptr, Qt::Vertical)
{
    // The list holds this one panel as its item, and the rows appear in it in the order they are
    // added here.
    panel_ = new GraphicsPanelPrimitive(Qt::Vertical);
    panel_->SetBackgroundMode(3);
    panel_->setFocusPolicy(Qt::StrongFocus);
    header_ = AddText(panel_, "DiscountWidget-header");
    description_ = AddText(panel_, "DiscountWidget-description");
    conditions_ =
        AddRow(panel_, new DiscountPropertyText(DiscountText::tr("Conditions:")), "DiscountWidget-conditions");
    promocode_ = AddRow(panel_, new DiscountPropertyText(DiscountText::tr("Promocode:")), "DiscountWidget-promocode");
    web_ = AddRow(panel_, new DiscountPropertyWeb(), "DiscountWidget-web");
    date_ = AddRow(panel_, new DiscountPropertyText(DiscountText::tr("Actual:")), "DiscountWidget-date");
    warning_ = AddText(panel_, "DiscountWidget-warning");
    // Fill leaves this row out of those it hides, so the notice stays even when the discount is
    // not found.
    notification_ = AddText(
        panel_, "DiscountWidget-notification",
        DiscountText::tr("Corvale not responsible for the accuracy of information provided by the advertiser."));
    AddItem(panel_);
    ApplyTheme(this, false);
}

// Takes seconds since the epoch, with 0 for a bound that is not set. In UTC with the untranslated
// pattern, 1700000000 and 1702592000 give "in 14/11/2023 to 14/12/2023"; with begin 0 the result
// is "to 14/12/2023". Dates are in local time, so at UTC+3 the first one becomes 15/11/2023.
QString DiscountWidget::ValidityText(int begin, int end)
{
    // The pattern is translated like any text, so a language can bring its own date order.
    const QString pattern = DiscountText::tr("d/MM/yyyy", "DiscountWidget");
    auto date = [&pattern](int seconds) {
        return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().date().toString(pattern);
    };
    QString text;
    if (begin > 0)
        text += DiscountText::tr("in ", "DiscountWidget") + date(begin);
    if (end > 0) {
        if (begin != 0)
            text += QLatin1Char(' ');
        text += DiscountText::tr("to ", "DiscountWidget") + date(end);
    }
    return text;
}

void DiscountWidget::Fill(int filialId, int discountKey)
{
    // Every row that depends on the record is hidden first, so a refill leaves nothing of the
    // previous discount. The casts give the braced list the single element type it needs.
    for (QGraphicsWidget* row : {static_cast<QGraphicsWidget*>(header_), static_cast<QGraphicsWidget*>(description_),
                                 static_cast<QGraphicsWidget*>(conditions_), static_cast<QGraphicsWidget*>(promocode_),
                                 static_cast<QGraphicsWidget*>(web_), static_cast<QGraphicsWidget*>(date_),
                                 static_cast<QGraphicsWidget*>(warning_)})
        row->setVisible(false);
    if (OrganizationFilialPtr filial = GetOrganizationFilial(filialId)) {
        // The map is held in a local because d below refers into it.
        const std::map<int, FilialDiscount> discounts = filial->Discounts();
        auto found = discounts.find(discountKey);
        if (found != discounts.end()) {
            const FilialDiscount& d = found->second;
            auto text = [](GraphicsTextPrimitive* row, const QString& value) {
                if (!value.isEmpty()) {
                    row->SetText(value);
                    row->setVisible(true);
                }
            };
            auto property = [](DiscountPropertyText* row, const QString& value) {
                if (!value.isEmpty()) {
                    row->SetValue(value);
                    row->setVisible(true);
                }
            };
            text(header_, d.header);
            text(description_, d.description);
            text(warning_, d.warning);
            property(conditions_, d.conditions);
            property(promocode_, d.promocode);
            // The address decides whether the row appears; a caption without an address shows
            // nothing.
            if (!d.couponLink.isEmpty()) {
                web_->SetLink(d.couponLinkText, d.couponLink);
                web_->setVisible(true);
            }
            // One bound is enough for the row; with both at 0 it stays hidden.
            if (d.beginTime > 0 || d.endTime > 0)
                property(date_, ValidityText(d.beginTime, d.endTime));
        }
    }
    // The layout runs after the visibility of the rows is settled, also when no branch or discount
    // was found.
    panel_->DoLayout();
    MarkDirty(panel_);
    RelayoutAll();
}

// ---------------------------------------------------------------------------

DiscountFrame::DiscountFrame() : WidgetFrame("DiscountFrame") {}

void DiscountFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<DiscountFrame>(this);
}

void DiscountFrame::Activate()
{
    GetWidget();
}

// The branch's caption is used once RestoreState has found the branch, otherwise the general
// title.
QString DiscountFrame::GetCaption() const
{
    if (filial_)
        return filial_->Caption();
    return QCoreApplication::translate("System::NVComponentBase", "Discount coupon");
}

// Fills nothing itself. The property names must match those read in RestoreState, which does the
// filling.
void DiscountFrame::Show(int filialId, unsigned discountKey)
{
    state_ = System::PropertyList();
    state_.Set<int>("filial_id", filialId);
    state_.Set<unsigned>("discount_index", discountKey);
    // The manager takes a shared pointer, so the frame looks itself up by its id; without a result
    // no switch is made.
    System::IScreenFramePtr self = ResolveFirst<System::IScreenFrame>(GetId());
    if (auto manager = GetScreenManager())
        if (self)
            manager->SwitchToFrame(self, state_, 1, QVariant());
}

// Also serves SetParameters. Missing properties read as 0, and a branch that is already held is
// not fetched again.
void DiscountFrame::RestoreState(const System::PropertyList& state)
{
    const int filialId = state.GetOr<int>("filial_id", 0);
    const unsigned key = state.GetOr<unsigned>("discount_index", 0u);
    // Called for its effect: widget_ is dereferenced below.
    GetWidget();
    if (!filial_ || filial_->Id() != filialId)
        filial_ = GetOrganizationFilial(filialId);
    widget_->Fill(filialId, int(key));
}

void DiscountFrame::SaveState(System::PropertyList& state)
{
    state = state_;
}

// filial_ is kept, so GetCaption still answers with the last branch's caption after the widget is
// gone.
void DiscountFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    if (widget_) {
        DisposeWidget();
        widget_.clear();
        state_ = System::PropertyList();
    }
}

} // namespace Directory

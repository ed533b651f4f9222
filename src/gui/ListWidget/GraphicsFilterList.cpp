/*
 * Builds the rows of a filter screen and keeps the buttons, the filters and the reset button in
 * step. The constructor makes the reset button, sorts the filters by short key and adds their
 * variants, either straight into the column or inside a collapsible group. A toggled variant
 * writes its filter and then signals the list, which counts the checked variants in checked_; a
 * reset runs through the same path. The reset button must exist before the rows are built, because
 * variants that are already set are counted while they are added.
 */
#include "gui/ListWidget/GraphicsFilterList.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace {

const int kCentredWrapped = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter;

// Sets a bit without losing the others: 1 stands for the first row and 2 for the last, so a lone
// row ends up with 3. A null row, as in an empty list, is ignored.
void AddMark(QGraphicsTarnWidget* row, int bit)
{
    if (row)
        row->SetModeWord(row->ModeWord() | bit);
}

} // namespace

QFilterVariantButton::QFilterVariantButton(const QString& text, const System::IFilterPtr& filter, int variantId)
    : GraphicsCheckedButtonPrimitive(text, kCentredWrapped), filter_(filter), variantId_(variantId)
{
    ApplyTheme(this, false);
}

void QFilterVariantButton::EmitToggled(bool on)
{
    // The filter is written before the toggle is passed on, so a slot that reacts to the signal
    // already finds the new value in it.
    if (filter_)
        filter_->SetItem(variantId_, on);
    GraphicsCheckedButtonPrimitive::EmitToggled(on);
}

QFilterButton::QFilterButton(const QString& text, QGraphicsItem* parent)
    : GraphicsCheckedButtonPrimitive(parent, Qt::Horizontal, new GraphicsImagePrimitive, StretchMinimal,
                                     new GraphicsTextPrimitive(text, kCentredWrapped), StretchExpanding, nullptr,
                                     StretchMinimal)
{
    ApplyTheme(this, false);
}

// ---------------------------------------------------------------------------

GraphicsCollapsablePrimitive::GraphicsCollapsablePrimitive(QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    content_ = new GraphicsPanelPrimitive(Qt::Vertical);
    content_->hide();
    // The call is qualified because this class's own AddItem redirects into content_, which would
    // add the panel to itself.
    GraphicsPanelPrimitive::AddItem(content_, StretchMinimal);
    ApplyTheme(this, false);
}

void GraphicsCollapsablePrimitive::SetCaptionButton(GraphicsButtonPrimitive* button)
{
    if (!button)
        return;
    caption_ = button;
    connect(button, &GraphicsButtonPrimitive::SignalToggled, this, &GraphicsCollapsablePrimitive::OnCaptionToggled);
    InsertItem(0, button, StretchPreferred);
    ApplyTheme(button, false);
    button->SetChecked(false);
}

void GraphicsCollapsablePrimitive::AddItem(QGraphicsTarnWidget* child, StretchPolicy stretch)
{
    content_->AddItem(child, stretch);
}

void GraphicsCollapsablePrimitive::OnCaptionToggled(bool toggle)
{
    // Visibility has to change first: SetBackgroundMode reads it through IsExpanded() to share out
    // the stored marks anew between header and content.
    content_->setVisible(toggle);
    SetBackgroundMode(BackgroundMode());
    content_->DoLayout();
    updateGeometry();
}

void GraphicsCollapsablePrimitive::SetBackgroundMode(int mode)
{
    GraphicsPanelPrimitive::SetBackgroundMode(mode);
    // With mode 3 an open group gives 1 to the header and 2 to the content, while a closed one
    // gives the whole 3 to the header.
    if (IsExpanded()) {
        if (caption_)
            caption_->SetBackgroundMode(mode & ~2);
        content_->SetBackgroundMode(mode & ~1);
    } else if (caption_) {
        caption_->SetBackgroundMode(mode);
    }
}

void GraphicsCollapsablePrimitive::ApplyStyle()
{
    GraphicsPanelPrimitive::ApplyStyle();
    if (caption_)
        ApplyTheme(caption_, false);
}

void CollapsibleFilter::UncheckAll()
{
    for (int i = 0; i < Content()->Count(); ++i)
        if (auto* button = dynamic_cast<QFilterVariantButton*>(Content()->ItemAt(i)))
            button->SetChecked(false);
}

void CollapsibleFilter::ExpandIfAnyChecked()
{
    for (int i = 0; i < Content()->Count(); ++i)
        if (auto* button = dynamic_cast<QFilterVariantButton*>(Content()->ItemAt(i)))
            if (button->IsChecked()) {
                // The slot is called directly, so the content opens without a toggle of the
                // header.
                OnCaptionToggled(true);
                return;
            }
}

// ---------------------------------------------------------------------------

GraphicsFilterList::GraphicsFilterList(const boost::shared_ptr<System::FilterList>& filters, QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Vertical, parent), filters_(filters)
{
    ApplyTheme(this, false);
    reset_ = new GraphicsTextButtonPrimitive(QCoreApplication::translate("GraphicsFilterList", "Reset all filters"),
                                             kCentredWrapped);
    reset_->SetStyleName(QStringLiteral("GraphicsFilterList_Reset"));
    connect(reset_, &GraphicsButtonPrimitive::SignalClicked, this, &GraphicsFilterList::OnResetFilters);
    AddItem(reset_, StretchPreferred);
    GraphicsPlaceHolderPrimitive* gap = new GraphicsPlaceHolderPrimitive;
    gap->SetStyleName(QStringLiteral("GraphicsFilterList_AfterReset"));
    AddItem(gap, StretchPreferred);
    Build();
    // Set from the filters once the rows are in place, so the button also starts out right when
    // nothing was toggled during the build.
    reset_->setEnabled(filters_ && filters_->IsAnyActive());
}

bool GraphicsFilterList::CompareFilters(const System::IFilterPtr& a, const System::IFilterPtr& b)
{
    // The short key is the filter's name in the list order.
    return a->ShortKey() < b->ShortKey();
}

void GraphicsFilterList::Build()
{
    if (!filters_)
        return;
    std::vector<System::IFilterPtr> sorted;
    // Null entries are dropped here, because the comparison and the loop below dereference every
    // filter.
    for (const auto& entry : filters_->GetFilters())
        if (entry.second)
            sorted.push_back(entry.second);
    std::stable_sort(sorted.begin(), sorted.end(), &GraphicsFilterList::CompareFilters);
    // Last top-level row added so far; while it is null, the next row is the first and gets mark
    // 1. A filter without variants leaves it unchanged.
    QGraphicsTarnWidget* last = nullptr;
    for (const System::IFilterPtr& filter : sorted) {
        // The grouped flag: the filter is shown as a collapsible group.
        if (!filter->LearnsFromObjects()) {
            AddVariants(filter, this, &last);
            continue;
        }
        CollapsibleFilter* group = new CollapsibleFilter;
        group->SetCaptionButton(new QFilterButton(filter->Caption()));
        group->SetModeWord(last ? 0 : 1);
        AddVariants(filter, group, nullptr);
        // Must follow AddVariants, since it looks for checked buttons in the group's content.
        group->ExpandIfAnyChecked();
        AddItem(group, StretchPreferred);
        last = group;
    }
    AddMark(last, 2);
}

// With a tracker the variants join the top-level column, and the caller marks the last row once
// all filters are in. Without one they fill a group, where none gets the first mark and the last
// variant gets mark 2 here.
void GraphicsFilterList::AddVariants(const System::IFilterPtr& filter, GraphicsPanelPrimitive* container,
                                     QGraphicsTarnWidget** tracker)
{
    QList<System::FilterItem> variants = filter->Items();
    std::stable_sort(variants.begin(), variants.end(),
                     [](const System::FilterItem& a, const System::FilterItem& b) { return a.caption < b.caption; });
    QFilterVariantButton* button = nullptr;
    for (const System::FilterItem& variant : variants) {
        button = new QFilterVariantButton(variant.caption, filter, variant.id);
        // Connected before SetChecked, so that a variant already set in its filter is counted in
        // checked_.
        connect(button, &GraphicsButtonPrimitive::SignalToggled, this, &GraphicsFilterList::OnVariantToggled);
        button->SetChecked(variant.value);
        button->SetModeWord(tracker && !*tracker ? 1 : 0);
        if (tracker)
            *tracker = button;
        container->AddItem(button, StretchPreferred);
    }
    if (!tracker)
        AddMark(button, 2);
}

void GraphicsFilterList::OnResetFilters()
{
    // Each SetChecked(false) travels through the filter and OnVariantToggled, so the count falls
    // to 0 and the reset button turns itself off. The reset button and the gap match neither cast
    // and are skipped.
    for (int i = 0; i < Count(); ++i) {
        QGraphicsTarnWidget* item = ItemAt(i);
        if (auto* button = dynamic_cast<QFilterVariantButton*>(item))
            button->SetChecked(false);
        else if (auto* group = dynamic_cast<CollapsibleFilter*>(item))
            group->UncheckAll();
    }
}

void GraphicsFilterList::OnVariantToggled(bool state)
{
    const int before = checked_;
    checked_ += state ? 1 : -1;
    // Only the steps to and from zero matter: 0 to 1 enables the button, 2 to 1 changes nothing, 1
    // to 0 disables it.
    if (before == 0)
        reset_->setEnabled(true);
    else if (checked_ == 0)
        reset_->setEnabled(false);
}

#pragma once
// The column of a filter screen: a "Reset all filters" button, then, for
// every filter in the order of the filters' names, its variants as check
// buttons, or, for a grouped filter, a group whose header button opens and
// closes them. Checking a variant sets it in its filter at once.
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "System/FilterList.h"

#include <boost/shared_ptr.hpp>

// The checkable button of one variant of a filter.
class QFilterVariantButton : public GraphicsCheckedButtonPrimitive {
public:
    QFilterVariantButton(const QString& text, const System::IFilterPtr& filter, int variantId);
    int VariantId() const { return variantId_; }

protected:
    // Every change of the checked state goes to the filter first.
    void EmitToggled(bool on) override;

private:
    System::IFilterPtr filter_;
    int variantId_;
};

// The header of a grouped filter: a picture (from the theme) and the text.
class QFilterButton : public GraphicsCheckedButtonPrimitive {
public:
    explicit QFilterButton(const QString& text, QGraphicsItem* parent = nullptr);
};

// A header button over a content panel that the header's toggle shows and
// hides. Items added to it go into the content panel.
class GraphicsCollapsablePrimitive : public GraphicsPanelPrimitive {
    Q_OBJECT
    Q_PROPERTY(int contentsSpacing READ ContentsSpacing WRITE SetContentsSpacing)
    Q_PROPERTY(QMargins contentsMargins READ ContentsMargins WRITE SetContentsMargins)

public:
    explicit GraphicsCollapsablePrimitive(QGraphicsItem* parent = nullptr);

    // Installs the header at the top, unchecked.
    void SetCaptionButton(GraphicsButtonPrimitive* button);
    GraphicsButtonPrimitive* CaptionButton() const { return caption_; }
    GraphicsPanelPrimitive* Content() const { return content_; }
    bool IsExpanded() const { return content_->isVisibleTo(this); }

    int ContentsSpacing() const { return content_->Spacing(); }
    void SetContentsSpacing(int spacing) { content_->SetSpacing(spacing); }
    QMargins ContentsMargins() const { return content_->Margins(); }
    void SetContentsMargins(const QMargins& margins) { content_->SetMargins(margins); }

    void AddItem(QGraphicsTarnWidget* child, StretchPolicy stretch) override;
    // The header takes the first and last marks while the group is closed;
    // an open group gives the last mark to its content.
    void SetBackgroundMode(int mode) override;
    void ApplyStyle() override;

protected slots:
    void OnCaptionToggled(bool toggle);

private:
    GraphicsPanelPrimitive* content_;
    GraphicsButtonPrimitive* caption_ = nullptr;
};

class CollapsibleFilter : public GraphicsCollapsablePrimitive {
public:
    explicit CollapsibleFilter(QGraphicsItem* parent = nullptr) : GraphicsCollapsablePrimitive(parent) {}
    void UncheckAll();
    // Opens the group when a variant is checked; the header stays unchecked.
    void ExpandIfAnyChecked();
};

class GraphicsFilterList : public GraphicsPanelPrimitive {
    Q_OBJECT

public:
    explicit GraphicsFilterList(const boost::shared_ptr<System::FilterList>& filters, QGraphicsItem* parent = nullptr);

    const boost::shared_ptr<System::FilterList>& FilterList() const { return filters_; }
    GraphicsTextButtonPrimitive* ResetButton() const { return reset_; }
    // Name order: plain UTF-16 code units.
    static bool CompareFilters(const System::IFilterPtr& a, const System::IFilterPtr& b);

private slots:
    void OnResetFilters();
    void OnVariantToggled(bool state);

private:
    void Build();
    void AddVariants(const System::IFilterPtr& filter, GraphicsPanelPrimitive* container,
                     QGraphicsTarnWidget** tracker);

    boost::shared_ptr<System::FilterList> filters_;
    GraphicsTextButtonPrimitive* reset_ = nullptr;
    int checked_ = 0;
};

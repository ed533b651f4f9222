#pragma once
// The "Specify result" screen: how a directory list is sorted (by name or by
// distance from the reference point) and which filter options it applies.
// The list hands over shared pointers to its own sort type and filters; the
// screen edits a copy of the filters and writes the choice back only when
// the user confirms with "OK", then returns to the list. The screen is never
// kept in the back history.
#include "directory/screens/SortType.h"
#include "directory/screens/WidgetFrame.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsFilterList.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "System/FilterList.h"

#include <QPointer>
#include <boost/shared_ptr.hpp>

namespace Directory {

class SpecifyFilterWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    SpecifyFilterWidget();

    void SetFilterList(const boost::shared_ptr<System::FilterList>& filters);
    void SetSortType(int sortType);
    void SetNoSortByRange(bool on);
    // The screen's "OK".
    void Accept();

    // True when a reference object is set or a position of at most the
    // precise accuracy is known.
    static bool HasReference();
    static bool HasPreciseLocation();

    GraphicsRadioButton* ByName() const { return byName_; }
    GraphicsRadioButton* ByRange() const { return byRange_; }
    GraphicsFilterList* FilterView() const { return view_.data(); }
    bool WaitsForLocation() const { return waiting_; }

Q_SIGNALS:
    void SignalSortOrderChanged(int sort_order);
    void SignalChangesApplyed();

private Q_SLOTS:
    void OnByRangeClicked();
    void OnDetermineLocation(bool success);

private:
    // False when no determine-location dialog is registered.
    bool DetermineLocation();
    void ApplyChanges();

    QPointer<GraphicsFilterList> view_;
    QPointer<GraphicsTextPrimitive> filtersCaption_;
    boost::shared_ptr<System::FilterList> source_;
    GraphicsRadioButton* byName_;
    GraphicsRadioButton* byRange_;
    bool noSortByRange_ = false;
    bool waiting_ = false;
};

class SpecifyFilterFrame : public WidgetFrame<SpecifyFilterWidget> {
    Q_OBJECT
public:
    SpecifyFilterFrame();

    void Initialize() override;
    QString GetCaption() const override;
    QString GetMenuCaption() const override;
    System::ScreenOptions GetScreenOptions() const override;
    void SetParameters(const System::PropertyList& parameters) override { RestoreState(parameters); }
    void RestoreState(const System::PropertyList& state) override;

    // The "OK" action; always handled.
    bool Action();

    SpecifyFilterWidget* Page() const { return widget_.data(); }
    const boost::shared_ptr<SortType>& Sort() const { return sortType_; }
    const boost::shared_ptr<System::FilterList>& Filters() const { return filters_; }

protected Q_SLOTS:
    void OnSortOrderChanged(int newOrder);
    void OnSignalChangesApplyed();

protected:
    SpecifyFilterWidget* NewWidget() override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    boost::shared_ptr<SortType> sortType_;
    boost::shared_ptr<System::FilterList> filters_;
};

} // namespace Directory

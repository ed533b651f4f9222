#pragma once
// The organisation and branch lists: their loaders, which turn a rubric, a
// list of organisations or branches, or a branch group into filtered and
// ordered requests (groups of an organisation's branches, adverts in front,
// by name or by distance), and the paged list widgets with their header
// rows, "Specify result" button, empty-result text, filters and sort order.
#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/Organization.h"
#include "directory/objects/Rubrics.h"
#include "directory/screens/RubricScreens.h"
#include "System/FilterList.h"
#include "System/LocationInterfaces.h"
#include "directory/screens/SortType.h"

#include <QPointer>
#include <boost/make_shared.hpp>

#include <atomic>

#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/NumberedTextPanelPrimitive.h"

namespace Directory {


class FilialWithCornerButton;

// The user's position (into fix when given) when the location service knows
// it within the precise accuracy of the location parameters.
bool PreciseLocation(nvLocation::Data::Location* fix = nullptr);
// Orders requests by the distance of their branch from the reference point,
// or without a reference object from the user's precise position, which then
// becomes the reference point; requests without a distance go last. Nothing
// changes without either. Answers whether it sorted.
bool SortRequestsByRange(QList<System::ASyncLoader::Request>& requests);
// Orders requests by their name parts with the Russian collation.
void SortRequestsByName(QList<System::ASyncLoader::Request>& requests);

class ASyncFilialList : public ASyncActiveObjectPagedLoader {
    Q_OBJECT
public:
    // filters: the list's filter list (read when content is set).
    ASyncFilialList(QObject* owner, const boost::shared_ptr<System::FilterList>& filters);

    void SetRubricFilials(std::vector<OrgInfo> organizations, int behavior, int sort, bool alreadySorted,
                          const QList<Request>& adverts);
    void SetFilials(const QList<int>& ids, int sort, bool alreadySorted);
    void SetOrganizations(const QList<int>& ids, int behavior, int sort, bool alreadySorted);
    void SetFilters(const boost::shared_ptr<System::FilterList>& filters) { filters_ = filters; }

    // The branch ids of the content that passed the filters.
    const QList<int>& Ids() const { return ids_; }
    int AdvertCount() const { return advertCount_.load(); }
    // The requests queued by the last Set operation (tests).
    const QList<Request>& LastRequests() const { return last_; }

protected:
    void NotifyTotalCount(int total) override;
    bool ShouldPause(const System::IActiveObjectPtr& object) override;
    System::IActiveObjectPtr GetObject(const Request& request) override;

private:
    void Queue(const QList<Request>& requests);
    QList<int> Filtered(QList<int> ids) const;

    boost::shared_ptr<System::FilterList> filters_;
    std::atomic<int> advertCount_{0};
    QList<int> ids_;
    QList<Request> last_;
};

class ASyncFilialComplexGroup : public ASyncActiveObjectPagedLoader {
    Q_OBJECT
public:
    ASyncFilialComplexGroup(QObject* owner, const boost::shared_ptr<System::FilterList>& filters);
    QList<int> SetGroup(const boost::shared_ptr<OrganizationFilialObjectsGroup>& group, int sort,
                        bool alreadySorted);
    void SetFilters(const boost::shared_ptr<System::FilterList>& filters) { filters_ = filters; }
    const QList<Request>& LastRequests() const { return last_; }

protected:
    System::IActiveObjectPtr GetObject(const Request& request) override;

private:
    boost::shared_ptr<System::FilterList> filters_;
    QList<Request> last_;
};

// The list of one screen with a shared filter list and sort order.
class DirectoryListWidget : public RubricListWidget {
    Q_OBJECT
public:
    explicit DirectoryListWidget(System::ScreenFrame* frame);

    boost::shared_ptr<System::FilterList> GetFilterList() const { return filters_; }
    boost::shared_ptr<SortType> GetSortType() const { return sortType_; }
    int Sort() const { return int(*sortType_); }
    void SetSort(int sort) { *sortType_ = SortType(sort); }
    // The filter selection's key, ":" and the sort order.
    QString StateHash() const;
    GraphicsAdvButtonPrimitive* FiltersButton() const { return filtersButton_.data(); }
    // Stops loading and removes the rows; without keep the filters and the
    // sort order go back to their defaults.
    virtual void Reset(bool keep);

public Q_SLOTS:
    void OnSpecifyFilters();
    virtual void OnShowOnMap() = 0;

protected:
    // Takes the list's loader, with a filter list over it that it reads.
    template <class Loader>
    Loader* TakeLoader(Loader* loader)
    {
        filters_ = boost::make_shared<System::ASyncFilterList>(loader);
        OfferListFilters(*filters_);
        loader->SetFilters(filters_);
        SetLoader(loader);
        return loader;
    }
    // The lists offer the open-now, discount and rubric-scope filters only:
    // the sub-rubric and web-contact filters apply to the same objects but
    // are never created for these lists.
    static void OfferListFilters(System::FilterList& filters);
    GraphicsAdvButtonPrimitive* MakeFiltersButton(const QString& text, const QString& style);
    void AddEmptyText(const QString& text);
    static void ShowOnMap(const QList<int>& ids);
    virtual bool NoSortRequestsByRange() const { return false; }

    boost::shared_ptr<System::FilterList> filters_;
    boost::shared_ptr<SortType> sortType_;
    QPointer<GraphicsAdvButtonPrimitive> filtersButton_;
};

class OrganizationListWidget : public DirectoryListWidget {
    Q_OBJECT
public:
    explicit OrganizationListWidget(System::ScreenFrame* frame);

    void Reset(bool keep) override;
    void Clear() override;
    void ShowRubric(int type, int id, int behavior, bool keep);
    void ShowFilials(const QList<int>& ids, const QString& caption, int behavior, bool keep, int sort,
                     bool alreadySorted);
    void ShowOrganizations(const QList<int>& ids, const QString& caption, int behavior, bool keep, int sort,
                           bool alreadySorted);

    ASyncFilialList* ListLoader() const { return loader_.data(); }
    NumberedTextPanelPrimitive* Header() const { return header_.data(); }
    int Behavior() const { return behavior_; }
    const QString& Caption() const { return caption_; }

public Q_SLOTS:
    void OnDataFileAboutToClose();
    void OnNewObject(System::IActiveObjectPtr object) override;
    void OnEOL();
    void OnShowOnMap() override;
    void OnTotalChanged(int total);
    void EventCreateSharedItem(IGraphicsActiveObject* item, System::ActiveObjectType aot) override;

protected:
    bool NoSortRequestsByRange() const override { return behavior_ & 0x80; }
    // The header and the "Specify result" button stand alone; the spacer
    // under them closes their block; the entries make one block.
    void UpdateGroupPositions(const QList<QGraphicsWidget*>& rows) override;

private:
    void AddHeader();
    void AddHeaderRows();
    void UpdateHeader();

    QPointer<ASyncFilialList> loader_;
    QString caption_;
    System::IActiveObjectPtr rubric_;
    QPointer<NumberedTextPanelPrimitive> header_;
    int behavior_ = 0;
};

class OrganizationFilialListWidget : public DirectoryListWidget {
    Q_OBJECT
public:
    explicit OrganizationFilialListWidget(System::ScreenFrame* frame);

    void ShowGroup(const boost::shared_ptr<OrganizationFilialObjectsGroup>& group, bool keep, int sort,
                   bool alreadySorted);
    const QList<int>& ShownIds() const { return shownIds_; }
    ASyncFilialComplexGroup* GroupLoader() const { return loader_.data(); }

public Q_SLOTS:
    void OnEOL();
    void OnNewObject(System::IActiveObjectPtr object) override;
    void OnShowOnMap() override;

protected:
    // The caption and the "Specify result" button stand alone; the branches
    // make one block.
    void UpdateGroupPositions(const QList<QGraphicsWidget*>& rows) override;

private:
    QPointer<ASyncFilialComplexGroup> loader_;
    QList<int> shownIds_;
    boost::shared_ptr<OrganizationFilialObjectsGroup> group_;
};

// A branch row button for the object, made by the directory factory.
FilialWithCornerButton* CreateFilialRowPanel(const System::IActiveObjectPtr& object, const QString& style);

} // namespace Directory

#pragma once
// Organisations and their branches as active objects. An organisation keeps
// the records of all its branches; every branch object points into its
// organisation's record of it (stable storage: each record is allocated on
// its own and never moved) and holds the organisation, so all branch objects
// of one branch share one record and read each part once.
#include "System/ActiveObjectGroups.h"
#include "database/tbl_org.h"
#include "directory/objects/TarnDataActiveObject.h"
#include "directory/objects/WorkSchedule.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>

namespace Directory {

class Organization;
class OrganizationFilial;
typedef boost::shared_ptr<Organization> OrganizationPtr;
typedef boost::shared_ptr<OrganizationFilial> OrganizationFilialPtr;

struct FilialDiscount {
    int id = 0;
    QString header, description, conditions, promocode, couponLink, couponLinkText;
    int beginTime = 0, endTime = 0;
    QString warning;
};

struct FilialContact {
    char kind = 0; // 'p' 'f' phones, 'i' ICQ, 'j' Jabber, 's' Skype, 'm' e-mail, 'w' web
    QString value;
    QString second; // extension of a phone, display name of an address
    QString comment;
};

struct FilialContactGroup {
    QString caption;
    QList<FilialContact> contacts;
};

struct FilialPayment {
    int id = 0;
    QString name;
};

// One branch as its organisation keeps it.
struct FilialRecord {
    FilialRecord(int filialId, int filialPosition, bool always)
        : id(filialId), position(filialPosition), alwaysShown(always)
    {
    }
    FilialRecord(const FilialRecord&) = delete;
    FilialRecord& operator=(const FilialRecord&) = delete;

    // Head, set by the organisation.
    const int id;
    const int position;
    const bool alwaysShown;

    // Card part.
    LazyFlag card;
    QString title;
    QString address;
    QString office;
    // The address elements (records of "address_elem") the branch stands at.
    QList<std::uint32_t> addressRecords;
    bool realFilial = true;
    bool hasPosition = false;
    int x = 0, y = 0;
    QString comment;
    QString commentWarning;
    int workTimeId = -1;
    QString workTimeComment;

    LazyFlag discounts;
    std::map<int, FilialDiscount> discountMap;

    LazyFlag rubrics;
    QList<System::IActiveObjectPtr> rubricList;

    LazyFlag schedule;
    WorkSchedulePtr workSchedule;

    LazyFlag payments;
    QList<FilialPayment> paymentList;

    LazyFlag contacts;
    QList<FilialContactGroup> contactGroups;

    // The record of a branch that is not attached: id -1, finds nothing.
    static FilialRecord& Empty();
};

class Organization
    : public Core::TarnDataActiveObject<System::ActiveObjectGroup<System::IActiveObjectGroup>, TarnData::tbl_org>,
      public Core::TarnDataActiveObjectWithAliases<TarnData::tbl_org_alias> {
public:
    explicit Organization(int id, bool = true);
    ~Organization() override;

    static const System::ActiveObjectType& StaticType()
    {
        return Core::TarnDataActiveObject<System::ActiveObjectGroup<System::IActiveObjectGroup>,
                                          TarnData::tbl_org>::StaticType();
    }

    // IActiveObject
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override;
    QString Caption() const override;
    QStringList Aliases() const override { return LoadedAliases(); }
    void Activate() override;
    void ShowOnMap() override;
    // IActiveObjectGroup: new branch objects over this organisation's records.
    QList<System::IActiveObjectPtr> Objects() const override;
    int Count() const override { return Objects().size(); }
    int32_t AliasOwnerId() const override { return id_; }

    int FilialCount(bool preferCounted);
    QList<int> FilialIds();
    QList<System::IActiveObjectPtr> Rubrics();
    bool HasDiscounts();
    bool HasAdArticle();
    int AdArticleId();
    QString AdArticle();
    bool HasAdComment();
    QString AdComment();
    QString AdCommentWarning();
    QString TextForRubric(int rubric);
    QString SecondTextForRubric(int rubric);
    int AdLevel();
    void OpenFilialList();
    QList<OrganizationFilialPtr> Filials();
    QList<OrganizationFilialPtr> AlwaysShownFilials();
    // The branch standing at the address element (a record of
    // "address_elem"); null when none of the branches stands there.
    OrganizationFilialPtr FilialAtAddress(std::uint32_t addressRecord);

    // Branch records in ascending id order (the branch part is read first).
    const std::map<int, std::unique_ptr<FilialRecord>>& FilialRecords();
    // The record of a branch id, or null.
    FilialRecord* FindRecord(int filialId);

    void EnsureCard();
    void EnsureBranches();

private:
    void EnsureRubrics();
    void EnsureComment();
    void EnsureArticle();
    void EnsureMicroComment();
    QString RubricText(int rubric, bool second);

    const int id_;

    LazyFlag card_;
    QString name_;
    int adLevel_ = 0;
    int adLevelValue_ = 0;
    bool hasArticle_ = false;
    int articleId_ = 0;
    bool hasDiscounts_ = false;

    LazyFlag branches_;
    int countedFilials_ = 0;
    QSet<int> alwaysShown_;
    std::map<int, std::unique_ptr<FilialRecord>> records_;

    LazyFlag rubrics_;
    QList<System::IActiveObjectPtr> rubricList_;

    LazyFlag comment_;
    QString comment_text_;
    QString commentWarning_;

    LazyFlag article_;
    QString article_text_;

    LazyFlag micro_;
    QString micro_text_;
    QString microWarning_;

    // Texts of the organisation in rubric lists, by rubric (kept for every
    // rubric asked for; guarded by the rubric-text mutex).
    std::map<int, std::pair<QString, QString>> rubricTexts_;
};

class OrganizationFilial : public Core::TarnDataActiveObject<System::ActiveObject<System::IActiveObject>, TarnData::tbl_fil> {
public:
    // Attaches itself to its organisation (raises "DirectoryManager is
    // absent" when the factory is missing).
    explicit OrganizationFilial(int id, bool = true);
    OrganizationFilial(const OrganizationPtr& organization, FilialRecord* record);
    ~OrganizationFilial() override;

    static const System::ActiveObjectType& StaticType()
    {
        return Core::TarnDataActiveObject<System::ActiveObject<System::IActiveObject>, TarnData::tbl_fil>::StaticType();
    }

    System::ActiveObjectId Id() const override { return record_->id; }
    QString Kind() const override;
    QString Caption() const override;
    QString Description() const override;
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override;
    void Activate() override;
    void ShowOnMap() override;
    QString Title() const;

    const OrganizationPtr& Organization() const { return organization_; }
    bool IsAttached() const { return bool(organization_); }
    bool IsNotReal() const;
    bool HasPosition() const;
    QString Office() const;
    // The address elements the branch stands at, first address first.
    QList<std::uint32_t> AddressRecords() const;
    QString AdComment() const;
    QString AdCommentWarning() const;
    bool HasAdvertisingInfo() const;
    QString AdvertisingText() const;
    QString AdvertisingWarning() const;
    QList<System::IActiveObjectPtr> OwnRubrics() const;
    QList<System::IActiveObjectPtr> Rubrics() const;
    QList<FilialContactGroup> Contacts() const;
    QStringList PaymentNames() const;
    QString SendText() const;
    int OrganizationFilialCount(bool preferCounted) const;
    // The advertising level of the organisation (0 to 3; what the branch
    // list panel orders and marks advertised rows by).
    int OrganizationAdLevel() const;
    void OpenOrganizationFilialList() const;
    int WorkTimeId() const;
    QString WorkTimeComment() const;
    // The branch's schedule (read on first use); empty when it has none.
    WorkSchedulePtr Schedule() const;
    std::map<int, FilialDiscount> Discounts() const;

    FilialRecord& Record() const { return *record_; }

    // Loaders of a branch's parts: each reads its part once, on first use,
    // under the part's own lock (EnsureLazy).
    static void EnsureCard(FilialRecord& record);
    static void EnsureFilialDiscounts(FilialRecord& record);
    static void EnsureFilialSchedule(FilialRecord& record);
    static void EnsureRubrics(FilialRecord& record);
    static void EnsurePayments(FilialRecord& record);
    static void EnsureContacts(FilialRecord& record);

private:
    void Attach(int id);
    QString Joined(bool warnings) const;

    OrganizationPtr organization_;
    FilialRecord* record_;
    mutable LazyFlag positionFlag_;
    mutable boost::shared_ptr<System::ISpatialObject> position_;
};

// The branch of an id from the factory registered for "inf:fil"; empty when
// there is none.
OrganizationFilialPtr GetOrganizationFilial(int id);

} // namespace Directory

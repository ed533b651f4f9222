#pragma once
// The rubric catalogue as active objects: first-, second- and third-level
// rubrics, the aliases of third-level rubrics, the adverts of a third-level
// rubric, and the record lookups they use.
#include "System/ActiveObject.h"
#include "database/tbl_rubric.h"
#include "directory/objects/TarnDataActiveObject.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace Directory {

class Rubric2;
class Rubric3;

// An organisation of a rubric list: its row, its first branch row and its
// branch count (branches of one organisation are consecutive rows).
typedef Core::OrgBranchRange OrgInfo;

// Completes each record with the first branch and the branch count of its
// organisation (records of organisations without branches are kept as they
// are); raises "fil::org_query is unaccessible" when the city cannot say.
void FillOrganizationFilials(std::vector<OrgInfo>& records);
// Appends (organisation, list position) of every advertising record of the rubric.
void LoadRubricAdPositions(int rubric, std::vector<std::pair<int, int>>& out);
// Appends the rows of the rubric's adverts.
void LoadRubricAdvertisementIds(int rubric, std::vector<int>& out);

const System::ActiveObjectType& Rubric1Type();
const System::ActiveObjectType& Rubric2Type();
const System::ActiveObjectType& Rubric3Type();
const System::ActiveObjectType& Rubric3AliasType();

// The lazy lists of the rubrics are built once under one mutex, since the
// sub-rubric loader and the filters read them from pool threads.
class Rubric1 : public System::ActiveObject<System::IActiveObject> {
public:
    // Raises std::invalid_argument "invalid rubric1 object id" for a row
    // without a name.
    explicit Rubric1(int id);
    System::ActiveObjectType Type() const override { return Rubric1Type(); }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override;
    QString Caption() const override { return name_; }
    void Activate() override;

    QList<boost::shared_ptr<Rubric2>> Rubric2List() const;
    // Every third-level rubric below, ordered by name.
    QList<int> Rubric3Ids() const;

private:
    const int id_;
    QString name_;
    mutable std::unique_ptr<QList<boost::shared_ptr<Rubric2>>> rubric2_;
    mutable std::unique_ptr<QList<int>> rubric3_;
};

class Rubric2 : public QObject, public System::ActiveObject<System::IActiveObject> {
    Q_OBJECT
public:
    explicit Rubric2(int id);
    System::ActiveObjectType Type() const override { return Rubric2Type(); }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override;
    QString Caption() const override { return name_; }
    void Activate() override;

    QList<boost::shared_ptr<Rubric3>> Rubric3List() const;

private:
    const int id_;
    QString name_;
    mutable bool loaded_ = false;
    mutable std::set<int> rubric3_;
};

class Rubric3 : public System::ActiveObject<System::IActiveObject> {
public:
    explicit Rubric3(int id);
    System::ActiveObjectType Type() const override { return Rubric3Type(); }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override;
    QString Caption() const override { return name_; }
    void Activate() override;

    // The organisations of the rubric, advertised ones first by their list
    // position, then the others in index order.
    const std::vector<OrgInfo>& Organizations() const;
    std::vector<int> AdvertisementIds(int limit) const;

private:
    const int id_;
    QString name_;
    mutable std::unique_ptr<std::vector<OrgInfo>> organizations_;
    mutable bool adsLoaded_ = false;
    mutable std::vector<int> ads_;
};

// One row of the third-level rubric alias table.
class Rubric3Alias : public System::ActiveObject<System::IActiveObject> {
public:
    explicit Rubric3Alias(int id) : id_(id) {}
    System::ActiveObjectType Type() const override { return Rubric3AliasType(); }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QString(); }
    QString Key() const override { return QString(); }
    QString Caption() const override;

private:
    const int id_;
    mutable LazyFlag nameFlag_;
    mutable QString name_;
};

// A rubric advert: caption, text and warning of one row of the advert table;
// activation opens the advertising organisation.
class RubAdvertisement
    : public Core::TarnDataActiveObject<System::ActiveObject<System::IActiveObject>, TarnData::tbl_rub3_advertisement> {
public:
    explicit RubAdvertisement(int id, bool = true);

    System::ActiveObjectId Id() const override;
    QString Kind() const override;
    QString Caption() const override;
    QString Description() const override;
    void Activate() override;
    void ShowOnMap() override;

    QString Text() const;
    QString Warning() const;
    int OrganizationId() const;
    System::IActiveObjectPtr Organization() const;

private:
    void EnsureLoaded() const;

    const int id_;
    mutable LazyFlag loaded_;
    mutable int org_ = 0;
    mutable QString caption_, text_, warning_;
    mutable std::mutex orgMutex_;
    mutable System::IActiveObjectPtr organization_;
};

} // namespace Directory

#pragma once
// Groups of directory objects in lists and search results: organisations or
// branches, branches given by their ids, third-level rubrics and public
// transport.
#include "System/ActiveObjectGroups.h"

#include <QList>
#include <QString>
#include <boost/shared_ptr.hpp>

#include <mutex>

namespace Directory {

class OrganizationFilial;

// Organisations or branches of mixed results; activation opens the
// organisation or the branch list over its members.
class OrganizationObjectsGroup : public System::ActiveObjectComplexGroup {
public:
    OrganizationObjectsGroup();
    static const System::ActiveObjectType& StaticType();
    System::ActiveObjectType Type() const override { return StaticType(); }
    QString Kind() const override;
    QString Caption() const override;
    void Activate() override;
};

// Branches given by their ids; branch objects are made only when asked for.
// The items are guarded, since the branch list's loader walks them on its
// pool thread while the screen uses the group.
class OrganizationFilialObjectsGroup : public System::ActiveObjectComplexGroup {
public:
    struct FilialItem {
        int id = 0;
        boost::shared_ptr<OrganizationFilial> filial;
        FilialItem() = default;
        explicit FilialItem(int filialId) : id(filialId) {}
        explicit FilialItem(const boost::shared_ptr<OrganizationFilial>& object);
    };

    OrganizationFilialObjectsGroup();
    static const System::ActiveObjectType& StaticType();
    System::ActiveObjectType Type() const override { return StaticType(); }
    QString Kind() const override;
    QString Caption() const override;
    void Activate() override;
    // Marks the group's branches on the map and shows the map fitted to
    // them; a group of one branch shows that branch with its callout.
    void ShowOnMap() override;
    QList<System::IActiveObjectPtr> Objects() const override;
    int Count() const override;
    void AddObject(System::IActiveObjectPtr object) override;

    void SetName(const QString& name);
    void SetSummary(const QString& summary);
    QString Summary() const;
    void AddItems(const QList<FilialItem>& items);
    void AddItem(const FilialItem& item);
    int ValidItemCount() const;
    int ItemCount() const;
    boost::shared_ptr<OrganizationFilial> FirstFilial() const;
    // Makes every item's branch and answers the items.
    QList<FilialItem> Items() const;
    // The rubrics of the first branch; empty without one.
    QList<System::IActiveObjectPtr> Rubrics() const;

private:
    bool MakeItem(FilialItem& item) const;

    mutable std::recursive_mutex mutex_;
    QString name_;
    QString summary_;
    mutable QList<FilialItem> items_;
};

class RubricsObjectsGroup : public System::ActiveObjectComplexGroup {
public:
    RubricsObjectsGroup();
    static const System::ActiveObjectType& StaticType();
    System::ActiveObjectType Type() const override { return StaticType(); }
    QString Kind() const override;
    QString Caption() const override;
};

class PublicTransportObjectsGroup : public System::ActiveObjectComplexGroup {
public:
    PublicTransportObjectsGroup();
    static const System::ActiveObjectType& StaticType();
    System::ActiveObjectType Type() const override { return StaticType(); }
    QString Kind() const override;
    QString Caption() const override;
};

} // namespace Directory

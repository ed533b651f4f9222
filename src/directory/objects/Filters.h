#pragma once
// The directory's list filters: branches open now, objects with a discount,
// objects in chosen rubrics, objects in chosen sub-rubrics, and branches
// with a web or e-mail contact. Filters of one list are combined by AND,
// the checked options of one filter by OR.
#include "System/FilterList.h"

namespace Directory {

class FilterWorkTime : public System::SimpleFilter<FilterWorkTime> {
public:
    FilterWorkTime();
    QString Caption() const override;
    bool UpdateFromObject(System::IActiveObject*) override { return false; }
    bool Accepts(System::IActiveObject* object) const override;
    // Keeps the branches open now. When the city has no working hours the
    // filter cannot tell: the list is emptied and CouldNotFilter() answers
    // true until a later run succeeds.
    void NarrowIds(System::ActiveObjectType type, QList<int>& ids) override;
    QString ShortKey() const override { return QStringLiteral("a"); }
    bool LearnsFromObjects() const override { return false; }
    bool CouldNotFilter() const { return couldNotFilter_; }

private:
    bool couldNotFilter_ = false;
};

class FilterDiscount : public System::SimpleFilter<FilterDiscount> {
public:
    FilterDiscount();
    QString Caption() const override;
    bool UpdateFromObject(System::IActiveObject*) override { return false; }
    bool Accepts(System::IActiveObject* object) const override;
    void NarrowIds(System::ActiveObjectType type, QList<int>& ids) override;
    QString ShortKey() const override { return QStringLiteral("b"); }
    bool LearnsFromObjects() const override { return false; }
};

class FilterSubrubrics : public System::SimpleFilter<FilterSubrubrics> {
public:
    QString Caption() const override;
    bool UpdateFromObject(System::IActiveObject* object) override;
    bool Accepts(System::IActiveObject* object) const override;
    QString ShortKey() const override { return QStringLiteral("c"); }
    bool LearnsFromObjects() const override { return true; }
};

class FilterOrganizationScope : public System::SimpleFilter<FilterOrganizationScope> {
public:
    QString Caption() const override;
    bool UpdateFromObject(System::IActiveObject* object) override;
    bool Accepts(System::IActiveObject* object) const override;
    void NarrowIds(System::ActiveObjectType type, QList<int>& ids) override;
    QString ShortKey() const override { return QStringLiteral("d"); }
    bool LearnsFromObjects() const override { return true; }
};

class FilterOrganizationMisc : public System::SimpleFilter<FilterOrganizationMisc> {
public:
    FilterOrganizationMisc();
    QString Caption() const override;
    bool UpdateFromObject(System::IActiveObject*) override { return false; }
    bool Accepts(System::IActiveObject* object) const override;
    QString ShortKey() const override { return QStringLiteral("d"); }
    bool LearnsFromObjects() const override { return true; }
};

} // namespace Directory

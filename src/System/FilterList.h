#pragma once
// Filter lists: one filter per filter type that applies to the objects a list
// shows, with the user's selected options held inside each filter.
#include "System/ActiveObject.h"

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <map>
#include <set>

namespace System {

class ASyncActiveObjectLoader;

struct FilterItem {
    int id = 0;
    QString caption;
    bool value = false;
    FilterItem() = default;
    FilterItem(int i, const QString& c, bool v) : id(i), caption(c), value(v) {}
};

class IFilter {
public:
    virtual ~IFilter() = default;
    virtual IFilter* Clone() const = 0;
    virtual int TypeId() const = 0;
    virtual QString Caption() const = 0;
    virtual bool IsActive() const = 0;
    virtual QList<FilterItem> Items() const = 0;
    virtual void SetItem(int id, bool value) = 0;
    virtual bool UpdateFromObject(IActiveObject* object) = 0;
    virtual bool Accepts(IActiveObject* object) const = 0;
    virtual void NarrowIds(ActiveObjectType type, QList<int>& ids) = 0;
    virtual void Reset() = 0;
    virtual QString ShortKey() const = 0;
    virtual bool LearnsFromObjects() const = 0;
};

typedef boost::shared_ptr<IFilter> IFilterPtr;

// The next filter type id; the first type to ask gets 1.
int NextFilterTypeId();

// Generic base: Clone and TypeId for the concrete class. Each concrete class
// draws its type id once, on first use.
template <typename Derived>
class Filter : public IFilter {
public:
    static int StaticTypeId()
    {
        static const int id = NextFilterTypeId();
        return id;
    }
    IFilter* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
    int TypeId() const override { return StaticTypeId(); }
};

// Options kept in an ordered map from option id.
template <typename Derived>
class SimpleFilter : public Filter<Derived> {
public:
    bool IsActive() const override
    {
        for (const auto& kv : items_)
            if (kv.second.value)
                return true;
        return false;
    }
    QList<FilterItem> Items() const override
    {
        QList<FilterItem> out;
        for (const auto& kv : items_)
            out.append(kv.second);
        return out;
    }
    void SetItem(int id, bool value) override
    {
        auto it = items_.find(id);
        if (it != items_.end())
            it->second.value = value;
    }
    void NarrowIds(ActiveObjectType, QList<int>&) override {}
    void Reset() override
    {
        for (const FilterItem& item : Items())
            SetItem(item.id, false);
    }

protected:
    std::map<int, FilterItem> items_;
};

// The process-wide filter types: who creates each type, and which types
// apply to the objects of each class. Filled when the directory's object
// factory registers; only read afterwards.
class FilterTypeRegistry {
public:
    typedef boost::function<IFilter*()> Creator;
    static void RegisterCreator(int typeId, const Creator& creator);
    static void AddApplicability(ActiveObjectType type, int typeId);
    static const std::set<int>* Applicable(ActiveObjectType type);
};

// A new filter of the type, or null when the type has no creator.
IFilter* CreateFilter(int typeId);

class FilterList : public QObject {
    Q_OBJECT
public:
    typedef std::map<int, IFilterPtr> Filters;

    FilterList();
    FilterList(const FilterList& other);
    ~FilterList() override;

    void Assign(const FilterList& other);

    virtual bool IsAnyActive() const;
    virtual std::set<int> UpdateFromObject(IActiveObject* object);
    virtual bool Accepts(IActiveObject* object) const;
    virtual void NarrowIds(ActiveObjectType type, QList<int>& ids) const;
    virtual const Filters& GetFilters() const;
    virtual void Clear();
    virtual void ResetAll();
    virtual void Exclude(int typeId);

    // 32 lower-case hex digits of the MD4 digest of the selection.
    static QString StateKey(const FilterList& list);

private:
    std::set<ActiveObjectType> seenClasses_;
    std::set<int> excluded_;
    Filters filters_;
};

// A filter list that learns from the objects an asynchronous loader delivers.
class ASyncFilterList : public FilterList {
    Q_OBJECT
public:
    explicit ASyncFilterList(ASyncActiveObjectLoader* source);

Q_SIGNALS:
    void SignalFilterListChanged(std::set<int> changed);

protected Q_SLOTS:
    void OnNewObject(System::IActiveObjectPtr object);

private:
    ASyncActiveObjectLoader* source_;
};

} // namespace System

Q_DECLARE_METATYPE(std::set<int>)

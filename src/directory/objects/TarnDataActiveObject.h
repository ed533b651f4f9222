#pragma once
// Active objects that stand for one row of a directory table: their class id
// ("inf:" and the table's part name), their persistent key (the class name,
// "|" and the row's uid) and their alias names; and the lazy parts in which
// the directory objects keep what they read from the tables.
#include "System/ActiveObject.h"
#include "System/ComponentBase.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/dictionary.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Core {

// "inf:", the prefix of the type names of table-backed objects.
const std::string& InfTypePrefix();

// The class id of the rows of table T: the class registry's id of "inf:"
// and the table's part name, asked once and kept for the process. Whoever
// asks first, every caller gets the same id the registry gives that name.
template <class T>
const System::ActiveObjectType& InfoTypeId()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId(InfTypePrefix() + T::table_name());
    return id;
}

// The identity of a row that survives a new edition of the city file.
class IUniqueObject {
public:
    virtual ~IUniqueObject() = default;
    // 0 when the row has no uid.
    virtual int64_t UniqueId() const = 0;
};

// The uid of a row of table T in the current city, 0 when none.
template <class T>
int64_t RowUniqueId(int32_t row)
{
    if (row <= 0)
        return 0;
    try {
        QueryCachePtr cache = GetQueryCache();
        if (!cache)
            return 0;
        typename T::i_query_uid* query = cache->template GetUidQuery<T>();
        if (!query)
            return 0;
        const TarnData::RecordRef ref = query->uid(std::uint32_t(row));
        if (!ref.IsValid())
            return 0;
        return int64_t((uint64_t(ref.gtk) << 32) | uint64_t(uint32_t(ref.pk)));
    } catch (const std::exception&) {
        return 0;
    }
}

// The key text of a uid: the class name, "|" and the uid; empty for 0.
QString UniqueKey(System::ActiveObjectType type, int64_t uid);

// Base turns an active-object base into the object of one row of Table.
template <class Base, class Table, int N = 1>
class TarnDataActiveObject : public Base, public virtual IUniqueObject {
public:
    using Base::Base;
    static const System::ActiveObjectType& StaticType() { return InfoTypeId<Table>(); }
    System::ActiveObjectType Type() const override { return StaticType(); }
    QString Key() const override { return UniqueKey(this->Type(), UniqueId()); }
    int64_t UniqueId() const override { return RowUniqueId<Table>(this->Id()); }
};

namespace Private {

class AliasLazyBase {
public:
    virtual ~AliasLazyBase() = default;
    virtual int32_t AliasOwnerId() const = 0;
    virtual QStringList LoadedAliases() const = 0;
    // The alias query of the current city (kept by the calling thread's
    // query cache), or null.
    virtual TarnData::srv_alias_table_impl::i_query* AliasQuery() const = 0;
};

// Appends every alias text of the owner's row.
void LoadAliases(const AliasLazyBase& owner, QStringList& out);
std::recursive_mutex& AliasMutex();

} // namespace Private

// An alias row as an active object of its own (a search hit on another
// name of a street, say): its type is "inf:" and the alias table's name, its
// id the alias row, its name read once. It has no key, place or kind.
template <class AliasTable>
class AliasActiveObject : public System::ActiveObject<System::IActiveObject> {
public:
    explicit AliasActiveObject(int32_t aliasId) : aliasId_(aliasId) {}

    System::ActiveObjectType Type() const override { return InfoTypeId<AliasTable>(); }
    System::ActiveObjectId Id() const override { return aliasId_; }
    QString Kind() const override { return QString(); }
    QString Key() const override { return QString(); }
    QString Caption() const override
    {
        std::lock_guard<std::mutex> lock(nameMutex_);
        if (name_.isNull()) {
            name_ = QStringLiteral("");
            if (QueryCachePtr cache = GetQueryCache())
                if (auto* query = cache->template GetAnyQuery<AliasTable, TarnData::srv_alias_table_impl::i_query_alias>(
                        [](AliasTable& table) { return table.create_query_alias(); }))
                    if (aliasId_ > 0)
                        if (const char16_t* text = query->alias_text(static_cast<uint32_t>(aliasId_)))
                            name_ = QString::fromUtf16(text);
        }
        return name_;
    }

private:
    int32_t aliasId_;
    mutable std::mutex nameMutex_;
    mutable QString name_;
};

template <class AliasTable>
class TarnDataActiveObjectWithAliases : public Private::AliasLazyBase {
public:
    TarnDataActiveObjectWithAliases() = default;
    TarnDataActiveObjectWithAliases(const TarnDataActiveObjectWithAliases&) = delete;
    TarnDataActiveObjectWithAliases& operator=(const TarnDataActiveObjectWithAliases&) = delete;

    TarnData::srv_alias_table_impl::i_query* AliasQuery() const override
    {
        QueryCachePtr cache = GetQueryCache();
        if (!cache)
            return nullptr;
        return cache->template GetAnyQuery<AliasTable, TarnData::srv_alias_table_impl::i_query>(
            [](AliasTable& table) { return table.create_query(); });
    }

    void EnsureAliases() const
    {
        if (loaded_.load(std::memory_order_acquire))
            return;
        std::lock_guard<std::recursive_mutex> lock(Private::AliasMutex());
        if (loaded_.load(std::memory_order_relaxed))
            return;
        Private::LoadAliases(*this, aliases_);
        loaded_.fetch_add(1, std::memory_order_release);
    }

    QStringList LoadedAliases() const override
    {
        EnsureAliases();
        return aliases_;
    }

private:
    mutable std::atomic<int> loaded_{0};
    mutable QStringList aliases_;
};

} // namespace Core

namespace Directory {

// The query cache of the current city for a loader: raises "data file is
// absent" without a data-file component and "cash is absent" without a cache.
Core::QueryCachePtr RequireQueryCache();

// A section of an object's data that is read on first use, once, under the
// one mutex of its kind.
struct LazyFlag {
    std::atomic<int> loaded{0};
    bool IsLoaded() const { return loaded.load(std::memory_order_acquire) != 0; }
};

// Runs load once: the flag is tested without the lock, then again under it,
// and raised only after load has returned; a load that raises leaves it
// down, so the next call tries again.
template <class Load>
void EnsureLazy(LazyFlag& flag, std::recursive_mutex& mutex, Load load)
{
    if (flag.IsLoaded())
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (flag.loaded.load(std::memory_order_relaxed))
        return;
    load();
    flag.loaded.fetch_add(1, std::memory_order_release);
}

// The texts of a QString from a zero-terminated wide text (null: empty).
inline QString WideText(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}
inline QString WideText(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

} // namespace Directory

/*
 * Shared helpers for active objects backed by data tables: they build class names and unique keys,
 * read alias lists and fetch the query cache.
 */
#include "directory/objects/TarnDataActiveObject.h"

#include "unicore/exception.h"

namespace Core {

const std::string& InfTypePrefix()
{
    static const std::string prefix = "inf:";
    return prefix;
}

// Joins class name and uid with a bar, so uid 42 of a class named inf:org gives inf:org|42. A uid
// of 0 means no key.
QString UniqueKey(System::ActiveObjectType type, int64_t uid)
{
    if (uid == 0)
        return QString();
    return QStringLiteral("%2%1%3")
        .arg(QStringLiteral("|"), QString::fromStdString(System::ClassRegistry::GetClassName(type)),
             QString::number(uid));
}

namespace Private {

std::recursive_mutex& AliasMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Appends to out without clearing it; a non-positive owner id or a missing query adds nothing.
void LoadAliases(const AliasLazyBase& owner, QStringList& out)
{
    const int32_t id = owner.AliasOwnerId();
    if (id <= 0)
        return;
    try {
        TarnData::srv_alias_table_impl::i_query* query = owner.AliasQuery();
        if (!query || !query->first(std::uint32_t(id)))
            return;
        do {
            out.append(Directory::WideText(query->text()));
        } while (query->next());
    } catch (const std::exception&) {
        // A damaged alias table: the list stays as far as it was read.
    }
}

} // namespace Private
} // namespace Core

namespace Directory {

// Throws if either the data file or its cache is missing, so callers can use the result without a
// null test.
Core::QueryCachePtr RequireQueryCache()
{
    boost::shared_ptr<Core::IDataFile> dataFile = System::NVComponentBase::Resolve<Core::IDataFile>();
    if (!dataFile)
        throw unicore::exception("data file is absent");
    Core::QueryCachePtr cache = dataFile->GetQueryCache();
    if (!cache)
        throw unicore::exception("cash is absent");
    return cache;
}

} // namespace Directory

#include "core/QueryCache.h"

#include "System/ComponentBase.h"
#include "core/IDataFile.h"

namespace Core {

QueryCache::QueryCache(const boost::shared_ptr<TarnData::tarn_data_file>& file) : dataFile(file) {}

QueryCache::~QueryCache()
{
    anyQueries.clear();
    uidQueries.clear();
    indexCursors.clear();
    dataFile.reset();
}

TarnData::table_directory* QueryCache::Directory() const
{
    if (!dataFile)
        return nullptr;
    try {
        return &dataFile->data_part();
    } catch (const std::exception&) {
        return nullptr;
    }
}

QueryCachePtr GetQueryCache()
{
    boost::shared_ptr<IDataFile> dataFile = System::NVComponentBase::Resolve<IDataFile>();
    if (!dataFile)
        return QueryCachePtr();
    return dataFile->GetQueryCache();
}

} // namespace Core

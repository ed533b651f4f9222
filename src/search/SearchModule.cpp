#include "search/SearchModule.h"

#include "search/Regroup.h"
#include "search/SearchEngine.h"
#include "search/SearchManager.h"
#include "search/SearchResult.h"

namespace Modules {

namespace {
MSearch g_searchModule;
} // namespace

MSearch::MSearch() : System::Module("Search") {}

void MSearch::Init()
{
    Search::RegisterSearchMetaTypes();
    (void)Search::SearchResult::StaticType();
    (void)Search::TypeRanks();
    RegisterAndKeep(new Search::SearchManager());
    RegisterAndKeep(new Search::SearchEngine());
}

} // namespace Modules

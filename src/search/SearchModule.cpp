/*
 * Sets up the search at start-up by registering its types and then creating its components, which
 * the module keeps.
 */
#include "search/SearchModule.h"

#include "search/Regroup.h"
#include "search/SearchEditBox.h"
#include "search/SearchEngine.h"
#include "search/SearchFrame.h"
#include "search/SearchManager.h"
#include "search/SearchResult.h"
#include "search/SearchRows.h"
#include "search/WhoIsThere.h"

namespace Modules {

namespace {
MSearch g_searchModule;
} // namespace

MSearch::MSearch() : System::Module("Search") {}

void MSearch::Init()
{
    // Types come before components, so that the meta-types and the "search_result" class id exist
    // when the first component is made; the two discarded values are fetched just to have them
    // built now.
    Search::RegisterSearchMetaTypes();
    (void)Search::SearchResult::StaticType();
    (void)Search::TypeRanks();
    RegisterAndKeep(new Search::SearchEditBox());
    RegisterAndKeep(new Search::SearchManager());
    RegisterAndKeep(new Search::SearchEngine());
    RegisterAndKeep(new Search::SearchFrame());
    RegisterAndKeep(new Search::GraphicsActiveObjectFactory());
    RegisterAndKeep(new Search::WhoIsThere());
}

} // namespace Modules

#pragma once
// A dictionary unit searched the way the search module searches a city's
// (fixtures/city_search.h: its tables, "inf:address_elem" hits only with their
// parent), by a worker with the given parameters, beside the plain reference
// (phrase_reference.h) set up over the same tables with the same parameters:
// the two answer the same phrase the same way when the search is right.
#include "fixtures/city_search.h"
#include "testkit/phrase_reference.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

namespace testkit {

struct PhraseCitySearch {
    boost::shared_ptr<UniSearch::Structural::ISearchWorker> worker;
    PhraseReference setup;
};

inline PhraseCitySearch MakePhraseCitySearch(const boost::shared_ptr<UniSearch::Dictionary::WordSearcher>& unit,
                                             const UniSearch::Structural::SearchParams& params)
{
    const auto search = fixtures::city::make_city_search(unit);
    PhraseCitySearch made;
    made.setup.params = params;
    made.setup.tables = search.tables;
    for (const UniSearch::Dictionary::Table* t : search.tables)
        if (t->GetName() == "inf:address_elem")
            made.setup.mustBeParent.insert(t);
    made.worker = search.main->CreateWorker(boost::make_shared<UniSearch::Structural::SearchParams>(params), search.tables);
    return made;
}

} // namespace testkit

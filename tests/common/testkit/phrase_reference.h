#pragma once
// The best results of a phrase search, worked out the plain way: every
// choice of matches that the phrase's words have in the searched tables is
// scored, and the best result of each record is kept. Slow and simple; the
// structural search's answers are checked against it.
//
// A choice takes at most one match per word (every word that is not
// optional), from the tables of one tree of the table scheme, with
//  - at most one record per table (a node offers the matches of one record),
//  - every two matches' record ranges nested (equal begin, or one range
//    holding the other),
//  - no two matches at the same record and position,
//  - at most one element per record,
//  - joined words at the same record, at consecutive positions,
//  - a match without element of a table that must come with its parent
//    beside a match of the parent table.
// Its score: S the sum of the matches' rescaled weights, N their number, G the
// number of their records, K the records complete (as many matches as the
// record text has words, and no element): (S + 7 S K / (100 G)) / N. The
// result is the choice's most specific match (a later match lying inside the
// kept one's range replaces it).
//
// The results: per record the best (by score; among equal scores the
// lower table in the unit's order, then the lower element record, then the
// lower position, then the heavier own weight), those of at least 55 in the requested tables; best first by
// score, then by record; at most maxResults (0: all). The passes are those
// of the search: one pass without the marked postings of each word that has
// marked and unmarked postings, and one with every posting when those found
// nothing.
#include "searchindex/structural.h"

#include <cstddef>
#include <string>
#include <vector>

namespace testkit {

struct PhraseReference {
    UniSearch::Structural::SearchParams params;
    // The tables whose records may be results.
    UniSearch::Dictionary::TableSet tables;
    // The tables whose matches must come with their parent table.
    UniSearch::Dictionary::TableSet mustBeParent;
};

// The reference answer for one phrase of one dictionary unit. `choices`,
// when given, receives the number of choices scored.
std::vector<UniSearch::Structural::SearchResult>
ReferencePhraseSearch(const boost::shared_ptr<UniSearch::Dictionary::WordSearcher>& unit, const PhraseReference& setup,
                      const std::u16string& phrase, size_t* choices = nullptr);

// A line per result ("table:row/elementTable:elementRow=score"), for
// messages.
std::string DescribeResults(const std::vector<UniSearch::Structural::SearchResult>& results);

} // namespace testkit

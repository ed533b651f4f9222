#pragma once
// The choices of a phrase: every combination of the words' matches that the
// linkage rules allow, scored into the phrase's best results. What enters
// the best results does not depend on the order in which matches are read.
#include "searchindex/structural_scheme.h"

namespace UniSearch {
namespace Structural {
namespace Impl {

// Scores every choice of the phrase's words over the trees of `tables` into
// the phrase's best results; true when the progress object asked to stop.
//
// A choice takes at most one match per word, every word that is not
// optional, all from the tables of one tree of the scheme, with at most one
// record per table (a table offers the matches of one record), every two
// matches' record ranges nested (equal begin, or one range holding the
// other), no two matches at one record and position, at most one element
// per record, joined words at one record at consecutive positions, and
// consistent by the linkage conditions of its tables. Choices that cannot
// rank above the lowest kept result of full best results are not made, and
// the choices of one record stop after CombineBudget candidate visits.
bool SearchChoices(const TableScheme& scheme, const TableSet& tables, PhraseContext& phrase);

} // namespace Impl
} // namespace Structural
} // namespace UniSearch

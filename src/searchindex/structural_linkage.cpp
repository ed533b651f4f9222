// The linkage conditions.
#include "searchindex/structural_linkage.h"

namespace UniSearch {
namespace Structural {
namespace Impl {

// Accepts a result with an element outright; otherwise scans the choice for an entry from the
// first linked table, compared by pointer.
bool MustBeParentCondition::IsConsistent(const ChosenSet& chosen, const LinkedResult& result) const
{
    if (result.HasElement())
        return true;
    const Table* parent = result.table ? result.table->GetFirstLinkedTable() : nullptr;
    for (const LinkedResult& c : chosen)
        if (c.table == parent)
            return true;
    // An empty choice ends here too, so a match without element passes only once its parent
    // table's match is in the choice.
    return false;
}

} // namespace Impl
} // namespace Structural
} // namespace UniSearch

#pragma once
// The linkage conditions between the tables of a scheme.
#include "searchindex/structural_ranking.h"

namespace UniSearch {
namespace Structural {
namespace Impl {

class LinkageCondition {
public:
    // Whether the choice may hold the result, a match of this condition's
    // table.
    virtual bool IsConsistent(const ChosenSet& chosen, const LinkedResult& result) const = 0;
    virtual ~LinkageCondition() = default;
};

// Records link when their ranges nest.
class BasicLinkageCondition : public LinkageCondition {
public:
    bool IsConsistent(const ChosenSet&, const LinkedResult&) const override { return true; }
};

// A match without element counts only beside a match of the parent table.
class MustBeParentCondition : public BasicLinkageCondition {
public:
    bool IsConsistent(const ChosenSet& chosen, const LinkedResult& result) const override;
};

} // namespace Impl
} // namespace Structural
} // namespace UniSearch

#pragma once
// Table schemes: the static forest of the tables a worker may touch, and
// the nodes of one tree walk.
#include "searchindex/structural_cursor.h"

#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <vector>

namespace UniSearch {
namespace Structural {
namespace Impl {

// The static scheme: the forest of the tables a worker may touch.
class SchemeTreeStatic {
public:
    SchemeTreeStatic(const Table* table, SchemeTreeStatic* parent)
        : table_(table), parent_(parent), condition_(boost::make_shared<BasicLinkageCondition>())
    {
    }
    const Table* GetTable() const { return table_; }
    SchemeTreeStatic* GetParent() const { return parent_; }
    const std::vector<boost::shared_ptr<SchemeTreeStatic>>& GetChildren() const { return children_; }
    const boost::shared_ptr<LinkageCondition>& GetCondition() const { return condition_; }
    void AddChild(const boost::shared_ptr<SchemeTreeStatic>& child) { children_.push_back(child); }
    void SetCondition(const boost::shared_ptr<LinkageCondition>& c) { condition_ = c; }

private:
    const Table* table_;
    SchemeTreeStatic* parent_;
    std::vector<boost::shared_ptr<SchemeTreeStatic>> children_;
    boost::shared_ptr<LinkageCondition> condition_;
};

class TableScheme {
public:
    // The parent must have been added before; raises "Parent not found!!!" or
    // "invalid parent!!!".
    void AddTable(const Table* table, const Table* parent);
    void SetTableLinkageCondition(const Table* table, const boost::shared_ptr<LinkageCondition>& condition);
    SchemeTreeStatic* FindNode(const Table* table) const;
    // Adds every ancestor and descendant of each held table; drops tables
    // the scheme does not hold.
    void ExpandTables(TableSet& tables) const;
    const std::map<const Table*, boost::shared_ptr<SchemeTreeStatic>>& Nodes() const { return nodes_; }
    const std::vector<boost::shared_ptr<SchemeTreeStatic>>& Roots() const { return roots_; }

private:
    std::map<const Table*, boost::shared_ptr<SchemeTreeStatic>> nodes_;
    std::vector<boost::shared_ptr<SchemeTreeStatic>> roots_;
};

class DynamicTableScheme;

// A node of one tree walk.
class SchemeTree {
public:
    PhraseContext* phrase = nullptr;
    boost::shared_ptr<MultiCursor> cursor;
    DynamicTableScheme* owner = nullptr;
    const Table* table = nullptr;
    SchemeTree* parent = nullptr;
    std::vector<SchemeTree*> children;
    boost::shared_ptr<LinkageCondition> condition;

    const LinkedResult* Top() const { return cursor ? cursor->Top() : nullptr; }
    // Merges the coverage of the ancestors (parent up to the root), this
    // node, then the descendants in pre-order.
    void CollectBranchCoverage(CoverageMap& map) const;
    void CollectBranchCoverage(CoverageList& list) const;
};

class DynamicTableScheme : boost::noncopyable {
public:
    DynamicTableScheme(const TableScheme& scheme, const TableSet& tables, PhraseContext& phrase);
    // Raises "Таблица не найдена в вызове DynamicTableScheme::TableNode".
    SchemeTree* TableNode(const Table* table) const;
    const std::vector<SchemeTree*>& Roots() const { return roots_; }

private:
    std::map<const Table*, boost::shared_ptr<SchemeTree>> nodes_;
    std::vector<SchemeTree*> roots_;
};

// Whether the walks made from now on take their exact cuts: nodes pass the
// steps whose emissions cannot enter the best results, and an emission
// without a choice is not combined (on unless turned off; the walk without
// them is the plain one, kept to compare the two).
void SetLeavesPassIdleSteps(bool on);
bool LeavesPassIdleSteps();
// Whether a leaf of one live word passes a run of idle steps by moving its
// word's cursor alone (on unless turned off; off passes them one by one).
void SetLeavesPassIdleRuns(bool on);
bool LeavesPassIdleRuns();

// Whether the best results are full and nothing the walk of the root's tree
// can still score would enter them.
bool NothingCanEnter(const SchemeTree& root, PhraseContext& phrase);
// What NothingCanEnter reads of the root's tree, but for one word of one
// node (its matches and what its cursor holds ahead); false when an
// iterator cannot tell. With that word's bound taken in, BoundCannotEnter
// answers what NothingCanEnter answers.
bool TreeBoundWithout(const SchemeTree& root, const SchemeTree& node, size_t word, PhraseContext& phrase,
                      MultiCursor::WordBounds& perWord);
bool BoundCannotEnter(PhraseContext& phrase, const MultiCursor::WordBounds& perWord);

// Whether a combination at the node's top could enter the phrase's best
// results (the test the walk makes before it combines at a node's top).
bool EmitMayEnter(SchemeTree& node, const LinkedResult& top, PhraseContext& phrase);

// Whether no choice can be made in the tree of the root: a required word has
// no match in its tables while others have some, or a repeated word has too
// few places there.
bool TreeCannotChoose(const SchemeTreeStatic& root, const TableSet& tables, const PhraseContext& phrase);

// One tree walk; true when the progress object asked to stop.
bool RunScheme(const TableScheme& scheme, const TableSet& tables, PhraseContext& phrase);
bool StepNode(SchemeTree& node, const Locator& bound);
void EmitNode(SchemeTree& node);

} // namespace Impl
} // namespace Structural
} // namespace UniSearch

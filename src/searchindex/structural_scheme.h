#pragma once
// Table schemes: the static forest of the tables a worker may touch.
#include "searchindex/structural_linkage.h"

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

// Whether no choice can be made in the tree of the root: a required word has
// no match in its tables while others have some, or a repeated word has too
// few places there.
bool TreeCannotChoose(const SchemeTreeStatic& root, const TableSet& tables, const PhraseContext& phrase);

} // namespace Impl
} // namespace Structural
} // namespace UniSearch

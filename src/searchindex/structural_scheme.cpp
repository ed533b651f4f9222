// Table schemes and the tree walk.
#include "searchindex/structural_scheme.h"
#include "searchindex/structural_search.h"

#include "searchindex/word_results.h"

#include "unicore/collation.h"
#include "unicore/exception.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace UniSearch {
namespace Structural {
namespace Impl {

void TableScheme::AddTable(const Table* table, const Table* parent)
{
    if (!parent) {
        if (FindNode(table))
            return;
        auto node = boost::make_shared<SchemeTreeStatic>(table, nullptr);
        nodes_.emplace(table, node);
        roots_.push_back(node);
        return;
    }
    SchemeTreeStatic* parentNode = FindNode(parent);
    if (!parentNode)
        throw unicore::exception("Parent not found!!!");
    if (SchemeTreeStatic* existing = FindNode(table)) {
        if (existing->GetParent() != parentNode)
            throw unicore::exception("invalid parent!!!");
        return;
    }
    auto node = boost::make_shared<SchemeTreeStatic>(table, parentNode);
    nodes_.emplace(table, node);
    parentNode->AddChild(node);
}

void TableScheme::SetTableLinkageCondition(const Table* table, const boost::shared_ptr<LinkageCondition>& condition)
{
    SchemeTreeStatic* node = FindNode(table);
    if (!node)
        throw unicore::exception("Таблица не найдена в вызове SetTableLinkageCondition");
    node->SetCondition(condition);
}

SchemeTreeStatic* TableScheme::FindNode(const Table* table) const
{
    const auto it = nodes_.find(table);
    return it == nodes_.end() ? nullptr : it->second.get();
}

namespace {

void InsertSubtree(const SchemeTreeStatic& node, TableSet& out)
{
    out.insert(node.GetTable());
    for (const auto& child : node.GetChildren())
        InsertSubtree(*child, out);
}

} // namespace

void TableScheme::ExpandTables(TableSet& tables) const
{
    TableSet result;
    for (const Table* table : tables) {
        const SchemeTreeStatic* node = FindNode(table);
        if (!node)
            continue;
        result.insert(table);
        for (const SchemeTreeStatic* a = node->GetParent(); a; a = a->GetParent())
            result.insert(a->GetTable());
        InsertSubtree(*node, result);
    }
    tables.swap(result);
}

// The dynamic scheme.

namespace {
std::atomic<bool> passIdleSteps{true};
std::atomic<bool> passIdleRuns{true};
} // namespace

void SetLeavesPassIdleSteps(bool on) { passIdleSteps.store(on); }
bool LeavesPassIdleSteps() { return passIdleSteps.load(); }
void SetLeavesPassIdleRuns(bool on) { passIdleRuns.store(on); }
bool LeavesPassIdleRuns() { return passIdleRuns.load(); }

namespace {

void MergeSubtreeCoverage(const SchemeTree& node, CoverageMap& map)
{
    for (const SchemeTree* child : node.children) {
        map.Merge(*child->condition->MakeCoverage(*child));
        MergeSubtreeCoverage(*child, map);
    }
}

void AddSubtreeCoverage(const SchemeTree& node, CoverageList& list)
{
    for (const SchemeTree* child : node.children) {
        child->condition->AddCoverage(*child, list);
        AddSubtreeCoverage(*child, list);
    }
}

} // namespace

void SchemeTree::CollectBranchCoverage(CoverageMap& map) const
{
    for (const SchemeTree* a = parent; a; a = a->parent)
        map.Merge(*a->condition->MakeCoverage(*a));
    map.Merge(*condition->MakeCoverage(*this));
    MergeSubtreeCoverage(*this, map);
}

void SchemeTree::CollectBranchCoverage(CoverageList& list) const
{
    for (const SchemeTree* a = parent; a; a = a->parent)
        a->condition->AddCoverage(*a, list);
    condition->AddCoverage(*this, list);
    AddSubtreeCoverage(*this, list);
}

DynamicTableScheme::DynamicTableScheme(const TableScheme& scheme, const TableSet& tables, PhraseContext& phrase)
{
    for (const auto& entry : scheme.Nodes())
        if (tables.count(entry.first))
            nodes_.emplace(entry.first, boost::make_shared<SchemeTree>());

    for (auto& entry : nodes_) {
        const auto found = scheme.Nodes().find(entry.first);
        if (found == scheme.Nodes().end())
            throw unicore::exception("Ошибка в DynamicTableScheme::DynamicTableScheme: таблица пропала");
        const SchemeTreeStatic& staticNode = *found->second;
        SchemeTree& node = *entry.second;
        node.owner = this;
        node.table = staticNode.GetTable();
        node.condition = staticNode.GetCondition();
        node.parent = staticNode.GetParent() ? TableNode(staticNode.GetParent()->GetTable()) : nullptr;
        for (const auto& child : staticNode.GetChildren())
            if (tables.count(child->GetTable()))
                node.children.push_back(TableNode(child->GetTable()));
    }

    for (auto& entry : nodes_) {
        std::vector<MultiCursor::CursorSlot> slots;
        slots.reserve(phrase.Words().size());
        for (const PhraseWord& word : phrase.Words())
            slots.push_back(MultiCursor::CursorSlot{entry.first, word.MatchesFor(entry.first)});
        SchemeTree& node = *entry.second;
        node.phrase = &phrase;
        node.cursor = boost::make_shared<MultiCursor>(slots);
        node.cursor->SetOwner(&node);
        node.cursor->SetPassIdleSteps(LeavesPassIdleSteps());
        node.cursor->SetPassIdleRuns(LeavesPassIdleRuns());
    }

    for (const auto& root : scheme.Roots())
        if (tables.count(root->GetTable()))
            roots_.push_back(TableNode(root->GetTable()));
}

SchemeTree* DynamicTableScheme::TableNode(const Table* table) const
{
    const auto it = nodes_.find(table);
    if (it == nodes_.end())
        throw unicore::exception("Таблица не найдена в вызове DynamicTableScheme::TableNode");
    return it->second.get();
}

// The walk.

namespace {

WordWeights Weights(const std::vector<PhraseWord>& phraseWords, const MultiCursor::WordBounds& perWord)
{
    WordWeights weights(perWord.size());
    for (size_t i = 0; i < perWord.size(); ++i) {
        const MultiCursor::WordBound& b = perWord[i];
        WordWeight& w = weights[i];
        w.weight = b.weight;
        w.optional = i < phraseWords.size() && phraseWords[i].Optional();
        w.present = b.any;
        w.completeWeight = b.completeWeight;
        w.completePresent = b.completeAny;
    }
    return weights;
}

void CollectSubtree(SchemeTree& node, boost::container::small_vector<SchemeTree*, 16>& out)
{
    for (SchemeTree* child : node.children) {
        out.push_back(child);
        CollectSubtree(*child, out);
    }
}

} // namespace

// Whether a combination at the node's top could enter the phrase's best
// results: they are not full, or the matches the combination may take (those
// of the related nodes whose tops go with it, read as the columns are
// filled) can score above the lowest kept one.
bool EmitMayEnter(SchemeTree& node, const LinkedResult& top, PhraseContext& phrase)
{
    const TopResults& kept = phrase.Top();
    if (!kept.Full())
        return true;
    boost::container::small_vector<SchemeTree*, 16> visit;
    for (SchemeTree* a = node.parent; a; a = a->parent)
        visit.push_back(a);
    CollectSubtree(node, visit);
    visit.push_back(&node);
    const auto& phraseWords = phrase.Words();
    const uint32_t words = static_cast<uint32_t>(phraseWords.size());
    MultiCursor::WordBounds perWord(phraseWords.size());
    for (SchemeTree* n : visit) {
        if (!n->Top() || !n->condition->Accepts(*n, &top))
            continue;
        if (!n->cursor->ColumnBound(words, perWord))
            return true;
    }
    return ChoiceBound(Weights(phraseWords, perWord)) > kept.LowestScore();
}

namespace {

void TakeWordsAtTop(const SchemeTree& node, uint64_t& words, bool& known)
{
    known = known && node.cursor->KnownIterators();
    const LinkedResult* top = node.Top();
    if (!top)
        return;
    const auto& current = node.cursor->Current();
    for (size_t i = 0; i < current.size() && i < CoverageList::kMaxWords; ++i)
        if (current[i] && current[i]->Record() == top->Record())
            words |= uint64_t(1) << i;
}

void TakeSubtreeWordsAtTop(const SchemeTree& node, uint64_t& words, bool& known)
{
    for (const SchemeTree* child : node.children) {
        TakeWordsAtTop(*child, words, known);
        TakeSubtreeWordsAtTop(*child, words, known);
    }
}

// Whether a combination at the node's top has no choice: its columns take
// the matches of a related node (an ancestor, the node or a descendant) at
// that node's top record only, so a required word that no related node has
// at its top's record leaves its column empty, and a choice holds every
// required word. The matches the emission would read on the way (further
// matches of a range) are read by the cursors' next moves all the same.
bool RequiredWordAbsentAtTops(const SchemeTree& node, const PhraseContext& phrase)
{
    const auto& words = phrase.Words();
    if (words.size() > CoverageList::kMaxWords || node.cursor->Size() > CoverageList::kMaxWords)
        return false;
    const uint64_t required = phrase.RequiredWords(node.cursor->Size());
    uint64_t present = 0;
    bool known = true;
    for (const SchemeTree* a = node.parent; a; a = a->parent)
        TakeWordsAtTop(*a, present, known);
    TakeWordsAtTop(node, present, known);
    TakeSubtreeWordsAtTop(node, present, known);
    return known && (present & required) != required;
}

} // namespace

void EmitNode(SchemeTree& node)
{
    const LinkedResult* top = node.Top();
    if (!top)
        return;
    const LinkedResult current = *top;
    PhraseContext& phrase = *node.phrase;
    if (node.cursor->PassesIdleSteps() && RequiredWordAbsentAtTops(node, phrase))
        return;
    if (!EmitMayEnter(node, current, phrase))
        return;
    std::vector<LinkedResult>& output = phrase.Output();
    output.clear();
    {
        LinkColumns columns(*node.owner, node, current, std::move(phrase.ColumnStorage()));
        Combine(columns, output);
        phrase.ColumnStorage() = std::move(columns.columns);
    }
    for (const LinkedResult& r : output) {
        AddToTop(*node.phrase, r);
        if (node.phrase->StopRequested())
            break;
    }
}

bool StepNode(SchemeTree& node, const Locator& bound)
{
    MultiCursor& cursor = *node.cursor;
    if (cursor.IsFresh()) {
        if (cursor.Advance(bound))
            EmitNode(node);
        return true;
    }
    Locator childBound = bound;
    if (const LinkedResult* top = node.Top()) {
        const Locator own = top->GetLocator();
        if (childBound.Absent() || !own.AtOrAfterEndOf(childBound))
            childBound = own;
    }
    for (SchemeTree* child : node.children)
        if (StepNode(*child, childBound))
            return true;
    if (node.Top() && cursor.Advance(bound)) {
        EmitNode(node);
        return true;
    }
    return false;
}

namespace {

bool SubtreeBound(const SchemeTree& node, uint32_t words, MultiCursor::WordBounds& perWord,
                  const SchemeTree* leftOut = nullptr, size_t leftOutWord = size_t(-1))
{
    if (!node.cursor->Bound(words, perWord, &node == leftOut ? leftOutWord : size_t(-1)))
        return false;
    for (const SchemeTree* child : node.children)
        if (!SubtreeBound(*child, words, perWord, leftOut, leftOutWord))
            return false;
    return true;
}

} // namespace

bool TreeBoundWithout(const SchemeTree& root, const SchemeTree& node, size_t word, PhraseContext& phrase,
                      MultiCursor::WordBounds& perWord)
{
    perWord.assign(phrase.Words().size(), MultiCursor::WordBound{});
    return SubtreeBound(root, static_cast<uint32_t>(phrase.Words().size()), perWord, &node, word);
}

bool BoundCannotEnter(PhraseContext& phrase, const MultiCursor::WordBounds& perWord)
{
    const TopResults& top = phrase.Top();
    return top.Full() && ChoiceBound(Weights(phrase.Words(), perWord)) <= top.LowestScore();
}

// Whether nothing the walk of the root's tree can still score would enter
// the phrase's best results: they are full, and no choice of the matches
// still to come in the tree can score above the lowest kept one. Every
// choice is made of the matches of the tree's nodes, and holds at most one
// match per word, so a complete record has at most as many words as the
// phrase.
bool NothingCanEnter(const SchemeTree& root, PhraseContext& phrase)
{
    const TopResults& top = phrase.Top();
    if (!top.Full())
        return false;
    const auto& phraseWords = phrase.Words();
    const uint32_t words = static_cast<uint32_t>(phraseWords.size());
    MultiCursor::WordBounds perWord(phraseWords.size());
    if (!SubtreeBound(root, words, perWord))
        return false;
    return ChoiceBound(Weights(phraseWords, perWord)) <= top.LowestScore();
}

namespace {

// The required words of the phrase that it holds more than once (by their
// folded text), in groups of two or more.
std::vector<std::vector<size_t>> RepeatedWords(const PhraseContext& phrase)
{
    std::map<std::u16string, std::vector<size_t>> byText;
    const auto& words = phrase.Words();
    for (size_t i = 0; i < words.size(); ++i)
        if (!words[i].Optional())
            byText[unicore::FoldText(words[i].Text())].push_back(i);
    std::vector<std::vector<size_t>> groups;
    for (auto& entry : byText)
        if (entry.second.size() >= 2)
            groups.push_back(std::move(entry.second));
    return groups;
}

// Whether no choice can be made in the tree of a root because some repeated
// word has too few places there. A choice holds every required word at a
// match of its own (record, position); the matches a node offers to one
// combination are its cursors' matches at its top's record, so a node gives
// a group of words at most as many places as the most distinct positions
// the matches of its table can show at one record.
bool RepeatedWordsCannotMeet(const SchemeTreeStatic& root, const TableSet& tables, const PhraseContext& phrase,
                             const std::vector<std::vector<size_t>>& groups)
{
    using Dictionary::Binary::Impl::SearchResult;
    std::vector<const SchemeTreeStatic*> nodes{&root};
    for (size_t k = 0; k < nodes.size(); ++k)
        for (const auto& child : nodes[k]->GetChildren())
            if (tables.count(child->GetTable()))
                nodes.push_back(child.get());
    const auto& words = phrase.Words();
    std::vector<const SearchResult*> results;
    for (const auto& group : groups) {
        const uint32_t needed = static_cast<uint32_t>(group.size());
        uint32_t places = 0;
        for (const SchemeTreeStatic* node : nodes) {
            results.clear();
            for (size_t w : group) {
                const auto found = words[w].Results().find(node->GetTable());
                if (found == words[w].Results().end() || !found->second)
                    continue;
                const auto* result = dynamic_cast<const SearchResult*>(found->second.get());
                if (!result)
                    return false;
                results.push_back(result);
            }
            if (!results.empty())
                places += Dictionary::Binary::Impl::MostPositionsAtOneRecord(results, needed - places);
            if (places >= needed)
                break;
        }
        if (places < needed)
            return true;
    }
    return false;
}

// Whether some required word has no match in any table of the root's tree
// while other words have some: every combination there lacks that word (its
// column stays empty), so the walk would step through the others' matches
// for nothing. A tree without any match is walked as before (its walk is
// only the priming of its nodes).
bool RequiredWordMissing(const SchemeTreeStatic& root, const TableSet& tables, const PhraseContext& phrase)
{
    using Dictionary::Binary::Impl::SearchResult;
    std::vector<const SchemeTreeStatic*> nodes{&root};
    for (size_t k = 0; k < nodes.size(); ++k)
        for (const auto& child : nodes[k]->GetChildren())
            if (tables.count(child->GetTable()))
                nodes.push_back(child.get());
    bool anyMatch = false, missing = false;
    for (const PhraseWord& word : phrase.Words()) {
        bool has = false;
        for (const SchemeTreeStatic* node : nodes) {
            const auto found = word.Results().find(node->GetTable());
            if (found == word.Results().end() || !found->second)
                continue;
            const auto* result = dynamic_cast<const SearchResult*>(found->second.get());
            if (!result)
                return false; // another kind of result: cannot tell
            // The first entry with records answers: the rest are not read
            // (a common word's entries run to thousands).
            const auto& entries = result->Entries();
            has = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.recordCount != 0; });
            if (has)
                break;
        }
        anyMatch |= has;
        missing |= !has && !word.Optional();
    }
    return anyMatch && missing;
}

} // namespace

bool TreeCannotChoose(const SchemeTreeStatic& root, const TableSet& tables, const PhraseContext& phrase)
{
    if (RequiredWordMissing(root, tables, phrase))
        return true;
    const auto repeated = RepeatedWords(phrase);
    return !repeated.empty() && RepeatedWordsCannotMeet(root, tables, phrase, repeated);
}

namespace {

// How many steps of a root pass between two looks at the bound.
constexpr uint32_t BoundInterval = 16;

} // namespace

bool RunScheme(const TableScheme& scheme, const TableSet& tables, PhraseContext& phrase)
{
    // Trees that can give no choice are left out whole: a required word has
    // no match there, or a repeated word cannot meet itself.
    const TableSet* use = phrase.WalkedTables(tables);
    if (!use) {
        const auto repeated = RepeatedWords(phrase);
        TableSet walked = tables;
        for (const auto& root : scheme.Roots()) {
            if (!tables.count(root->GetTable()))
                continue;
            if (!RequiredWordMissing(*root, tables, phrase) &&
                (repeated.empty() || !RepeatedWordsCannotMeet(*root, tables, phrase, repeated)))
                continue;
            std::vector<const SchemeTreeStatic*> subtree{root.get()};
            for (size_t k = 0; k < subtree.size(); ++k) {
                walked.erase(subtree[k]->GetTable());
                for (const auto& child : subtree[k]->GetChildren())
                    subtree.push_back(child.get());
            }
        }
        use = &phrase.KeepWalkedTables(tables, std::move(walked));
    }
    DynamicTableScheme dynamic(scheme, *use, phrase);
    for (SchemeTree* root : dynamic.Roots()) {
        if (NothingCanEnter(*root, phrase)) {
            if (phrase.StopRequested())
                return true;
            continue;
        }
        for (uint64_t steps = 1;; ++steps) {
            // Steps a leaf passed on its own count as steps of the walk.
            const uint64_t passed = phrase.PassedSteps();
            const uint64_t before = steps;
            const bool produced = StepNode(*root, Locator{});
            steps += phrase.PassedSteps() - passed;
            if (phrase.StopRequested())
                return true;
            if (!produced)
                break;
            if ((steps / BoundInterval != (before - 1) / BoundInterval || phrase.TakeWalkDone()) &&
                NothingCanEnter(*root, phrase))
                break;
        }
    }
    return false;
}

} // namespace Impl
} // namespace Structural
} // namespace UniSearch

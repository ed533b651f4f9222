// Table schemes, and the trees where no choice can be made.
#include "searchindex/structural_scheme.h"
#include "searchindex/structural_search.h"

#include "searchindex/word_results.h"

#include "unicore/collation.h"
#include "unicore/exception.h"

#include <algorithm>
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
// match of its own (record, position) and takes the matches of one record
// per table, so a table gives a group of words at most as many places as
// the most distinct positions its matches can show at one record.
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
// while other words have some: every choice there lacks that word, so a
// sweep would read the others' matches for nothing.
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

} // namespace Impl
} // namespace Structural
} // namespace UniSearch

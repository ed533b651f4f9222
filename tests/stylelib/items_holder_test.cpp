/*
 * Checks how the named elements of a library section are turned into items that may refer to each
 * other. LoadNodes builds a small library text, encodes it, opens it from memory and passes the
 * cursor and a factory to DefaultSymbolsStrategy. While an item is being created, the factory
 * calls back into the resolver for the names it refers to, so creation is recursive. The tests
 * watch the order of creation, the sharing of results, and what is reported for cycles, missing
 * names and failures part way.
 */
#include "stylelib/items_holder.h"

#include <gtest/gtest.h>

#include "fixtures/style_library_writer.h"

using namespace Map::Symbol;

namespace items_holder_test {
namespace {

// Makes a "node" from a "node" element: its text is the name followed by
// the names of the nodes its "ref" attribute lists (comma-separated).
struct Node {
    std::string name;
    std::vector<std::shared_ptr<Node>> refs;
};
using NodePtr = std::shared_ptr<Node>;

struct NodeFactory {
    bool IsSupported(const std::string& kind) const { return kind == "node"; }
    NodePtr Create(const std::shared_ptr<IO::IStyleLibraryElement>& item, IReferenceResolver<NodePtr>& resolver)
    {
        auto node = std::make_shared<Node>();
        node->name = item->GetAttribute("name");
        // Recorded before the references are resolved, so an item appears ahead of those it pulls
        // in, although it is finished after them.
        order.push_back(node->name + "(" + item->GetAttribute("v") + ")");
        std::string refs = item->GetAttribute("ref");
        // For "c,b" the first pass takes "c" and moves start to 2; the second finds no comma,
        // takes "b" and leaves start at 4, past the end. An empty list does not enter the loop.
        for (size_t start = 0; start < refs.size();) {
            size_t end = refs.find(',', start);
            if (end == std::string::npos)
                end = refs.size();
            node->refs.push_back(resolver.Resolve(refs.substr(start, end - start)));
            start = end + 1;
        }
        // Checked after the references, so a failing node has already had its references made.
        if (item->GetAttribute("fail") == "1")
            throw std::runtime_error("made to fail");
        return node;
    }
    std::vector<std::string> order;
};

std::map<std::string, NodePtr> LoadNodes(const std::string& symbols, NodeFactory& factory)
{
    auto bytes = fixtures::EncodeStyleFile(fixtures::StyleLibraryText("", "<symbols>" + symbols + "</symbols>"));
    IO::StyleLibraryFile file(std::make_shared<IO::MemoryFile>(unicore::memory_block(bytes), "default.style"));
    return DefaultSymbolsStrategy<NodePtr>::Load(file.GetElements("symbols")->GetCursor(), factory);
}

// The two reference exceptions are caught ahead of std::exception and given a prefix, since their
// messages hold just the item's name and would otherwise look alike.
template <class F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const CyclicItemReferenceException& e) {
        return std::string("cycle at ") + e.what();
    } catch (const UnresolvedItemReferenceException& e) {
        return std::string("unresolved ") + e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(ItemsHolder, MakesEachItemOnceReferencedItemsFirst)
{
    NodeFactory factory;
    auto made = LoadNodes("<node name=\"c\" v=\"1\"/><node name=\"a\" ref=\"c,b\"/><other name=\"o\"/><node v=\"nameless\"/>"
                          "<node name=\"b\" ref=\"c\"/><node name=\"c\" v=\"2\"/><image name=\"i\"/>",
                          factory);
    // Creation starts with a, though c stands first in the text. It pulls in c, whose later
    // definition (v=2) wins, then b, which finds c already made. The nameless node and the
    // unsupported kinds leave no trace.
    EXPECT_EQ(factory.order, (std::vector<std::string>{"a()", "c(2)", "b()"}));
    ASSERT_EQ(made.size(), 3u);
    // These compare pointers: a reference leads to the very object in the result, not to an equal
    // copy.
    EXPECT_EQ(made["a"]->refs[0], made["c"]);
    EXPECT_EQ(made["a"]->refs[1], made["b"]);
    EXPECT_EQ(made["b"]->refs[0], made["c"]);
}

TEST(ItemsHolder, CyclesAndMissingNamesAreReported)
{
    // A cycle is reported at the item reached a second time: in the third case a leads to b, c and
    // back to b, so b is named and not a. An element of an unsupported kind counts as missing. In
    // the last case b is reached by two routes, which is no cycle.
    struct Case {
        std::string symbols;
        std::string error;
    } cases[] = {
        {"<node name=\"a\" ref=\"a\"/>", "cycle at a"},
        {"<node name=\"a\" ref=\"b\"/><node name=\"b\" ref=\"c\"/><node name=\"c\" ref=\"a\"/>", "cycle at a"},
        {"<node name=\"b\" ref=\"c\"/><node name=\"c\" ref=\"b\"/><node name=\"a\" ref=\"b\"/>", "cycle at b"},
        {"<node name=\"a\" ref=\"x\"/>", "unresolved x"},
        {"<node name=\"a\" ref=\"o\"/><other name=\"o\"/>", "unresolved o"},
        {"<node name=\"a\" ref=\"b\"/><node name=\"b\" fail=\"1\"/>", "made to fail"},
        {"<node name=\"a\" ref=\"b,c\"/><node name=\"b\"/><node name=\"c\" ref=\"b\"/>", "(no error)"},
    };
    for (const auto& c : cases) {
        NodeFactory factory;
        EXPECT_EQ(ErrorOf([&] { LoadNodes(c.symbols, factory); }), c.error) << c.symbols;
    }
}

TEST(ItemsHolder, AFailedItemIsNotLeftInProgress)
{
    // The first attempt at b fails inside a's creation; the resolver may be
    // asked for b again afterwards and tries to make it again instead of
    // reporting a cycle.
    struct Flaky {
        bool IsSupported(const std::string&) const { return true; }
        int Create(const std::shared_ptr<IO::IStyleLibraryElement>& item, IReferenceResolver<int>& resolver)
        {
            // The counter moves only for b, because the name is tested first.
            if (item->GetName() == "b" && ++attempts == 1)
                throw std::runtime_error("first try");
            if (item->GetName() == "a") {
                try {
                    resolver.Resolve("b");
                } catch (const std::runtime_error&) {
                }
                // The second attempt yields 10, so a becomes 11.
                return resolver.Resolve("b") + 1;
            }
            return 10;
        }
        int attempts = 0;
    } factory;
    auto bytes = fixtures::EncodeStyleFile(fixtures::StyleLibraryText("", "<symbols><a name=\"a\"/><b name=\"b\"/></symbols>"));
    IO::StyleLibraryFile file(std::make_shared<IO::MemoryFile>(unicore::memory_block(bytes), "default.style"));
    auto made = DefaultSymbolsStrategy<int>::Load(file.GetElements("symbols")->GetCursor(), factory);
    EXPECT_EQ(made, (std::map<std::string, int>{{"a", 11}, {"b", 10}}));
    // One failed and one successful attempt; the loader's own turn at b reuses the finished item.
    EXPECT_EQ(factory.attempts, 2);
}

}  // namespace items_holder_test

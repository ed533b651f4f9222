#include "fixtures/dictionary_writer.h"
#include "searchindex/dictionary_unit.h"
#include "unicore/exception.h"

#include <gtest/gtest.h>

using namespace UniSearch::Dictionary;
using namespace UniSearch::Dictionary::Binary::Impl;
using fixtures::DictionaryWriter;

namespace {

boost::shared_ptr<DictionaryUnit> Unit(const std::vector<DictionaryWriter::Table>& tables, std::vector<uint8_t>& bytes)
{
    DictionaryWriter w;
    for (const auto& t : tables)
        w.AddTable(t);
    w.AddWord(U"A", {{1, {DictionaryWriter::RecordWord(1)}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.SetRecordBlock({1});
    bytes = w.Build();
    return boost::make_shared<DictionaryUnit>(bytes.data(), bytes.size());
}

const Table* Named(const WordSearcher& unit, const std::string& name)
{
    for (const Table* t : unit.GetTables()) {
        if (t->GetName() == name)
            return t;
    }
    return nullptr;
}

} // namespace

TEST(Metadata, RepeatedIdResolvesToTheLaterTable)
{
    std::vector<uint8_t> bytes;
    auto unit = Unit({{1, "first", 0, 0}, {1, "second", 0, 0}, {2, "child", 1, 0}}, bytes);
    EXPECT_EQ(unit->GetTables().size(), 3u);
    const Table* second = Named(*unit, "second");
    EXPECT_EQ(unit->TranslateRecord(Druid{0, 1}).table, second);
    EXPECT_EQ(Named(*unit, "child")->GetFirstLinkedTable(), second);
}

TEST(Metadata, AdjustWidensOneLevel)
{
    // A's second link is B, B's is C.
    std::vector<uint8_t> bytes;
    auto unit = Unit({{1, "C", 0, 0}, {2, "B", 0, 1}, {3, "A", 0, 2}}, bytes);
    const Table* a = Named(*unit, "A");
    const Table* b = Named(*unit, "B");
    const Table* c = Named(*unit, "C");
    const TableSetAdjuster& adjuster = unit->Adjuster();
    EXPECT_EQ(adjuster.Adjust({c}), (TableSet{c, b}));
    EXPECT_EQ(adjuster.Adjust({b}), (TableSet{b, a}));
    EXPECT_EQ(adjuster.Adjust({a}), (TableSet{a}));
    EXPECT_EQ(adjuster.Adjust({}), TableSet{});
}

TEST(Metadata, LinksToMissingTablesAreRefused)
{
    std::vector<uint8_t> bytes;
    EXPECT_THROW(Unit({{1, "A", 7, 0}}, bytes), unicore::exception);
    EXPECT_THROW(Unit({{1, "A", 0, 7}}, bytes), unicore::exception);
    EXPECT_THROW(Unit({{0, "zero id", 0, 0}}, bytes), unicore::exception);
}

// The JSON description of mkdatafile.
#include "database/dictionary.h"
#include "database/index.h"
#include "database/table_directory.h"
#include "database/tarn_data_file.h"
#include "fixtures/datafile_description.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace TarnData;

namespace {

// Builds a data file from a JSON text through file_from_description and checks that the readers
// give back what the text says, then that faulty texts are refused with a fitting message. The
// first test writes the built bytes to a temporary file, opens it with CRC checking and goes
// through header, options, raw parts, a table and an index. The two structs are the types handed
// to get_table; table_name holds the JSON name that each one stands for.
struct tbl_city_test : srv_dictionary_impl {
    tbl_city_test(const part_directory& own, table_directory&) : srv_dictionary_impl(own) {}
    static const std::string& table_name()
    {
        static const std::string n = "city";
        return n;
    }
};

struct idx_map_to_city_test : srv_idx_impl {
    using srv_idx_impl::srv_idx_impl;
    static const std::string& table_name()
    {
        static const std::string n = "map_to_city";
        return n;
    }
};

} // namespace

TEST(Description, TablesIndexesHeaderAndOptions)
{
    // Each column leads with an empty or zero value at record 0, so records 1 and 2 hold the
    // cities.
    const std::string json = R"({
      "header": {"name": "Город", "bd": 45000, "mpd": 45001, "ed": 45100, "arch": 4, "cset": [5]},
      "options": {"dcw": "2D", "rotr": "l", "msref": {"text": "UTM", "scale_x": 2, "scale_y": -3, "offset_x": 4, "offset_y": 5}},
      "tables": {"city": {"first_record": 0, "restart_every": 2, "pk_index": true, "columns": {
          "name": {"type": "wide", "values": ["", "Омск", "Томск"]},
          "uid_pk": {"type": "u32", "values": [0, 11, 12]},
          "uid_gtk": {"type": "u32", "grouped": true, "values": [0, 7, 7]},
          "blob": {"type": "bytes", "values": ["", "0aff", "00"]}}}},
      "indexes": {"map_to_city": {"groups": [[3, [1]], [9, [1, 2]]]}},
      "map3d": {"map3d_map": "M", "_GRAPHLIB_NG": "G"},
      "aligned": "DICT"
    })";
    test::temp_file f(fixtures::datafile::file_from_description(json));
    tarn_data_file d(f.path(), crc_check::verify);
    EXPECT_EQ(d.header().name, u"Город");
    EXPECT_EQ(d.header().mpd, 45001.0);
    EXPECT_EQ(d.header().arch, 4);
    d.ensure_data_opened(nullptr);
    EXPECT_EQ(d.opt_part().texts.at("dcw"), "2D");
    // The text "l" is read as 0; one such as "x" would leave the default 1, so this shows that the
    // option arrived.
    EXPECT_EQ(d.opt_part().rotr, 0u);
    EXPECT_EQ(d.opt_part().msref.scale_y, -3);
    EXPECT_EQ(d.aligned_data().length(), 4u);
    EXPECT_EQ(d.graphlib_ng_part().length(), 1u);
    table_directory& td = d.data_part();
    auto* city = td.get_table<tbl_city_test>();
    ASSERT_TRUE(city);
    EXPECT_EQ(city->create_query()->name(2), u"Томск");
    auto* ix = td.get_table<idx_map_to_city_test>();
    ASSERT_TRUE(ix);
    EXPECT_EQ(*index_cursor::lookup_all(*ix, 9), (std::vector<std::uint32_t>{1, 2}));
    // No index of this name is listed under "indexes"; it comes from pk_index being true on the
    // city table.
    ASSERT_TRUE(td.parts().find("pk_to_city"));
    EXPECT_TRUE(d.is_complete(true));
}

TEST(Description, Errors)
{
    using fixtures::datafile::file_from_description;
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(test::error_of([] { file_from_description("{"); }).rfind("description:", 0), 0u);
    EXPECT_EQ(test::error_of([] {
                  file_from_description(R"({"tables": {"t": {"columns": {"c": {"type": "u32", "values": [-1]}}}}})");
              }),
              "t.c: expected an unsigned 32-bit number");
    EXPECT_EQ(test::error_of([] {
                  file_from_description(R"({"tables": {"t": {"columns": {"c": {"type": "x", "values": []}}}}})");
              }),
              "t.c: unknown column type \"x\"");
    EXPECT_EQ(test::error_of([] {
                  file_from_description(
                      R"({"tables": {"t": {"columns": {"c": {"type": "u32", "value_dir": true, "values": [2, 1]}}}}})");
              }),
              "t.c: a column with a value directory needs non-decreasing values");
    // Keys 2 and 2 are equal, so a repeated key already breaks the order.
    EXPECT_EQ(test::error_of([] { file_from_description(R"({"indexes": {"i": {"groups": [[2, []], [2, []]]}}})"); }),
              "i: index keys must ascend");
}

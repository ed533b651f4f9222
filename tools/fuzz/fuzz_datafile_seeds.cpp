// Writes seed files for the data-file fuzzer into the folder given.
#include "fixtures/datafile_sample.h"
#include "fixtures/datafile_writer.h"

#include <cstdio>
#include <string>

namespace w = fixtures::datafile;

// Builds six data files in memory and passes each to put, which numbers them in call order from
// seed0.nvdat to seed5.nvdat. Four are sample files of different shapes; the last two share one
// hand-built table directory, wrapped first by simple_file and then in a container filled in field
// by field.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int n = 0;
    auto put = [&](const w::bytes& b) {
        if (!w::write_file(dir + "/seed" + std::to_string(n++) + ".nvdat", b))
            std::fprintf(stderr, "cannot write seed %d\n", n);
    };
    put(w::sample_file(3, 1, 1));
    put(w::sample_file(12, 2, 2));
    put(w::sample_file(40, 3, 5));
    put(w::sample_file(8, 4, 3));
    // Small files of single kinds.
    w::part_dir t;
    t.add("name", w::column_wide({u"", u"a", u"Жb"}, false)).add("alias", w::column_wide({u"x", u"x", u"y"}, true));
    w::column_options vo;
    vo.value_dir = true;
    vo.restart_every = 2;
    // Both columns take the same sorted values, with repeats and a gap at 2, and the same options,
    // so they differ only in the flag.
    t.add("street", w::column_u32({0, 1, 1, 3, 3, 3}, false, vo)).add("g", w::column_u32({0, 1, 1, 3, 3, 3}, true, vo));
    t.add("b", w::column_bytes({"", "ab", "c"}));
    w::part_dir data;
    // Key 5 has an empty list, between keys with two entries and one.
    data.add("t", t.build()).add("ix", w::index_part({{3, {7, 9}}, {5, {}}, {8, {2}}}, 1));
    w::part_dir top;
    top.add("data", data.build());
    put(w::simple_file(top));
    w::container c;
    c.header_payload = w::header_payload(w::header_values());
    c.directory_payload = top.build();
    c.third = w::bytes("third");
    c.aligned = w::bytes(9, 'a');
    put(w::build_container(c));
    return 0;
}

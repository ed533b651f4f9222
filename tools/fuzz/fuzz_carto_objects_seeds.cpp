// Writes the seed corpus of the map-object fuzzer: the demo city with only
// the tables and indexes that map objects read, with few organisations, and
// a copy without the city table and a copy without any index.
#include "seed_file.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_tables.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

namespace fc = fixtures::city;


} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    fc::generator_options options;
    options.organisations = 2;
    options.branches = 4;
    fc::city_data c = fc::generate(fc::read_description(fc::demo_description_path()), options);
    c.omit = {"org", "fil", "fil_contact", "fil_phone", "phone_format", "fil_payment", "payment_type", "fil_rub",
              "org_rub", "wrk_time", "rub3_advertisement", "ad_warnings", "org_adprop", "chm_store", "ad_discounts",
              "tr_segment"};
    bool ok = fuzzseeds::WriteSeed(folder, "map_tables.nvdat", fc::city_file(c));
    fc::city_data noCity = c;
    noCity.omit.insert("city");
    ok = fuzzseeds::WriteSeed(folder, "no_city.nvdat", fc::city_file(noCity)) && ok;
    fc::city_data noIndex = c;
    noIndex.indexes.clear();
    ok = fuzzseeds::WriteSeed(folder, "no_index.nvdat", fc::city_file(noIndex)) && ok;
    return ok ? 0 : 1;
}

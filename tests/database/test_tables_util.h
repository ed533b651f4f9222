#pragma once
// Opening city files made by the directory table writer in the tests of the
// directory tables.
#include "database/table_directory.h"
#include "database/tarn_data_file.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_tables.h"
#include "testkit/table_rows.h"
#include "testkit/temp_files.h"

#include <memory>
#include <string>

namespace tables_test {

using testkit::Branch;
using testkit::Org;
using testkit::Rubric;
using testkit::Street;
using testkit::WithUid;

class opened_city {
public:
    explicit opened_city(const std::string& content)
    {
        const QString path = dir_.Write(QStringLiteral("city.nvdat"), content);
        file_ = std::make_unique<TarnData::tarn_data_file>(path.toStdU16String(), TarnData::crc_check::verify);
    }
    explicit opened_city(const fixtures::city::city_data& c) : opened_city(fixtures::city::city_file(c)) {}

    TarnData::table_directory& tables() { return file_->data_part(); }
    TarnData::tarn_data_file& file() { return *file_; }

    template <class T>
    T* get() { return tables().template get_table<T>(); }

private:
    testkit::TempFolder dir_;
    std::unique_ptr<TarnData::tarn_data_file> file_;
};

// Owns the object a creator stores in an out-pointer.
template <class Q, class F>
std::unique_ptr<Q> made(F create)
{
    Q* q = nullptr;
    create(&q);
    return std::unique_ptr<Q>(q);
}

// The small demo city, generated once per test run.
struct generated {
    fixtures::city::city_data data;
    std::unique_ptr<opened_city> city;
};

inline generated& small_city()
{
    static generated g = [] {
        using namespace fixtures::city;
        generated r;
        const description d = read_description(demo_description_path());
        r.data = generate(d, generator_options::small());
        r.city = std::make_unique<opened_city>(generate_file(d, generator_options::small()));
        return r;
    }();
    return g;
}

} // namespace tables_test

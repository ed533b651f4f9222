// Prints the structural search results (table, row, element, scores, in
// order) of a fixed set of phrases on a generated city (the large demo city
// unless --size names another, as mkcity does), one line per phrase. Two
// builds of the search answer the same phrases with the same lines; diff the
// outputs to check that a change kept every result.
//
//   phrase_results [--size xlarge] > before.txt   (old build)
//   phrase_results [--size xlarge] > after.txt    (new build); diff them
//
// An optional number limits the number of phrases. With --repeat N and
// --phrase TEXT (either may be given several times for the phrases) the
// named phrases are searched N times each and nothing is printed: a run to
// profile, which prints each phrase's median and 99th percentile time.
// With --reference the lines are those of the plain enumeration of every
// choice (testkit/phrase_reference.h) instead: slow, and what the search's
// lines must equal.
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_search.h"
#include "searchindex/dictionary_unit.h"
#include "searchindex/structural.h"
#include "testkit/phrase_reference.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace UniSearch;

namespace {

std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

double ThreadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace fixtures::city;
    size_t limit = 0;
    size_t repeat = 0;
    bool reference = false;
    std::vector<std::u16string> named;
    generator_options options = generator_options::large();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            const auto size = generator_options::named(argv[++i]);
            if (!size) {
                std::fprintf(stderr, "unknown size %s\n", argv[i]);
                return 2;
            }
            options = *size;
        } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = std::strtoul(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--reference")) {
            reference = true;
        } else if (!std::strcmp(argv[i], "--phrase") && i + 1 < argc) {
            named.push_back(QString::fromUtf8(argv[++i]).toStdU16String());
        } else {
            limit = std::strtoul(argv[i], nullptr, 10);
        }
    }
    QTemporaryDir dir;
    const description d = read_description(demo_description_path());
    const city_data c = generate(d, options);
    const auto dictionary = dictionary_image(c);
    const QString city = dir.filePath(QStringLiteral("city.nvdat"));
    const auto path = dictionary_path_for(city.toStdString());
    if (!path || !fixtures::datafile::write_file(*path, bytes(dictionary.begin(), dictionary.end()))) {
        std::fprintf(stderr, "cannot write the dictionary\n");
        return 1;
    }
    QFile file(QString::fromStdString(*path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open the dictionary\n");
        return 1;
    }
    const uint8_t* image = file.map(0, file.size());
    if (!image) {
        std::fprintf(stderr, "cannot map the dictionary\n");
        return 1;
    }
    const double opening = ThreadMicros();
    const auto unit = Dictionary::CreateDictionaryUnit(image, size_t(file.size()));
    const double opened = ThreadMicros() - opening;
    // Set up as the search module and the benchmark do.
    const auto search = fixtures::city::make_city_search(unit);
    const auto& main = search.main;
    const auto& tables = search.tables;
    auto params = boost::make_shared<Structural::SearchParams>();
    params->optionalWords = {u"ул", u"д"};
    const auto worker = main->CreateWorker(params, tables);
    // A second worker keeping every record's best result (no limit).
    auto unlimited = boost::make_shared<Structural::SearchParams>(*params);
    unlimited->maxResults = 0;
    const auto all = main->CreateWorker(unlimited, tables);

    if (repeat) {
        // Each search timed in thread CPU time; per phrase the results, the
        // median and the 99th percentile in microseconds.
        std::vector<std::vector<double>> times(named.size());
        std::vector<size_t> found(named.size());
        for (size_t n = 0; n < repeat; ++n)
            for (size_t k = 0; k < named.size(); ++k) {
                const double t0 = ThreadMicros();
                found[k] = worker->Search(named[k], nullptr).size();
                times[k].push_back(ThreadMicros() - t0);
            }
        for (size_t k = 0; k < named.size(); ++k) {
            std::vector<double>& t = times[k];
            std::sort(t.begin(), t.end());
            std::printf("%s\t%zu results\tp50 %.1f us\tp99 %.1f us\n", Utf8(named[k]).c_str(), found[k],
                        t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 99 / 100)]);
        }
        return 0;
    }
    auto phrases = sample_phrases(c, 400, 20261214);
    if (limit && limit < phrases.size())
        phrases.resize(limit);
    testkit::PhraseReference setup;
    setup.tables = tables;
    for (const Dictionary::Table* t : tables)
        if (t->GetName() == "inf:address_elem")
            setup.mustBeParent.insert(t);
    for (const auto& phrase : phrases) {
        for (const auto* w : {&worker, &all}) {
            setup.params = w == &worker ? *params : *unlimited;
            const auto results =
                reference ? testkit::ReferencePhraseSearch(unit, setup, phrase) : (*w)->Search(phrase, nullptr);
            std::printf("%s%s\t%zu", w == &worker ? "" : "*", Utf8(phrase).c_str(), results.size());
            for (const auto& r : results) {
                std::printf("\t%s:%u", r.table ? r.table->GetName().c_str() : "-", r.row);
                if (r.elementTable)
                    std::printf("/%s:%u", r.elementTable->GetName().c_str(), r.elementRow);
                std::printf("=%u,%u,%u", r.relevance.current.weight, r.relevance.base.first,
                            r.relevance.base.weight);
            }
            std::printf("\n");
        }
    }
    // What opening took and what the opened dictionary keeps after the
    // phrases, beside the dump.
    if (const auto* u = dynamic_cast<const Dictionary::Binary::Impl::DictionaryUnit*>(unit.get())) {
        const auto& kept = u->Searcher().Kept();
        std::fprintf(stderr, "opened in %.0f us; keeps %zu word results, %zu of %zu bytes\n", opened, kept.Count(),
                     kept.Bytes(), kept.Budget());
    }
    return 0;
}

// libFuzzer target: a dictionary unit built on arbitrary bytes, then word
// searches over it with every matcher and a walk of every result cursor
// (with what each cursor says it still holds), twice (the unit keeps every
// result with a posting, so the second round reads kept results), then
// phrase searches over every table with a short result list, so that walks
// end early. Each phrase's results must equal those of the plain enumeration
// of every choice (testkit/phrase_reference.h), or the input is a finding.
// Refusals ("unrecognized dictionary format", "unknown normalizer",
// "Index is out of range") are expected; anything else is a fault.
#include "searchindex/dictionary.h"
#include "searchindex/dictionary_unit.h"
#include "searchindex/structural.h"
#include "searchindex/word_results.h"
#include "testkit/phrase_reference.h"
#include "unicore/exception.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

using namespace UniSearch::Dictionary;

namespace {

namespace Structural = UniSearch::Structural;

bool Same(const Structural::SearchResults& a, const Structural::SearchResults& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto& x = a[i];
        const auto& y = b[i];
        if (x.table != y.table || x.row != y.row || x.elementTable != y.elementTable ||
            x.elementRow != y.elementRow || !(x.relevance.current == y.relevance.current) ||
            !(x.relevance.base == y.relevance.base))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The unit reads words in place: give it a 4-byte aligned copy.
    std::vector<uint32_t> aligned((size + 3) / 4);
    if (size)
        std::memcpy(aligned.data(), data, size);
    try {
        auto unit = CreateDictionaryUnit(aligned.data(), size);
        dynamic_cast<const Binary::Impl::DictionaryUnit&>(*unit).Searcher().Kept().SetLimits(1u << 20, 1);
        // The last bytes choose an extra query.
        std::u16string extra;
        for (size_t i = size > 8 ? size - 8 : 0; i < size; ++i)
            extra += static_cast<char16_t>(data[i] < 0x80 ? data[i] : 0x400 + (data[i] & 0x3F));
        for (int round = 0; round < 2; ++round)
            for (const std::u16string& q : {std::u16string(u"лес"), std::u16string(u"l"), std::u16string(u"12"),
                                            std::u16string(u"abcdefgh"), std::u16string(), extra}) {
                for (uint8_t strict : {0, 1}) {
                    WordSearchOptions options{1, 64, strict};
                    boost::shared_ptr<WordSearchResults> slot;
                    auto results = unit->Search(slot, q, options, unit->GetTables());
                    auto keys = results->Keys().GetIterator();
                    for (const Table* const* t = keys->Current(); t; t = keys->Next()) {
                        auto cursor = results->Get(*t)->GetMatches(strict != 0);
                        const auto* dictionaryCursor =
                            dynamic_cast<const UniSearch::Dictionary::Binary::Impl::DictionaryCursor*>(cursor.get());
                        int steps = 0;
                        for (const Match* m = cursor->Current(); m && steps < 1000; m = cursor->Next(), ++steps) {
                            if (dictionaryCursor)
                                dictionaryCursor->Remaining();
                            unit->TranslateRecord(m->rangeBegin);
                            cursor->NextOccurrence();
                            cursor->SkipTo(Druid{0, m->rangeBegin.record + 2});
                        }
                    }
                }
            }
        auto main = UniSearch::Structural::CreateMainSearch();
        main->AddDictionary(unit);
        auto params = boost::make_shared<UniSearch::Structural::SearchParams>();
        params->minRecordCount = 0;
        params->maxResults = 2;
        auto worker = main->CreateWorker(params, unit->GetTables());
        testkit::PhraseReference reference;
        reference.params = *params;
        reference.tables = unit->GetTables();
        for (const std::u16string& q : {std::u16string(u"лес 12"), std::u16string(u"l l"), extra}) {
            const auto results = worker->Search(q, nullptr);
            if (!Same(results, testkit::ReferencePhraseSearch(unit, reference, q)))
                __builtin_trap(); // the search missed a better choice or kept another
        }
    } catch (const unicore::exception&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}

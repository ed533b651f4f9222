/*
 * Opens a dictionary image and answers word searches and record lookups from it. The constructor
 * builds the metadata first, then the translator and the searcher, which are handed raw pointers
 * to what was built before them. Searches go through the table adjuster to the searcher, record
 * lookups straight to the translator.
 */
#include "searchindex/dictionary_unit.h"

#include <boost/make_shared.hpp>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

// A null image counts as zero bytes long, whatever length was passed with it.
DictionaryUnit::DictionaryUnit(const void* image, size_t length) : image_(image, image ? length : 0)
{
    // The root: six block offsets after a reserved word.
    image_.require(0, 28);
    metadata_ = boost::make_shared<Metadata>(image_, image_.block(RootMetadata));
    translator_ = boost::make_shared<RecordTranslator>(image_, image_.block(RootRecordMap), metadata_.get());
    searcher_ = boost::make_shared<DictionarySearcher>(image_, metadata_.get(), translator_.get());
    adjuster_ = boost::make_shared<TableSetAdjuster>(metadata_->GetTables());
}

DictionaryUnit::~DictionaryUnit()
{
    // Reverse order of construction: the searcher holds raw pointers to the translator and the
    // metadata, so it goes before them.
    adjuster_.reset();
    searcher_.reset();
    translator_.reset();
    metadata_.reset();
}

boost::shared_ptr<WordSearchResults> DictionaryUnit::Search(boost::shared_ptr<WordSearchResults>& result,
                                                            const std::u16string& text,
                                                            const WordSearchOptions& options,
                                                            const TableSet& tables) const
{
    // Tables that hold their aliases already are searched as they are,
    // without a copy.
    if (adjuster_->Adds(tables))
        result = searcher_->Search(text, options, adjuster_->Adjust(tables));
    else
        result = searcher_->Search(text, options, tables);
    // The caller's pointer and the return value share one result; if the search throws, the
    // caller's pointer keeps its old value.
    return result;
}

TranslatedRecord DictionaryUnit::TranslateRecord(const Druid& record) const
{
    const auto t = translator_->Translate(record);
    return TranslatedRecord{t.first, t.first, t.second};
}

} // namespace Impl
} // namespace Binary

boost::shared_ptr<WordSearcher> CreateDictionaryUnit(const void* image, size_t length)
{
    return boost::make_shared<Binary::Impl::DictionaryUnit>(image, length);
}

} // namespace Dictionary
} // namespace UniSearch

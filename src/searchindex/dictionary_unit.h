/*
 * Ties one dictionary image to the parts that read it, behind the WordSearcher interface. The unit
 * owns the image view and every part, and the parts refer to each other by raw pointer, so they
 * live and die together with it.
 */
#pragma once
// The dictionary unit: one search dictionary image with its tables, word
// search and record translation.
#include "searchindex/dictionary.h"
#include "searchindex/dictionary_searcher.h"
#include "searchindex/metadata.h"

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

class DictionaryUnit : public WordSearcher {
public:
    DictionaryUnit(const void* image, size_t length);
    ~DictionaryUnit() override;

    // The reference comes from the metadata, so it must not be used after the unit is gone.
    const TableSet& GetTables() const override { return metadata_->GetTables(); }
    boost::shared_ptr<WordSearchResults> Search(boost::shared_ptr<WordSearchResults>& result,
                                                const std::u16string& text, const WordSearchOptions& options,
                                                const TableSet& tables) const override;
    TranslatedRecord TranslateRecord(const Druid& record) const override;

    const DictionarySearcher& Searcher() const { return *searcher_; }
    const RecordTranslator& Translator() const { return *translator_; }
    const TableSetAdjuster& Adjuster() const { return *adjuster_; }

private:
    // Declared first because the other members are built from it in the constructor.
    Image image_;
    boost::shared_ptr<Metadata> metadata_;
    boost::shared_ptr<RecordTranslator> translator_;
    boost::shared_ptr<DictionarySearcher> searcher_;
    boost::shared_ptr<TableSetAdjuster> adjuster_;
};

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch

#pragma once
// The search data of the current city: the city's search dictionary (a
// ".nvdic" file beside the city file, else the city file's aligned data
// block), the structural searcher over it and the worker that answers
// searches. Built once per city by the first search, under a lock, and
// dropped when the city file is about to close; a running search keeps the
// data it started with.
#include "System/ComponentBase.h"
#include "searchindex/structural.h"

#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <boost/shared_ptr.hpp>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Search {

class SearchEngine : public System::NVComponentBase {
    Q_OBJECT
    Q_PROPERTY(int searchBulkSize READ GetSearchBulkSize WRITE SetSearchBulkSize)
    Q_PROPERTY(int searchBulkLength READ GetSearchBulkLength WRITE SetSearchBulkLength)
    Q_PROPERTY(int searchResultLimit READ GetSearchResultLimit WRITE SetSearchResultLimit)
public:
    struct SearchData {
        // The dictionary file; a mapping of it lives as long as the file.
        QFile file;
        // The heap copy of the dictionary when it cannot be mapped; owned
        // here so that it lives as long as any search over it.
        std::unique_ptr<uint8_t[]> buffer;
        boost::shared_ptr<UniSearch::Dictionary::WordSearcher> dictionary;
        boost::shared_ptr<UniSearch::Structural::IMainSearch> mainSearch;
        boost::shared_ptr<UniSearch::Structural::ISearchWorker> worker;
        // The organisation table: an organisation hit through one of its
        // addresses names the address table with the organisation's row.
        const UniSearch::Dictionary::Table* orgTable = nullptr;
        const UniSearch::Dictionary::Table* addressTable = nullptr;
    };
    typedef boost::shared_ptr<SearchData> SearchDataPtr;

    SearchEngine();
    ~SearchEngine() override;

    void Initialize() override;
    void Activate() override;

    // The search data of the current city, built on first use. Never null:
    // a city without a dictionary, or a failed build, gives data without a
    // worker (no hits).
    SearchDataPtr OpenDictionary();
    // The raw hits of the text, in the worker's order; empty without data.
    // Exceptions of the search are logged and give no hits. The hits name
    // tables of the search data they were found in: whoever keeps them past
    // a city switch keeps that data too (given back through `used`).
    UniSearch::Structural::SearchResults Search(const QString& text,
                                                UniSearch::Structural::ISearchProgress* progress,
                                                SearchDataPtr* used = nullptr);
    // The dictionary table named after the class id's type name, or null.
    static const UniSearch::Dictionary::Table* FindDictionaryTable(const SearchData& data, int classId);
    // The tables that never give hits of their own.
    static bool IsExcludedTable(const std::string& name);
    // Reads exactly `length` bytes at `offset` into out; false on a short read.
    static bool ReadBlock(QIODevice& device, qint64 offset, qint64 length, uint8_t* out);
    // Whether the dictionary may be memory-mapped (else it is copied to the
    // heap); on by default.
    static void SetMappingAllowed(bool allowed);

    // The optional words of the installed translation ("$OptionalWordsList$"
    // split at ";", empty parts skipped).
    static QStringList OptionalWords();

    int GetSearchBulkSize() const { return searchBulkSize; }
    void SetSearchBulkSize(int v) { searchBulkSize = v; }
    int GetSearchBulkLength() const { return searchBulkLength; }
    void SetSearchBulkLength(int v) { searchBulkLength = v; }
    int GetSearchResultLimit() const { return searchResultLimit; }
    void SetSearchResultLimit(int v) { searchResultLimit = v; }

public Q_SLOTS:
    void OnDataFileAboutToClose();

private:
    // Fills data; false (with the reason) when the dictionary is there but
    // cannot be opened. A city without a dictionary is no failure; noCity is
    // set when no city is open at all.
    bool Build(SearchData& data, QString& error, bool& noCity);

    std::mutex mutex_;
    SearchDataPtr searchData;
    int searchBulkSize = int(UniSearch::Structural::DefaultSearchBulkSize);
    // Starts at the search index's own default, so that it is always defined.
    int searchBulkLength = int(UniSearch::Structural::DefaultSearchBulkLength);
    int searchResultLimit = int(UniSearch::Structural::DefaultSearchResultLimit);
};

} // namespace Search

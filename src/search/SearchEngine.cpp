/*
 * Opens the search dictionary of the current city and answers text searches over it. The first
 * search builds the data under a lock; later ones share it until the city file is about to close,
 * when the engine drops its reference. Searches run outside the lock on their own shared pointer,
 * so data in use outlives the switch to another city. A missing or unreadable dictionary leaves
 * the data without a worker, and searches then return no hits.
 */
#include "search/SearchEngine.h"

#include "System/ActiveObject.h"
#include "System/Logger.h"
#include "core/IDataFile.h"
#include "core/Theme.h"
#include "database/tarn_data_file.h"
#include "unicore/collation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <boost/make_shared.hpp>

#include <atomic>
#include <exception>
#include <new>

namespace Search {

namespace {
const char* const kEngineContext = "Search::SearchEngine";
std::atomic<bool> g_mappingAllowed{true};
} // namespace

// Takes effect at the next Build; data that is already open keeps its mapping or its heap copy.
void SearchEngine::SetMappingAllowed(bool allowed)
{
    g_mappingAllowed.store(allowed);
}

bool SearchEngine::ReadBlock(QIODevice& device, qint64 offset, qint64 length, uint8_t* out)
{
    if (offset < 0 || length < 0 || !device.seek(offset))
        return false;
    qint64 done = 0;
    // A device may return less than was asked for, so reading goes on until the block is full. For
    // a length of 10, reads of 6 and 4 succeed, while 6 followed by 0 (end) or -1 (error) gives
    // false with out partly filled.
    while (done < length) {
        const qint64 n = device.read(reinterpret_cast<char*>(out) + done, length - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done == length;
}

SearchEngine::SearchEngine() : System::NVComponentBase("SearchEngine")
{
    setObjectName(QStringLiteral("SearchEngine"));
}

SearchEngine::~SearchEngine() = default;

void SearchEngine::Initialize()
{
    RegisterComponent();
    RegisterInterface<SearchEngine>(this);
}

void SearchEngine::Activate()
{
    ConnectToInterface<Core::IDataFile>(std::set<std::string>(), SIGNAL(SignalDataFileAboutToClose()), this,
                                        SLOT(OnDataFileAboutToClose()));
    Core::Theme::GetValueFor(this, nullptr, false);
}

void SearchEngine::OnDataFileAboutToClose()
{
    // Declared outside the locked block so that, if this is the last reference, the data is
    // destroyed after the mutex is released. SearchData's members go in reverse order, so its own
    // references to the worker and the dictionary are dropped before the buffer and the file under
    // them.
    SearchDataPtr old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old.swap(searchData);
    }
    // The data itself goes with its last holder (possibly a running search).
}

bool SearchEngine::IsExcludedTable(const std::string& name)
{
    return name == "inf:fil" || name == "inf:rub2";
}

QStringList SearchEngine::OptionalWords()
{
    const QString list = QCoreApplication::translate("QObject", "$OptionalWordsList$", "OptionalWordsList");
    // "a;;b" gives "a" and "b".
    return list.split(QLatin1Char(';'), Qt::SkipEmptyParts, Qt::CaseSensitive);
}

// Matches by exact name. The table returned belongs to data.dictionary, so the caller must hold
// the search data for as long as it uses the pointer.
const UniSearch::Dictionary::Table* SearchEngine::FindDictionaryTable(const SearchData& data, int classId)
{
    if (!data.dictionary)
        return nullptr;
    const std::string name = System::ClassRegistry::GetClassName(classId);
    if (name.empty())
        return nullptr;
    for (const UniSearch::Dictionary::Table* table : data.dictionary->GetTables())
        if (table && table->GetName() == name)
            return table;
    return nullptr;
}

// Runs with the engine's mutex held by OpenDictionary. The steps depend on each other: find the
// bytes, map or copy them, open the dictionary, hand it to the searcher, and create the worker
// last. A true result does not promise a worker: no city and a city without a dictionary also
// return true.
bool SearchEngine::Build(SearchData& data, QString& error, bool& noCity)
{
    auto dataFile = Resolve<Core::IDataFile>();
    if (!dataFile) {
        noCity = true;
        return true;
    }
    QString path = dataFile->GetFilePath();
    boost::shared_ptr<TarnData::tarn_data_file> file = dataFile->GetDataFile();
    if (path.isEmpty() || !file) {
        noCity = true; // nothing to search, and nothing to keep
        return true;
    }
    qint64 offset = 0, length = 0;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    bool own = false;
    if (dot >= 0) {
        const QString candidate = path.left(dot) + QStringLiteral(".nvdic");
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            // Stands for "the whole file"; the real size is filled in once the file is open.
            length = -1;
            own = true;
        }
    }
    if (!own) {
        try {
            const auto block = file->aligned_data();
            offset = block.offset();
            length = block.length();
        } catch (const std::exception&) {
            // A city file without an aligned data block has no dictionary.
            offset = 0;
            length = 0;
        }
    }
    // Length 0 means the city has no dictionary, which is not an error. An empty .nvdic file does
    // not end here: its length is still -1, becomes 0 after opening, and is reported by the range
    // check below.
    if (length == 0 || !QFileInfo(path).isFile())
        return true;

    data.file.setFileName(path);
    if (!data.file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    const qint64 size = data.file.size();
    if (length < 0)
        length = size;
    // Compares with size - offset rather than adding offset and length, which could overflow. The
    // test of offset against size comes first, so the difference is not negative. With size 1000,
    // offset 900 and length 200, 200 exceeds 100 and the block is refused.
    if (offset < 0 || length <= 0 || offset > size || length > size - offset) {
        error = QStringLiteral("dictionary block %1+%2 lies outside %3").arg(offset).arg(length).arg(path);
        return false;
    }
    // A mapping belongs to the QFile and ends with it, which is why the file is a member of the
    // data. A failed mapping is no error and falls through to the heap copy.
    const uchar* bytes = g_mappingAllowed.load() ? data.file.map(offset, length) : nullptr;
    if (!bytes) {
        // The nothrow form gives null for a dictionary too large for the heap, so the failure is
        // reported with its size.
        data.buffer.reset(new (std::nothrow) uint8_t[size_t(length)]);
        if (!data.buffer) {
            error = QStringLiteral("no memory for a dictionary of %1 bytes").arg(length);
            return false;
        }
        const bool complete = ReadBlock(data.file, offset, length, data.buffer.get());
        // The copy no longer needs the file, whether or not the read was complete.
        data.file.close();
        if (!complete) {
            error = QStringLiteral("short read of the dictionary %1 (%2 bytes)").arg(path).arg(length);
            data.buffer.reset();
            return false;
        }
        bytes = data.buffer.get();
    }

    data.dictionary = UniSearch::Dictionary::CreateDictionaryUnit(bytes, size_t(length));
    if (!data.dictionary) {
        error = QStringLiteral("cannot read the dictionary %1").arg(path);
        return false;
    }
    data.mainSearch = UniSearch::Structural::CreateMainSearch();
    if (!data.mainSearch) {
        error = QStringLiteral("cannot create the searcher");
        return false;
    }
    data.mainSearch->AddDictionary(data.dictionary);
    UniSearch::Dictionary::TableSet tables;
    for (const UniSearch::Dictionary::Table* table : data.dictionary->GetTables()) {
        if (!table)
            continue;
        // An excluded table stays in the dictionary but is not among the tables given to the
        // worker.
        if (!IsExcludedTable(table->GetName()))
            tables.insert(table);
        if (table->GetName() == "inf:org")
            data.orgTable = table;
        else if (table->GetName() == "inf:address_elem")
            data.addressTable = table;
    }
    const int addressClass = System::ClassRegistry::GetClassId("inf:address_elem", true);
    if (const UniSearch::Dictionary::Table* address = FindDictionaryTable(data, addressClass))
        data.mainSearch->SetTableFlags(address, UniSearch::Structural::TableFlags(UniSearch::Structural::MustBeParent));

    // The limits are copied here, so a setter called later changes only the next build.
    auto params = boost::make_shared<UniSearch::Structural::SearchParams>();
    params->minRecordCount = uint32_t(GetSearchBulkSize());
    params->maxWordValue = uint32_t(GetSearchBulkLength());
    params->maxResults = uint32_t(GetSearchResultLimit());
    for (const QString& word : OptionalWords())
        params->optionalWords.insert(unicore::FoldText(word.toStdU16String()));
    data.worker = data.mainSearch->CreateWorker(params, tables);
    if (!data.worker) {
        error = QStringLiteral("cannot create the search worker");
        return false;
    }
    return true;
}

// The lock is held for the whole build, so a second search arriving meanwhile waits and gets the
// same data instead of opening the dictionary twice.
SearchEngine::SearchDataPtr SearchEngine::OpenDictionary()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (searchData)
        return searchData;
    auto data = boost::make_shared<SearchData>();
    QString error;
    bool ok = false, noCity = false;
    try {
        ok = Build(*data, error, noCity);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (!ok) {
        NVLOG(System::LogError, kEngineContext, QStringLiteral("search dictionary not opened: %1").arg(error));
        // Search takes a missing worker as "no hits", so a failed build must not leave one behind.
        data->worker.reset();
    }
    // Kept until the city file is about to close, also after a failure: the
    // next city tries again. Without a city nothing is kept, so that the
    // first city opened is searched.
    if (!noCity)
        searchData = data;
    return data;
}

UniSearch::Structural::SearchResults SearchEngine::Search(const QString& text,
                                                          UniSearch::Structural::ISearchProgress* progress,
                                                          SearchDataPtr* used)
{
    SearchDataPtr data = OpenDictionary();
    // Handed over before the worker is checked, so the caller gets the data even when there are no
    // hits.
    if (used)
        *used = data;
    if (!data || !data->worker)
        return UniSearch::Structural::SearchResults();
    try {
        // The lock is not held here; the local pointer keeps the tables named by the hits alive
        // until the return. Only hits with the address table in both places are rewritten:
        // (address, address) becomes (organisation, address), and other pairs stay as they are.
        UniSearch::Structural::SearchResults hits = data->worker->Search(text.toStdU16String(), progress);
        // An organisation found through one of its addresses: the row is the
        // organisation's, the element the address.
        if (data->orgTable && data->addressTable)
            for (auto& hit : hits)
                if (hit.table == data->addressTable && hit.elementTable == data->addressTable)
                    hit.table = data->orgTable;
        return hits;
    } catch (const std::exception& e) {
        NVLOG(System::LogError, kEngineContext, QStringLiteral("search failed: %1").arg(QString::fromUtf8(e.what())));
    }
    return UniSearch::Structural::SearchResults();
}

} // namespace Search

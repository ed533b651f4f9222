/*
 * Writes a city's bytes into a fresh temporary folder, opens them as a data file and hands that
 * file out with one query cache per calling thread. Open runs Close first, so listeners hear of
 * the old city's closing before the change. The signals go out with the mutex released, so a slot
 * may call the getters.
 */
#include "testkit/fake_data_file.h"

#include "database/tarn_data_file.h"
#include "testkit/temp_files.h"

#include <QThread>

namespace testkit {

FakeDataFile::FakeDataFile(const QString& name) : System::NVComponentBase("datafile"), cityName(name) {}

FakeDataFile::~FakeDataFile() = default;

void FakeDataFile::Initialize()
{
    RegisterComponent();
    RegisterInterface<Core::IDataFile>(this);
}

void FakeDataFile::Open(const std::string& city, const std::optional<std::string>& dictionary, const QString& name)
{
    Close();
    folder_.reset(new TempFolder());
    const QString path = folder_->Write(name, city);
    if (dictionary) {
        // "city.nvdat" gives "city.nvdic"; a name without a dot just gets the suffix.
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        folder_->Write((dot < 0 ? name : name.left(dot)) + QStringLiteral(".nvdic"), *dictionary);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path_ = folder_->Path(name);
        file_.reset(new TarnData::tarn_data_file(path_.toStdU16String(), TarnData::crc_check::skip));
    }
    Q_EMIT SignalDataFileChanged();
}

void FakeDataFile::Close()
{
    // GetDataFile takes the mutex itself, so this check must come before the lock.
    if (GetDataFile())
        Q_EMIT SignalDataFileAboutToClose();
    std::lock_guard<std::mutex> lock(mutex_);
    caches_.clear();
    file_.reset();
    path_.clear();
}

QString FakeDataFile::Folder() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_ ? folder_->Path() : QString();
}

boost::shared_ptr<TarnData::tarn_data_file> FakeDataFile::GetDataFile()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return file_;
}

Core::QueryCachePtr FakeDataFile::GetQueryCache()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return Core::QueryCachePtr();
    // A thread's first call inserts a null entry here, which is then filled.
    Core::QueryCachePtr& cache = caches_[QThread::currentThread()];
    if (!cache)
        cache.reset(new Core::QueryCache(file_));
    return cache;
}

QString FakeDataFile::GetFilePath()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

} // namespace testkit

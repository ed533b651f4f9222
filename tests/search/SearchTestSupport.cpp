#include "SearchTestSupport.h"

#include "directory/objects/DirectoryManager.h"
#include "directory/objects/PublicTransport.h"
#include "fixtures/city_dictionary.h"

namespace SearchTest {

void FakeDataFile::Open(const std::string& city, const std::optional<std::string>& dictionary, const QString& name)
{
    Close();
    dir_.reset(new QTemporaryDir());
    const QString path = dir_->filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(city.data(), qint64(city.size()));
    f.close();
    if (dictionary) {
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        QFile d(path.left(dot) + QStringLiteral(".nvdic"));
        d.open(QIODevice::WriteOnly);
        d.write(dictionary->data(), qint64(dictionary->size()));
    }
    {
        QMutexLocker lock(&mutex_);
        path_ = path;
        file_.reset(new TarnData::tarn_data_file(path.toStdU16String(), TarnData::crc_check::skip));
    }
    Q_EMIT SignalDataFileChanged();
}

void FakeDataFile::Close()
{
    if (file_)
        Q_EMIT SignalDataFileAboutToClose();
    QMutexLocker lock(&mutex_);
    caches_.clear();
    file_.reset();
    path_.clear();
}

Core::QueryCachePtr FakeDataFile::GetQueryCache()
{
    QMutexLocker lock(&mutex_);
    if (!file_)
        return Core::QueryCachePtr();
    Core::QueryCachePtr& cache = caches_[QThread::currentThread()];
    if (!cache)
        cache.reset(new Core::QueryCache(file_));
    return cache;
}

const DemoCity& Demo()
{
    static const DemoCity city = [] {
        using namespace fixtures::city;
        DemoCity d;
        d.description = read_description(demo_description_path());
        d.data = generate(d.description, generator_options::small());
        const auto image = dictionary_image(d.data);
        d.dictionary.assign(image.begin(), image.end());
        d.file = generate_file(d.description, d.data);
        d.embedded = generate_file(d.description, d.data, d.dictionary);
        return d;
    }();
    return city;
}

void SearchFixture::SetUp()
{
    dataFile_ = Add(new FakeDataFile());
    Add(new FakeSettings());
    Add(new Directory::DirectoryManager());
    Add(new Directory::PublicTransportFactory());
    manager_ = Add(new Search::SearchManager());
    engine_ = Add(new Search::SearchEngine());
    // Activates the engine (its data-file connection), as the result list does.
    System::NVComponentBase::Resolve<Search::SearchEngine>();
}

void SearchFixture::TearDown()
{
    if (dataFile_)
        dataFile_->Close();
    while (!holders_.empty())
        holders_.pop_back();
}

std::string Utf8(const QString& s)
{
    return s.toStdString();
}

} // namespace SearchTest

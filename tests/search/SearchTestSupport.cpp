/*
 * Builds the demo city and the components the search tests run on. The city's data is made once,
 * and its dictionary and both forms of its file come from that same data, so their rows agree.
 * SetUp registers the components before it resolves the engine; TearDown closes the data file
 * while they are still registered.
 */
#include "SearchTestSupport.h"

#include "directory/objects/DirectoryManager.h"
#include "directory/objects/PublicTransport.h"
#include "fixtures/city_dictionary.h"

namespace SearchTest {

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
    // Popped from the back, so that the components go in the reverse order of their registration.
    while (!holders_.empty())
        holders_.pop_back();
}

std::string Utf8(const QString& s)
{
    return s.toStdString();
}

} // namespace SearchTest

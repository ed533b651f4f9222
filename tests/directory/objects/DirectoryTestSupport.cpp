/*
 * Builds the shared demo city on first use and runs the life cycle of a test: components are
 * registered with the data file first, a city is opened on demand, and teardown closes the file
 * before it clears the schedule cache and removes the components.
 */
#include "DirectoryTestSupport.h"

#include "directory/objects/WorkSchedule.h"

namespace DirectoryTest {

const DemoCity& Demo()
{
    static const DemoCity city = [] {
        using namespace fixtures::city;
        DemoCity d;
        const description desc = read_description(demo_description_path());
        d.data = generate(desc, generator_options::small());
        d.file = generate_file(desc, d.data);
        return d;
    }();
    return city;
}

void DirectoryFixture::SetUp()
{
    dataFile_ = Add(new FakeDataFile());
    Add(new Directory::DirectoryManager());
    Add(new Directory::PublicTransportFactory());
    Add(new Directory::MapElementOrganization());
    Add(new Directory::MapElementRoute());
}

void DirectoryFixture::TearDown()
{
    if (dataFile_)
        dataFile_->Close();
    Directory::WorkScheduleCache::Instance().Clear();
    Directory::SetScheduleClock(std::function<QDateTime()>());
    // Popping from the back removes components in reverse order of registration, the data file
    // last; clearing the vector would not promise that order.
    while (!holders_.empty())
        holders_.pop_back();
}

void DirectoryFixture::OpenDemo()
{
    dataFile_->Open(Demo().file);
}

void DirectoryFixture::Open(const fixtures::city::city_data& c, const fixtures::datafile::options_values& o)
{
    dataFile_->Open(fixtures::city::city_file(c, u"Город", o));
}

} // namespace DirectoryTest

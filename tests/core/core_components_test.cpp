// The components of the "Core" module working together through the registry:
// module start, the coordinate transformation following the city, the image
// algorithms and the package manager.
#include "core/CoordinateTransformation.h"
#include "core/CoreModule.h"
#include "core/DataFile.h"
#include "core/ImageTransformationAlgorithms.h"
#include "core/Locale.h"
#include "core/PackageManager.h"
#include "core/Settings.h"
#include "core/Theme.h"
#include "fixtures/datafile_writer.h"
#include "testkit/core_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

using namespace Core;
namespace fd = fixtures::datafile;

namespace {

// Each test gets its own environment. A failed ASSERT in SetUp keeps the test body from running,
// so the tests use env without checking it again. The current theme is static state held outside
// the fixture; TearDown clears it so that the next test does not start with this one's theme.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.IsValid()); }
    void TearDown() override { Theme::SetCurrent(ThemePtr()); }

    // Writes a city file and returns its path. An empty msref leaves the "opt" part out
    // altogether, which gives a city without a spatial reference. The one scale serves both axes.
    // A failed write is reported with EXPECT because ASSERT macros cannot be used in a function
    // that returns a value.
    QString City(const QString& name, const std::string& msref, int scale = 1)
    {
        fd::header_values h;
        h.fbn = u"City-1";
        h.arch = 4;
        // Both dates lie inside the limits that the data-file tests pin down (bvd from 40634 on,
        // mpd up to 40640), so the city opens with state 1.
        h.bvd = 40700;
        h.mpd = 40600;
        fd::part_dir top;
        top.add("data", fd::part_dir().build());
        if (!msref.empty()) {
            fd::options_values o;
            o.msref = fd::options_values::msref_t{msref, scale, scale, 0, 0};
            top.add("opt", fd::options_part(o));
        }
        const QString path = env.Path(name);
        EXPECT_TRUE(fd::write_file(path.toStdString(), fd::simple_file(top, h)));
        return path;
    }

    testkit::CoreEnvironment env;
};

// A spatial reference for UTM zone 37 north, from which the zone name "37N" is expected. The
// central meridian of that zone is 39 degrees east, the longitude the tests use.
const char* kZone37 = "PROJCS[\"WGS_1984_UTM_Zone_37N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
                      "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]]]]";

} // namespace

TEST_F(CoreTest, ModuleStartsItsComponentsInOrder)
{
    // Must be set before Init, because the theme is loaded as soon as the settings register.
    SizeClassName = "size-module";
    Modules::MCore module;
    EXPECT_EQ(module.GetName(), "Core");
    module.Init();
    // Fatal on failure, since ids[0] to ids[4] are indexed below.
    ASSERT_EQ(module.Components().size(), 5u);
    std::vector<int> ids;
    for (const auto& holder : module.Components())
        ids.push_back(holder->GetId());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    auto dataFile = System::NVComponentBase::Resolve<IDataFile>();
    auto settings = System::NVComponentBase::Resolve<ISettings>();
    auto geo = System::NVComponentBase::Resolve<ICoordinateTransformationGeo>();
    auto primary = System::NVComponentBase::Resolve<System::IImagePrimaryTransformationAlgorithm>(
        "TransformationAlgorithm:Primary");
    auto packages = System::NVComponentBase::Resolve<IPackageManager>();
    ASSERT_TRUE(dataFile && settings && geo && primary && packages);
    // The cast crosses from the interface to the component base of the same object, so the id of
    // what the registry resolved can be compared with the id at its place in the module's list.
    EXPECT_EQ(dynamic_cast<System::NVComponentBase*>(dataFile.get())->GetId(), ids[0]);
    EXPECT_EQ(dynamic_cast<System::NVComponentBase*>(settings.get())->GetId(), ids[1]);
    EXPECT_EQ(dynamic_cast<System::NVComponentBase*>(geo.get())->GetId(), ids[2]);
    EXPECT_EQ(dynamic_cast<System::NVComponentBase*>(packages.get())->GetId(), ids[4]);
    // The tile and stretch algorithms share one interface; the name passed to Resolve is what
    // tells them apart.
    EXPECT_TRUE(
        System::NVComponentBase::Resolve<System::IImageCustomTransformationAlgorithm>("TransformationAlgorithm:Tile"));
    EXPECT_TRUE(System::NVComponentBase::Resolve<System::IImageCustomTransformationAlgorithm>(
        "TransformationAlgorithm:Stretch"));
    // The theme was loaded when the settings registered.
    EXPECT_TRUE(Theme::Current());
    EXPECT_EQ(geo->GetGeoSystemName(), "WGS1984");

    // The test drops its own references first, so that none of them still holds a component when
    // the module releases its list.
    dataFile.reset();
    settings.reset();
    geo.reset();
    primary.reset();
    packages.reset();
    module.ReleaseComponents();
    // With the settings component gone, the static accessor has nothing to ask and gives a null
    // entry too.
    EXPECT_FALSE(System::NVComponentBase::Resolve<ISettings>());
    EXPECT_FALSE(Settings::GetSettingEntry("Core", ISettings::EntryUser));
}

TEST_F(CoreTest, CoordinateTransformationFollowsTheCity)
{
    // Without a data-file component it sets nothing up.
    {
        // The inner block ends this registration before the next part registers another
        // transformation, so the two never stand in the registry together.
        auto alone = new CoordinateTransformation;
        auto holder = System::NVComponentBase::Register(alone);
        auto geo = System::NVComponentBase::Resolve<ICoordinateTransformationGeo>();
        LocalPoint l;
        EXPECT_FALSE(geo->GeoToLocal({39, 55}, l));
        EXPECT_EQ(System::NVComponentBase::Resolve<ICoordinateTransformationUtm>()->GetZoneName(), "");
    }

    // The raw pointer is kept only to call OpenDataFile; the holders h1 to h3 keep the components
    // registered until the test ends. The transformation comes last because it sets nothing up
    // when no data-file component is registered before it.
    DataFile* dataFile = new DataFile;
    auto h1 = System::NVComponentBase::Register(dataFile);
    auto h2 = System::NVComponentBase::Register(new Settings);
    auto h3 = System::NVComponentBase::Register(new CoordinateTransformation);
    auto geo = System::NVComponentBase::Resolve<ICoordinateTransformationGeo>();
    auto utm = System::NVComponentBase::Resolve<ICoordinateTransformationUtm>();
    ASSERT_TRUE(geo && utm);

    LocalPoint l;
    ASSERT_EQ(dataFile->OpenDataFile(City("a.nvdat", kZone37, 10)), 1);
    EXPECT_EQ(utm->GetZoneName(), "37N");
    // Longitude comes first in a GeoPoint, then latitude.
    ASSERT_TRUE(geo->GeoToLocal({39.0, 55.0}, l));
    GeoPoint g;
    ASSERT_TRUE(geo->LocalToGeo(l, g));
    // The way back from local coordinates need not be exact; 1e-4 degree of latitude is about 11
    // metres.
    EXPECT_NEAR(g.longitude, 39.0, 1e-4);
    EXPECT_NEAR(g.latitude, 55.0, 1e-4);
    UtmPoint u;
    ASSERT_TRUE(utm->LocalToUtm(l, u));
    // The city was written with scale 10, so local x is ten times the easting. On the central
    // meridian the easting is near 500000, which puts x near 5000000.
    EXPECT_EQ(u.easting * 10, l.x);

    LocalRect r;
    // The corners are passed with the larger longitude and latitude first; the result must still
    // come out with x1 below x2 and y1 below y2.
    ASSERT_TRUE(geo->GeoRectToLocal({39.5, 55.5, 38.5, 54.5}, r));
    EXPECT_LT(r.x1, r.x2);
    EXPECT_LT(r.y1, r.y2);
    GeoRect gr;
    ASSERT_TRUE(geo->LocalRectToGeo(r, gr));
    // The tolerance is wider than for a point, because the edges of a projected rectangle do not
    // follow the parallels exactly.
    EXPECT_NEAR(gr.latitude1, 54.5, 0.01);
    EXPECT_NEAR(gr.latitude2, 55.5, 0.01);
    // Latitude 91 lies beyond the pole, and one bad corner is enough to refuse the whole
    // rectangle.
    EXPECT_FALSE(geo->GeoRectToLocal({39, 55, 39, 91}, r));

    // A city without a spatial reference has no projection of its own and
    // does not keep the previous city's.
    ASSERT_EQ(dataFile->OpenDataFile(City("b.nvdat", "")), 1);
    EXPECT_FALSE(geo->GeoToLocal({39.0, 55.0}, l));
    EXPECT_EQ(utm->GetZoneName(), "");

    // A valid projection is put back first. Otherwise the empty zone name after the malformed text
    // could simply be left over from city b.
    ASSERT_EQ(dataFile->OpenDataFile(City("a.nvdat", kZone37, 10)), 1);
    EXPECT_EQ(utm->GetZoneName(), "37N");
    // A malformed text is logged; the city opens without a projection.
    ASSERT_EQ(dataFile->OpenDataFile(City("c.nvdat", "PROJCS[\"WGS_1984_UTM_Zone_61N\"] SPHEROID[a,1,2]")), 1);
    EXPECT_TRUE(dataFile->GetDataFile());
    EXPECT_FALSE(geo->GeoToLocal({39.0, 55.0}, l));
    EXPECT_EQ(utm->GetZoneName(), "");
}

TEST_F(CoreTest, ImageAlgorithmsThroughTheRegistryAndTheTheme)
{
    // The theme comes from the override folder beside the program.
    SizeClassName = "size-images";
    // The folder between nvres and TarnMobile has to equal SizeClassName, or the theme is not
    // found.
    const QString themeDir = QCoreApplication::applicationDirPath() + "/nvres/size-images/TarnMobile";
    QDir().mkpath(themeDir);
    // QFile::copy does not overwrite, so a file left by an interrupted run would make the copy
    // fail.
    QFile::remove(themeDir + "/Theme.conf");
    ASSERT_TRUE(QFile::copy(KELO_TEST_DATA_DIR "/Theme.conf", themeDir + "/Theme.conf"));

    // Registered only now that Theme.conf is in place, since registering the settings loads the
    // theme.
    auto h1 = System::NVComponentBase::Register(new Settings);
    auto h2 = System::NVComponentBase::Register(new ImagePrimaryTransformationAlgorithm);
    auto primary = System::NVComponentBase::Resolve<System::IImagePrimaryTransformationAlgorithm>();
    ASSERT_TRUE(primary);

    QImage picture(20, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    int flags = 0;
    ImageTransformationInfo info;
    // Transform changes the picture in place. The requested 50 by 30 is not taken literally: with
    // this theme the 20 by 20 image becomes 44 by 20, and info reports three columns.
    primary->Transform(picture, "images/button", 50, 30, &flags, &info);
    EXPECT_EQ(picture.size(), QSize(44, 20));
    EXPECT_EQ(info.columns, 3);
    EXPECT_TRUE(primary->GetAlgorithm("images/button"));
    EXPECT_FALSE(primary->GetAlgorithm("images/none"));
    QFile::remove(themeDir + "/Theme.conf");
}

// ---------------------------------------------------------------- packages

namespace {

// Takes the place of the data-file component in the registry, so a test decides which city files
// the package manager sees. It hands out whatever the test put in files, without looking at the
// disk, and counts the calls in listings.
class FakeList : public System::NVComponentBase, public IDataFileList {
public:
    FakeList() : System::NVComponentBase("datafile") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<IDataFileList>(this);
    }
    void Activate() override {}
    void ResetFileList() override {}
    std::vector<FileInfo> GetFileList() override
    {
        ++listings;
        return files;
    }
    int GetFileInfo(QString, FileInfo&) override { return 0; }
    std::vector<FileInfo> files;
    int listings = 0;
};

// Builds a package description from pairs of operator and version text. A new PackageInfo starts
// with the error "No data"; unless that is cleared, CheckRequirements answers "Invalid package
// info" and reads no requirement.
PackageInfo Requiring(std::initializer_list<std::pair<const char*, const char*>> requirements)
{
    PackageInfo p;
    p.error.clear();
    for (const auto& r : requirements)
        p.requirements.append(qMakePair(QString(r.first), QString(r.second)));
    return p;
}

} // namespace

TEST_F(CoreTest, PackageRequirements)
{
    auto holder = System::NVComponentBase::Register(new PackageManager);
    auto manager = System::NVComponentBase::Resolve<IPackageManager>();
    ASSERT_TRUE(manager);

    // The argument selects the kinds of package: 1 gives the cities, 2 the program itself and
    // 65535 both. Selecting nothing gives an empty map, not a null pointer.
    EXPECT_TRUE(manager->GetInstalledPackages(0)->isEmpty());
    InstalledPackagesPtr program = manager->GetInstalledPackages(2);
    // The key is the version text without its number: "KeloMobile~darez-2.1" is filed under
    // "KeloMobile~darez".
    ASSERT_EQ(program->keys(), QStringList{"KeloMobile~darez"});
    const PackageInfoPtr self = program->value("KeloMobile~darez");
    EXPECT_EQ(self->installedVersion.ToString(), "KeloMobile~darez-2.1");
    EXPECT_EQ(self->features, (QStringList{"KeloMobile-2.1", "TarnMobile-2.1"}));
    EXPECT_EQ(self->categories.keys(), QStringList{"TarnMobileShell"});
    // Built without a description document: the record keeps its "No data".
    EXPECT_EQ(self->error, "No data");
    EXPECT_FALSE(self->installedLocation.isEmpty());

    // An empty map does not mean that nothing is installed: CheckRequirements then uses every
    // installed package, which here is the program alone.
    auto none = boost::make_shared<InstalledPackages>();
    struct Case {
        const char* op;
        const char* text;
        QStringList problems;
    };
    // A requirement can be met by a package or by one of its features, and the failures read
    // differently. TarnMobile is a feature, so 2.2 against 2.1 is plainly unresolved;
    // KeloMobile~darez is a package key, so a failed comparison names the operator and the
    // version. The operator lt is reported as unmet even for 2.1 against 3.
    const Case cases[] = {
        {"gteq", "TarnMobile-2.0", {}},
        {"gteq", "TarnMobile-2.1", {}}, // equal versions meet it
        {"gteq", "KeloMobile~darez-2.1", {}},
        {"gteq", "TarnMobile-2.2", {"Unresolved requirement: TarnMobile-2.2"}},
        {"eq", "KeloMobile~darez-2.1", {}},
        {"gteq", "KeloMobile~darez-2.2", {"Unresolved requirement version: gteq: KeloMobile~darez-2.2"}},
        {"lt", "KeloMobile~darez-3", {"Unresolved requirement version: lt: KeloMobile~darez-3"}},
        {"lt", "Other-1", {"Unresolved requirement: Other-1"}},
        {"eq", "KeloMobile-2.1", {}},
        {"gteq", "NoHyphen", {"Invalid requirement name: NoHyphen"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager->CheckRequirements(Requiring({{c.op, c.text}}), none), c.problems) << c.op << " " << c.text;

    // Every requirement is checked, in order.
    EXPECT_EQ(manager->CheckRequirements(
                  Requiring({{"gteq", "bad"}, {"gteq", "TarnMobile-9"}, {"eq", "TarnMobile-2.1"}}), none),
              (QStringList{"Invalid requirement name: bad", "Unresolved requirement: TarnMobile-9"}));
    // A description that failed to read has exactly one problem.
    PackageInfo broken = Requiring({{"gteq", "bad"}});
    // The requirement "bad" would give a problem of its own; that it is missing from the answer
    // shows that the error is looked at first.
    broken.error = "No data";
    EXPECT_EQ(manager->CheckRequirements(broken, none), QStringList{"Invalid package info"});
    EXPECT_EQ(PackageInfo().error, "No data");
    EXPECT_TRUE(manager->CheckRequirements(Requiring({}), none).isEmpty());
}

TEST_F(CoreTest, InstalledCityPackages)
{
    FakeList* list = new FakeList;
    auto h1 = System::NVComponentBase::Register(list);
    auto h2 = System::NVComponentBase::Register(new PackageManager);
    auto manager = System::NVComponentBase::Resolve<IPackageManager>();

    // An empty file is enough: the manager lists a city whose file exists, even when no
    // description can be read from it.
    QFile present(env.Path("present.nvdat"));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    IDataFileList::FileInfo a;
    a.path = env.Path("present.nvdat");
    a.version = Version("Town~north-1.5");
    // Listed by the fake but never created on disk, so it must not count as installed.
    IDataFileList::FileInfo gone;
    gone.path = env.Path("gone.nvdat");
    gone.version = Version("Gone-1");
    list->files = {a, gone};

    InstalledPackagesPtr cities = manager->GetInstalledPackages(1);
    ASSERT_EQ(cities->keys(), QStringList{"Town~north"});
    EXPECT_EQ(cities->value("Town~north")->installedLocation, a.path);
    EXPECT_EQ(cities->value("Town~north")->categories.keys(), QStringList{"TarnMobileCity"});
    EXPECT_EQ(cities->value("Town~north")->error, "No data");

    // Files of one base text share one entry: the last in list order wins.
    QFile newer(env.Path("newer.nvdat"));
    ASSERT_TRUE(newer.open(QIODevice::WriteOnly));
    newer.close();
    IDataFileList::FileInfo b;
    b.path = env.Path("newer.nvdat");
    b.version = Version("Town~north-1.7");
    // The order matters here: a is 1.5 and b is 1.7, and b replaces a because it comes later.
    list->files = {a, b, gone};
    cities = manager->GetInstalledPackages(1);
    ASSERT_EQ(cities->size(), 1);
    EXPECT_EQ(cities->value("Town~north")->installedVersion.ToString(), "Town~north-1.7");
    EXPECT_EQ(cities->value("Town~north")->installedLocation, b.path);
    list->files = {a, gone};

    // A package without requirements is answered without listing anything.
    const int listings = list->listings;
    EXPECT_TRUE(manager->CheckRequirements(Requiring({}), boost::make_shared<InstalledPackages>()).isEmpty());
    EXPECT_EQ(list->listings, listings);
    // The program and Town~north make two; the entry whose file is gone is left out.
    EXPECT_EQ(manager->GetInstalledPackages(65535)->size(), 2);

    // An empty map is replaced by every installed package.
    EXPECT_TRUE(
        manager->CheckRequirements(Requiring({{"gteq", "Town~north-1.4"}}), boost::make_shared<InstalledPackages>())
            .isEmpty());
    EXPECT_EQ(manager->CheckRequirements(Requiring({{"eq", "Gone-1"}}), boost::make_shared<InstalledPackages>()),
              QStringList{"Unresolved requirement: Gone-1"});
}

TEST(Locale, Texts)
{
    // The units change at uneven points. Kb starts just above 1024 bytes, but Mb already starts
    // above 0.8 Mb, which is 838860.8 bytes: 838860 still reads 819.2 Kb and 838861 reads 0.8 Mb.
    // Gb follows the same rule, with 858993460 just past 0.8 Gb. Negative sizes stay in bytes.
    const struct {
        qint64 size;
        const char* text;
    } sizes[] = {
        {1024, "1024.0 b"}, {1025, "1.0 Kb"}, {838860, "819.2 Kb"}, {838861, "0.8 Mb"},
        {11223, "11.0 Kb"}, {-5, "-5.0 b"},   {0, "0.0 b"},         {858993460, "0.8 Gb"},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(Locale::FormatDataSize(s.size), s.text) << s.size;
    // Months count from 1 to 12 and weekdays from 1, Monday, to 7; the values just outside give a
    // fixed text instead of failing.
    EXPECT_EQ(Locale::MonthName(0), "INVALID MONTH");
    EXPECT_EQ(Locale::MonthName(13), "INVALID MONTH");
    EXPECT_EQ(Locale::MonthName(4), "April");
    EXPECT_EQ(Locale::WeekDayName(0), "??");
    EXPECT_EQ(Locale::WeekDayName(8), "??");
    EXPECT_EQ(Locale::WeekDayName(1), "MO");
    EXPECT_EQ(Locale::FormatMonthYear(QDate(2011, 4, 7)), "April 2011");
}

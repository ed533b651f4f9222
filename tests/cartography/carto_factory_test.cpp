/*
 * Checks how map objects are made from layer codes, table records and stored keys, how they are
 * grouped, and how they are found around a point. A small generated city is built once and shared;
 * each test opens it in a fresh data file component, with the map project and the object factory
 * registered beside it. The restore test follows the factory's table index, which appears on the
 * first restore that needs the file and goes when the file is closed. The rectangle and point
 * searches run on an address taken from the generated data, so their expected hits come from the
 * same source as the map.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <set>
#include <string>

#include "System/ActiveObjectFactory.h"
#include "cartography/carto_factory.h"
#include "cartography/carto_objects.h"
#include "cartography/map_project_component.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "testkit/fake_data_file.h"

using namespace Cartography;
using System::NVComponentBase;

namespace carto_factory_test {

namespace fc = fixtures::city;

// The small demo city with its map inside; the first city and the first
// organisation carry uids of their tables.
struct FactoryCityData {
    // The order of these members matters: they are initialised from top to bottom, and each
    // initialiser reads the ones above it. The map must exist before the file that carries it is
    // generated.
    fc::description d = fc::read_description(fc::demo_description_path());
    fc::city_data data = Make(d);
    std::string map = fc::city_map_file(data);
    std::string file = fc::generate_file(d, data, std::nullopt, fc::map3d_part(map));

    static fc::city_data Make(const fc::description& desc)
    {
        fc::city_data c = fc::generate(desc, fc::generator_options::small());
        // Gives the first city a known uid, 138 as the table part and 5 as the key within it,
        // which the restore test later packs into a key. The organisation's uid has another table
        // part, 125, for the case that must be refused.
        c.city[0].u = {138, 5};
        c.org[0].u = {125, 6};
        return c;
    }
};

const FactoryCityData& FactoryCity()
{
    // Built on first use and kept for the whole run, because generating the city and its map is
    // shared work. The tests get it as const, so none can change what the next one reads.
    static FactoryCityData c;
    return c;
}

const fc::address_row& MappedAddress()
{
    // Takes the first address that is drawn on the map and has a map object. Throwing when there
    // is none ends the test at the cause, not at a later empty search result.
    for (const fc::address_row& a : FactoryCity().data.address_elem)
        if (a.map_oid > 0 && a.is_map)
            return a;
    throw std::runtime_error("no mapped address");
}

class FactoryTest : public ::testing::Test {
protected:
    // All three components are registered before the file is opened. The holders keep the
    // registrations alive until TearDown, while the raw pointers are only shortcuts to the same
    // objects and must not be used after it.
    void SetUp() override
    {
        city = new testkit::FakeDataFile("Town");
        holders.push_back(NVComponentBase::Register(city));
        holders.push_back(NVComponentBase::Register(new MapProjectComponent));
        factory = new CartoObjectFactory;
        holders.push_back(NVComponentBase::Register(factory));
        city->Open(FactoryCity().file, std::nullopt, "Town.nvdat");
    }
    void TearDown() override { holders.clear(); }

    testkit::FakeDataFile* city = nullptr;
    CartoObjectFactory* factory = nullptr;
    std::list<System::ComponentHolderPtr> holders;
};

// Packs the table part into the high 32 bits and the row key into the low 32: 138 and 5 give 138 *
// 2^32 + 5 = 592705486853. The widening cast must come before the shift, since shifting a 32-bit
// value by 32 is undefined.
QString Key(System::ActiveObjectType type, uint32_t gtk, uint32_t pk)
{
    return Core::UniqueKey(type, int64_t((uint64_t(gtk) << 32) | pk));
}

} // namespace carto_factory_test

using namespace carto_factory_test;

TEST_F(FactoryTest, MakesObjectsByLayerCodeAndByRecord)
{
    // From a map object id: the object does not know its row yet.
    System::IActiveObjectPtr byMap = factory->CreateObject("UMLRCITY", 77);
    auto cityObject = boost::dynamic_pointer_cast<CartoObjectCity>(byMap);
    ASSERT_TRUE(cityObject);
    // Checked before and after MapOid, to show that reading the map id doesn't load the row.
    EXPECT_FALSE(cityObject->IsLoaded());
    EXPECT_EQ(cityObject->MapOid(), 77);
    EXPECT_FALSE(cityObject->IsLoaded());
    EXPECT_EQ(byMap->Type(), Core::InfoTypeId<TarnData::tbl_city>());

    // From a record: the city class makes one, the map table's class none.
    auto byRecord = boost::dynamic_pointer_cast<CartoObjectCity>(
        factory->CreateObjectByRecord(Core::InfoTypeId<TarnData::tbl_city>(), 1));
    ASSERT_TRUE(byRecord);
    EXPECT_EQ(byRecord->RowId(), 1);
    EXPECT_FALSE(factory->CreateObjectByRecord(Core::InfoTypeId<TarnData::tbl_geo_umlrcity>(), 1));
    EXPECT_FALSE(factory->CreateObject("UMLRXXXX", 5));
    EXPECT_FALSE(factory->CreateMapObject(nullptr, 5, System::ISpatialObjectPtr()));

    // Alias classes make alias objects.
    System::IActiveObjectPtr alias =
        factory->CreateObjectByRecord(Core::InfoTypeId<TarnData::tbl_district_alias>(), 1);
    ASSERT_TRUE(alias);
    EXPECT_TRUE(boost::dynamic_pointer_cast<CartoObjectDistrictAlias>(alias));
    EXPECT_FALSE(boost::dynamic_pointer_cast<CartoObjectBase>(alias));

    // Every layer code and its class, both ways.
    const struct {
        const char* code;
        System::ActiveObjectType type;
    } layers[] = {
        {"UMLRCITY", Core::InfoTypeId<TarnData::tbl_geo_umlrcity>()},
        {"UMLRADM0", Core::InfoTypeId<TarnData::tbl_district>()},
        {"UMLRJDST", Core::InfoTypeId<TarnData::tbl_jdstan>()},
        {"UMLRLREG", Core::InfoTypeId<TarnData::tbl_larial>()},
        {"UMLROSTP", Core::InfoTypeId<TarnData::tbl_geo_umlrostp>()},
        {"UMLRPLCS", Core::InfoTypeId<TarnData::tbl_territory>()},
        {"UMLRPOIS", Core::InfoTypeId<TarnData::tbl_sight>()},
        {"UMLRULIC", Core::InfoTypeId<TarnData::tbl_geo_umlrulic>()},
        {"UMLRROAD", Core::InfoTypeId<TarnData::tbl_geo_umlrroad>()},
        {"UMLRHOUS", Core::InfoTypeId<TarnData::tbl_geo_umlrhous>()},
    };
    // Goes from code to type, from type back to code, and then to a made object that reports the
    // same code. The three tables must stay in step, or an object would be drawn or looked up on
    // the wrong layer.
    for (const auto& l : layers) {
        EXPECT_EQ(factory->GetObjectType(l.code), l.type) << l.code;
        ASSERT_TRUE(factory->GetLayerCode(l.type)) << l.code;
        EXPECT_STREQ(factory->GetLayerCode(l.type), l.code);
        System::IActiveObjectPtr made = factory->CreateObject(l.code, 3);
        ASSERT_TRUE(made) << l.code;
        EXPECT_EQ(boost::dynamic_pointer_cast<CartoObjectBase>(made)->LayerCode(), l.code);
    }
    // The two lookups aren't strict inverses: the street table shares this code, while the code
    // itself leads back to tbl_geo_umlrulic.
    EXPECT_STREQ(factory->GetLayerCode(Core::InfoTypeId<TarnData::tbl_street>()), "UMLRULIC");
    // A null code and an unknown one both give -2, while a type without a layer gives a null code.
    EXPECT_EQ(factory->GetObjectType(nullptr), -2);
    EXPECT_EQ(factory->GetObjectType("UMLRROUT"), -2);
    EXPECT_EQ(factory->GetLayerCode(Core::InfoTypeId<TarnData::tbl_street_alias>()), nullptr);
}

TEST_F(FactoryTest, IsTheRegisteredFactoryOfItsClassesAndOfTheSearchHouses)
{
    // The cast picks the interface base inside the factory object, so both sides are pointers of
    // the same type to the same base.
    for (System::ActiveObjectType type : factory->Types())
        EXPECT_EQ(System::GetActiveObjectFactory(type).get(), static_cast<System::IActiveObjectFactory*>(factory))
            << System::ClassRegistry::GetClassName(type);
    EXPECT_EQ(NVComponentBase::Resolve<ICartoObjectFactory>().get(), static_cast<ICartoObjectFactory*>(factory));
    // A house hit of the search names an address element: a building.
    const System::IActiveObjectPtr house = System::CreateActiveObject(System::ClassRegistry::GetClassId("inf:building"), 5);
    auto building = boost::dynamic_pointer_cast<CartoObjectAddress>(house);
    ASSERT_TRUE(building);
    EXPECT_FALSE(building->Description().isEmpty());
    // The object reports the type of the address table, not the search name it was asked for by.
    EXPECT_EQ(house->Type(), Core::InfoTypeId<TarnData::tbl_address_elem>());
}

TEST_F(FactoryTest, RestoresObjectsFromTheirKeysThroughTheirTables)
{
    const System::ActiveObjectType cityType = Core::InfoTypeId<TarnData::tbl_city>();
    // Keys that name nothing are refused before the file is read.
    EXPECT_FALSE(factory->Restore(QStringLiteral("inf:city|0")));
    EXPECT_FALSE(factory->Restore(QStringLiteral("inf:city|nonsense")));
    // 4294967301 is 2^32 + 5, a well-formed number with table part 1 and row key 5, so here it is
    // the class name that gets the key refused.
    EXPECT_FALSE(factory->Restore(QStringLiteral("never:registered|4294967301")));
    EXPECT_FALSE(factory->HasTableIndex());

    System::IActiveObjectPtr restored = factory->Restore(Key(cityType, 138, 5));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->Type(), cityType);
    // The uid { 138, 5 } belongs to the first city, so it resolves to row 1: the id is the row,
    // not the 5 from the key.
    EXPECT_EQ(restored->Id(), 1);
    EXPECT_EQ(restored->Key(), Key(cityType, 138, 5));
    EXPECT_TRUE(factory->HasTableIndex());
    // An organisation's uid under a served type name: no table of ours.
    EXPECT_FALSE(factory->Restore(Key(cityType, 125, 6)));

    // A new city file gets a new index.
    city->Close();
    EXPECT_FALSE(factory->HasTableIndex());
    city->Open(FactoryCity().file, std::nullopt, "Town.nvdat");
    ASSERT_TRUE(factory->Restore(Key(cityType, 138, 5)));
    EXPECT_TRUE(factory->HasTableIndex());
}

TEST_F(FactoryTest, GroupsAddressesFirstThenTheRest)
{
    EXPECT_TRUE(factory->GroupObjects({}).isEmpty());
    System::IActiveObjectPtr station = factory->CreateObjectByRecord(Core::InfoTypeId<TarnData::tbl_jdstan>(), 1);
    System::IActiveObjectPtr house = factory->CreateObject("UMLRHOUS", MappedAddress().map_oid);
    System::IActiveObjectPtr stop = factory->CreateObject("UMLROSTP", 4);
    System::IActiveObjectPtr street = factory->CreateObjectByRecord(Core::InfoTypeId<TarnData::tbl_street>(), 1);
    // No public-transport group can be made here: the station is untyped.
    const QList<System::IActiveObjectPtr> groups = factory->GroupObjects({station, house, stop, street});
    // Stop and station share the untyped group, and each group keeps the order in which its
    // objects were given.
    ASSERT_EQ(groups.size(), 2);
    auto addresses = boost::dynamic_pointer_cast<AddressObjectsGroup>(groups[0]);
    ASSERT_TRUE(addresses);
    EXPECT_EQ(addresses->Objects(), (QList<System::IActiveObjectPtr>{house, street}));
    EXPECT_EQ(addresses->Caption(), QStringLiteral("Addresses"));
    auto untyped = boost::dynamic_pointer_cast<System::UntypedObjectsGroup>(groups[1]);
    ASSERT_TRUE(untyped);
    EXPECT_EQ(untyped->Objects(), (QList<System::IActiveObjectPtr>{station, stop}));

    // Group ids follow one another.
    AddressObjectsGroup a, b;
    // a is declared first and so constructed first, which gives it the lower id.
    EXPECT_EQ(b.Id(), a.Id() + 1);
    EXPECT_EQ(a.Type(), System::ClassRegistry::GetClassId("AddressObjectsGroup"));
}

TEST_F(FactoryTest, FindsMapObjectsInRectanglesAndBuildingsNearAPoint)
{
    const fc::address_row& a = MappedAddress();
    const System::SpatialPoint p(a.map_x, a.map_y);
    const System::ActiveObjectType houseType = Core::InfoTypeId<TarnData::tbl_address_elem>();

    // A limit of -1 means no limit, while the 0 further down asks for nothing and gets nothing.
    const QList<System::IActiveObjectPtr> here = factory->GetObjectsAtPoint(p, -1, houseType);
    ASSERT_FALSE(here.isEmpty());
    bool found = false;
    for (const System::IActiveObjectPtr& o : here) {
        auto b = boost::dynamic_pointer_cast<CartoObjectAddress>(o);
        ASSERT_TRUE(b);
        ASSERT_TRUE(o->SpatialObject());  // carried from the enumeration
        // Several buildings may answer for one point, so the test looks for the address's map id
        // among them and doesn't expect it first.
        found = found || b->MapOid() == int32_t(a.map_oid);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(factory->GetObjectsAtPoint(p, -1, Core::InfoTypeId<TarnData::tbl_street_alias>()).isEmpty());
    EXPECT_TRUE(factory->GetObjectsAtPoint(p, 0, houseType).isEmpty());

    // A square of 600 units around the same point, so it must hold at least what the point search
    // found.
    const System::SpatialRect square(p.x - 300, p.y - 300, p.x + 300, p.y + 300);
    const QList<System::IActiveObjectPtr> inRect = factory->GetObjectsInRect(square, -1, houseType);
    EXPECT_GE(inRect.size(), here.size());
    EXPECT_EQ(factory->GetObjectsInRect(square, 2, houseType).size(), std::min(2, inRect.size()));

    // Buildings near: only those with address elements, at most the count.
    const QList<System::IActiveObjectPtr> near = factory->GetAddressObjectsNear(p, 300, 1000);
    ASSERT_FALSE(near.isEmpty());
    for (const System::IActiveObjectPtr& o : near) {
        auto b = boost::dynamic_pointer_cast<CartoObjectAddress>(o);
        ASSERT_TRUE(b);
        // The range keeps real address rows only: ids from NoAddressIdBase upwards stand for
        // buildings without one.
        EXPECT_GT(b->RowId(), 0);
        EXPECT_LT(b->RowId(), CartoObjectAddress::NoAddressIdBase);
    }
    const QList<System::IActiveObjectPtr> one = factory->GetAddressObjectsNear(p, 300, 1);
    ASSERT_EQ(one.size(), 1);
    // A smaller count must cut the list from its end, so the single result is the first of the
    // longer one.
    EXPECT_EQ(boost::dynamic_pointer_cast<CartoObjectBase>(one[0])->MapOid(),
              boost::dynamic_pointer_cast<CartoObjectBase>(near[0])->MapOid());
    // A count of 0 still gives one building, unlike GetObjectsAtPoint, where 0 gives an empty
    // list.
    EXPECT_EQ(factory->GetAddressObjectsNear(p, 300, 0).size(), 1);
}

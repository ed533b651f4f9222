/*
 * Checks a map component that holds one object with a radius and a kind, and the numeric ids the
 * class registry gives to table types. The first test registers the component, resolves it by its
 * interface, then sets, reads back and clears its data. The second asks for ids by name and by
 * table type, in both orders, and expects them to agree.
 */
#include <gtest/gtest.h>

#include <list>

#include "System/ActiveObject.h"
#include "cartography/reference_point.h"
#include "database/tbl_address.h"
#include "database/tbl_map.h"
#include "directory/objects/TarnDataActiveObject.h"

namespace {

class PlainObject : public System::ActiveObject<System::IActiveObject> {
public:
    System::ActiveObjectType Type() const override { return 1; }
    System::ActiveObjectId Id() const override { return 7; }
    QString Kind() const override { return QStringLiteral("plain"); }
};

} // namespace

TEST(ReferencePoint, HoldsOneReferenceUntilReplaced)
{
    std::list<System::ComponentHolderPtr> holders;
    holders.push_back(System::NVComponentBase::Register(new Cartography::ReferencePointImpl));
    auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
    ASSERT_TRUE(point);
    EXPECT_FALSE(point->GetObject());
    EXPECT_EQ(point->GetRadius(), 0);
    EXPECT_EQ(point->GetKind(), 0);

    System::IActiveObjectPtr object(new PlainObject);
    Cartography::IReferencePoint::Data data;
    data.object = object;
    data.value = 500;
    data.kind = 2;
    // Taken while both object and data hold a reference. SetData adds the component's own and the
    // reset of data drops one, so the count goes 2, 3, 2.
    const long before = object.use_count();
    point->SetData(data);
    data = Cartography::IReferencePoint::Data();
    EXPECT_EQ(object.use_count(), before);  // the one held by the component replaces the caller's copy
    const Cartography::IReferencePoint::Data back = point->GetData();
    EXPECT_EQ(back.object, object);
    EXPECT_EQ(back.value, 500);
    EXPECT_EQ(back.kind, 2);

    // Setting an object alone resets radius and kind; an empty one clears.
    point->Set(object);
    EXPECT_EQ(point->GetRadius(), 0);
    EXPECT_EQ(point->GetKind(), 0);
    EXPECT_EQ(point->GetObject(), object);
    point->Set(System::IActiveObjectPtr());
    EXPECT_FALSE(point->GetObject());
}

TEST(InfoTypeId, IsTheRegistrysIdOfTheTablesTypeNameWhoeverAsksFirst)
{
    // Another module asks the registry for the street's name first.
    const System::ActiveObjectType street = System::ClassRegistry::GetClassId("inf:street");
    EXPECT_EQ(Core::InfoTypeId<TarnData::tbl_street>(), street);
    // Equal addresses show that the id is returned by reference to one stored value per table
    // type, not to a fresh copy.
    EXPECT_EQ(&Core::InfoTypeId<TarnData::tbl_street>(), &Core::InfoTypeId<TarnData::tbl_street>());
    // Here the table asks first.
    const System::ActiveObjectType stops = Core::InfoTypeId<TarnData::tbl_geo_umlrostp>();
    EXPECT_EQ(System::ClassRegistry::GetClassId("inf:geo_umlrostp"), stops);
    EXPECT_NE(stops, street);
    EXPECT_NE(Core::InfoTypeId<TarnData::tbl_larial>(), Core::InfoTypeId<TarnData::tbl_district>());
}

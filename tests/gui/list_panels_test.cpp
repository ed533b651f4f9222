// List panels of active objects: names, group counts, distances from the
// reference point and their texts.
#include "gui/ListWidget/ListPanels.h"
#include "System/ActiveObjectGroups.h"
#include "System/ComponentBase.h"
#include "System/NearbyInterfaces.h"
#include "System/SpatialObject.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// Checks the text that list panels show for an object: its caption, the member count of a group,
// or the distance from a reference point. Small fakes supply the data: places on a line at a given
// x, a group, and a reference point component whose object the tests replace directly. The panels
// take their object through SetActiveObject() and read the count or distance again on each such
// call, even for the same pointer. DistanceToText() is also tested alone, under several default
// locales.
class Place : public System::ActiveObject<System::IActiveObject> {
public:
    Place(const QString& name, int x) : name_(name), x_(x) {}
    System::ActiveObjectType Type() const override { return 7; }
    System::ActiveObjectId Id() const override { return 1; }
    QString Kind() const override { return QString(); }
    QString Caption() const override { return name_; }
    // A negative x stands for a place without a position and yields a null pointer, which the
    // range tests use for both ends of the distance. Otherwise a new object is built on each call,
    // at (x, 0), so distances are plain differences of x.
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override
    {
        if (x_ < 0)
            return boost::shared_ptr<System::ISpatialObject>();
        return boost::shared_ptr<System::ISpatialObject>(new System::SpatialObject(System::SpatialPoint(x_, 0)));
    }

private:
    QString name_;
    int x_;
};

// Adds just the two overrides it needs; the subject and the member list come from the base class.
class Group : public System::ActiveObjectComplexGroup {
public:
    System::ActiveObjectType Type() const override { return 8; }
    QString Kind() const override { return QString(); }
};

class ReferencePoint : public System::NVComponentBase, public Cartography::IReferencePoint {
public:
    ReferencePoint() : System::NVComponentBase("reference_point") {}
    // Registers the component and then the interface under which the range panel can find it.
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::IReferencePoint>(this);
    }
    void Activate() override {}
    void SetPoint(const System::IActiveObjectPtr& o, int, int) override { object = o; }
    void Set(const System::IActiveObjectPtr& o) override { object = o; }
    System::IActiveObjectPtr GetObject() const override { return object; }
    int GetRadius() const override { return 0; }
    int GetKind() const override { return 2; }
    Data GetData() const override { return Data(); }
    void SetData(const Data&) override {}
    // Null until a test assigns it, which is the case of a component that exists but has no
    // reference object.
    System::IActiveObjectPtr object;
};

TEST(ListPanels, DistanceTexts)
{
    // The values sit on both sides of each switch: "near" up to 5099, metres from 5100 (divided by
    // 100), kilometres with one decimal from 100000, whole kilometres from 1000000. Digits are
    // cut, not rounded, so 99999 gives 999m and 999999 gives 9.9km. The sign does not matter, even
    // for the smallest int, whose magnitude does not fit an int; it is written as a subtraction
    // because 2147483648 does not fit one either.
    const std::pair<int, const char*> cases[] = {
        {0, "near"},          {5000, "near"},     {5099, "near"},      {5100, "51m"},   {-5100, "51m"},
        {99999, "999m"},      {100000, "1.0km"},  {123456, "1.2km"},   {999999, "9.9km"}, {1000000, "10km"},
        {1234567, "12km"},    {-1234567, "12km"}, {2147483647, "21474km"}, {-2147483647 - 1, "21474km"},
    };
    // A default-constructed QLocale copies the current default. That default belongs to the whole
    // process, so it is put back at the end, while the C locale fixes the decimal point for the
    // cases.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    for (const auto& c : cases)
        EXPECT_EQ(DistanceToText(c.first), QString::fromLatin1(c.second)) << c.first;
    QLocale::setDefault(saved);
}

// The decimal separator is the user's: a comma where the locale writes one.
TEST(ListPanels, DistanceTextsInTheUsersLocale)
{
    const QLocale saved;
    const struct {
        QLocale locale;
        int distance;
        const char* text;
    } cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), 480000, "4,8km"},
        {QLocale(QLocale::Russian, QLocale::Russia), 100000, "1,0km"},
        {QLocale(QLocale::German, QLocale::Germany), 123456, "1,2km"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 480000, "4.8km"},
        {QLocale(QLocale::Russian, QLocale::Russia), 1234567, "12km"},
        {QLocale(QLocale::Russian, QLocale::Russia), 5100, "51m"},
    };
    // Only texts with a decimal depend on the locale: 480000 becomes 4,8km in Russian and 4.8km in
    // US English, while 12km and 51m have no separator to change.
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(DistanceToText(c.distance), QString::fromLatin1(c.text)) << c.locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

TEST(ListPanels, NamesAndGroupCounts)
{
    GraphicsGroupObjectPanel panel;
    // Converting to std::string compares the characters; two const char pointers would be compared
    // by address.
    EXPECT_EQ(panel.metaObject()->className(), std::string("GraphicsGroupObjectPanel"));
    // Passes only if the panel's meta-object declares the interface, which an ordinary C++ cast
    // would not reveal.
    EXPECT_EQ(qobject_cast<IGraphicsListPanel*>(&panel), static_cast<IGraphicsListPanel*>(&panel));
    auto group = boost::make_shared<Group>();
    group->SetSubject(QStringLiteral("Cafes"));
    group->AddObject(System::IActiveObjectPtr(new Place("a", 0)));
    group->AddObject(System::IActiveObjectPtr(new Place("b", 0)));
    panel.SetActiveObject(group);
    EXPECT_EQ(panel.GetActiveObject(), group);
    EXPECT_EQ(panel.NumberItem()->Text(), QStringLiteral("2"));
    // Asks about visibility relative to the panel, so the answer does not depend on the panel
    // being in a scene or shown.
    EXPECT_TRUE(panel.NumberHolder()->isVisibleTo(&panel));

    // The same pointer again: the name stays, the count is read again.
    panel.TextItem()->SetText(QStringLiteral("kept"));
    group->AddObject(System::IActiveObjectPtr(new Place("c", 0)));
    panel.SetActiveObject(group);
    EXPECT_EQ(panel.TextItem()->Text(), QStringLiteral("kept"));
    EXPECT_EQ(panel.NumberItem()->Text(), QStringLiteral("3"));

    // Not a group: only the name.
    panel.SetActiveObject(System::IActiveObjectPtr(new Place("Museum", 0)));
    EXPECT_EQ(panel.TextItem()->Text(), QStringLiteral("Museum"));
    // The count of 3 from the group must not remain once the panel holds a single object.
    EXPECT_TRUE(panel.NumberItem()->Text().isEmpty());
    EXPECT_FALSE(panel.NumberHolder()->isVisibleTo(&panel));

    panel.Reset();
    EXPECT_FALSE(panel.GetActiveObject());
    EXPECT_TRUE(panel.TextItem()->Text().isEmpty());
    // A null object is accepted, also straight after Reset(), and leaves the name empty.
    panel.SetActiveObject(System::IActiveObjectPtr());
    EXPECT_TRUE(panel.TextItem()->Text().isEmpty());
}

TEST(ListPanels, RangeFromTheReferencePoint)
{
    System::IActiveObjectPtr museum(new Place("Museum", 123456));
    {
        // No reference point component: no distance.
        GraphicsListPanelWithRange panel;
        panel.SetActiveObject(museum);
        EXPECT_EQ(panel.TextItem()->Text(), QStringLiteral("Museum"));
        EXPECT_TRUE(panel.NumberItem()->Text().isEmpty());
    }
    ReferencePoint* point = new ReferencePoint;
    // The raw pointer stays in use for changing the reference object, so the holder must live as
    // long as the test does. The panel is declared after it and is therefore destroyed first.
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(point);
    GraphicsListPanelWithRange panel;
    panel.SetActiveObject(museum);
    EXPECT_TRUE(panel.NumberItem()->Text().isEmpty()); // no reference object
    point->object.reset(new Place("Here", 0));
    panel.SetActiveObject(museum); // recomputed for the same pointer
    EXPECT_EQ(panel.NumberItem()->Text(), QStringLiteral("1.2km"));
    // The reference object exists but has no position, so the earlier 1.2km has to be cleared, not
    // kept.
    point->object.reset(new Place("Nowhere", -1));
    panel.SetActiveObject(museum);
    EXPECT_TRUE(panel.NumberItem()->Text().isEmpty());
    // The distance is taken between the two places: 123456 - 120000 = 3456, which is below 5100
    // and reads "near" further down.
    point->object.reset(new Place("Near", 120000));
    // The opposite case: the reference point has a position and the listed object has none.
    panel.SetActiveObject(System::IActiveObjectPtr(new Place("Shop", -1)));
    EXPECT_TRUE(panel.NumberItem()->Text().isEmpty());
    panel.SetActiveObject(museum);
    EXPECT_EQ(panel.NumberItem()->Text(), QStringLiteral("near"));
    panel.SetActiveObject(System::IActiveObjectPtr());
    EXPECT_TRUE(panel.NumberItem()->Text().isEmpty());
}

} // namespace

// The callout's rules: item wrap, the panel's place below the anchor, and
// re-identification after a drop on map layers and on dynamic layers.
#include "cartography/carto_callout.h"
#include "screen_doubles.h"

#include <gtest/gtest.h>

#include <map>

namespace carto_callout_test {

using namespace Cartography;

// An index one step past either end lands on the opposite end. With a single item both steps come
// back to item 0.
TEST(CalloutLayout, ItemsWrapAroundAtBothEnds)
{
    EXPECT_EQ(WrapItemIndex(-1, 5), 4);
    EXPECT_EQ(WrapItemIndex(5, 5), 0);
    EXPECT_EQ(WrapItemIndex(3, 5), 3);
    EXPECT_EQ(WrapItemIndex(1, 1), 0);
    EXPECT_EQ(WrapItemIndex(-1, 1), 0);
}

TEST(CalloutLayout, ThePanelSpansTheOwnerWithinItsPaddingAndEndsAt95Percent)
{
    int askedWidth = -1;
    auto tall = [&](int width) {
        askedWidth = width;
        return QSizeF(width, 400);
    };
    // The width offered to the callback is 480 less the two paddings of 10, so 460. The top sits
    // on the anchor at 320 and the bottom may reach 0.95 of 640, which is 608, so the wanted
    // height of 400 is cut to 288.
    const QRectF r = CalloutPanelGeometry(QPointF(240, 320), QSizeF(480, 640), QMarginsF(10, 10, 10, 10), tall);
    EXPECT_EQ(askedWidth, 460);
    EXPECT_DOUBLE_EQ(r.left(), 10);
    EXPECT_DOUBLE_EQ(r.right(), 470);
    EXPECT_DOUBLE_EQ(r.top(), 320);
    EXPECT_DOUBLE_EQ(r.height(), 288);

    const QRectF low = CalloutPanelGeometry(QPointF(240, 100), QSizeF(480, 640), QMarginsF(10, 10, 10, 10), tall);
    EXPECT_DOUBLE_EQ(low.height(), 400);
    // The anchor decides x: the panel may stand out of the owner.
    const QRectF side = CalloutPanelGeometry(QPointF(100, 100), QSizeF(480, 640), QMarginsF(10, 10, 10, 10), tall);
    // The panel is centred on the anchor: 100 less half of 460 is -130, and it isn't pushed back
    // to the owner's edge.
    EXPECT_DOUBLE_EQ(side.left(), -130);
}

// A map element with one marker per group of two items.
class FakeElement : public IMapElement {
public:
    explicit FakeElement(const std::string& tag, int count) : tag_(tag)
    {
        for (int i = 0; i < count; ++i)
            items.push_back(System::IActiveObjectPtr(
                new screen_doubles::PlacedObject(100 + i, System::SpatialRect(i, i, i, i))));
    }
    int ElementId() const override { return 7; }
    std::string LayerTag() const override { return tag_; }
    bool IsEnabled() const override { return true; }
    System::ISpatialObjectPtr Extent() override { return System::ISpatialObjectPtr(); }
    int MarkerCount() override { return (int(items.size()) + 1) / 2; }
    System::ISpatialObjectPtr MarkerPosition(int) override { return System::ISpatialObjectPtr(); }
    IDynamicGraphicsPtr MarkerGraphics(int) override { return IDynamicGraphicsPtr(); }
    int ObjectCount() override { return int(items.size()); }
    System::IActiveObjectPtr Object(int index) override
    {
        return index >= 0 && index < int(items.size()) ? items[size_t(index)] : System::IActiveObjectPtr();
    }
    // The inverse of MarkerOfObject for the first item of a pair: marker 5 gives item 10. The
    // request is recorded before the range check, so refused markers show in the list too.
    int FirstObjectOfMarker(int marker) override
    {
        asked.push_back(marker);
        return marker >= 0 && marker < MarkerCount() ? marker * 2 : -1;
    }
    int MarkerOfObject(int index) override { return index / 2; }
    int IndexOfObject(const System::IActiveObjectPtr&) override { return -1; }
    void EmitUpdate(int) override {}

    std::vector<System::IActiveObjectPtr> items;
    std::vector<int> asked;

private:
    std::string tag_;
};

class FakeHost : public ICalloutHost {
public:
    // Looks up the pick by x alone; y is only recorded. On a miss the old pair stays in active, so
    // hasActive must be tested before it is read, as ActiveElement does.
    void IdentifyAt(int x, int y) override
    {
        identified.push_back({x, y});
        hasActive = picks.count(x) > 0;
        if (hasActive)
            active = picks[x];
    }
    bool ActiveElement(std::string& layer, uint32_t& id) override
    {
        if (!hasActive)
            return false;
        layer = active.first;
        id = active.second;
        return true;
    }
    boost::shared_ptr<IMapElement> FindMapElementByTag(const std::string& tag) override
    {
        // Tests count first because operator[] would insert a null entry for an unknown tag.
        return elements.count(tag) ? elements[tag] : boost::shared_ptr<IMapElement>();
    }

    std::map<int, std::pair<std::string, uint32_t>> picks; // by screen x
    std::map<std::string, boost::shared_ptr<IMapElement>> elements;
    std::vector<std::pair<int, int>> identified;
    bool hasActive = false;
    std::pair<std::string, uint32_t> active;
};

class CalloutIdentify : public ::testing::Test {
protected:
    CalloutIdentify()
    {
        project = registry.Add(new screen_doubles::FakeProject);
        branches = boost::shared_ptr<FakeElement>(new FakeElement("dyn:inf:fil", 14));
        host.elements["dyn:inf:fil"] = branches;
        // 16777221 is 2^24 + 5, so its low 24 bits are 5. The dynamic layer on the next line has
        // the same id, so only the layer tag decides how it is read.
        host.picks[10] = {"UMLRHOUS", 16777221u};
        host.picks[20] = {"dyn:inf:fil", 16777221u};
        host.picks[30] = {"dyn:inf:geo_umlrostp", 1u};
        host.picks[40] = {"", 3u};
    }
    screen_doubles::Registry registry;
    screen_doubles::FakeProject* project = nullptr;
    boost::shared_ptr<FakeElement> branches;
    FakeHost host;
};

TEST_F(CalloutIdentify, AMapLayerObjectIsMadeFromTheLow24BitsOfItsId)
{
    // The target starts with an element held, to show that a drop outside point mode identifies
    // again and lets the old element go.
    CalloutTarget target;
    target.element = branches;
    target.object = branches->items[0];
    // The fractions are cut off, not rounded. Rounding would ask at x 11, where no pick is set.
    System::IActiveObjectPtr found = Reidentify(host, target, QPointF(10.7, 55.9));
    ASSERT_TRUE(found);
    EXPECT_EQ(host.identified, (std::vector<std::pair<int, int>>{{10, 55}}));
    ASSERT_EQ(project->asked.size(), 1u);
    EXPECT_EQ(project->asked[0], (std::pair<std::string, uint32_t>("UMLRHOUS", 5u)));
    EXPECT_EQ(found->Id(), 5);
    EXPECT_FALSE(target.element); // forgotten
}

TEST_F(CalloutIdentify, ADynamicLayerObjectIsTheItemOfTheElementRegisteredForThatLayer)
{
    CalloutTarget target;
    System::IActiveObjectPtr found = Reidentify(host, target, QPointF(20, 0));
    ASSERT_TRUE(found);
    // The low 24 bits of the id name a marker here, not an item: marker 5 leads to item 5 * 2 =
    // 10.
    EXPECT_EQ(branches->asked, std::vector<int>{5});
    EXPECT_EQ(target.itemIndex, 10);
    EXPECT_EQ(found, branches->items[10]);
    EXPECT_EQ(target.element, boost::static_pointer_cast<IMapElement>(branches));
    EXPECT_TRUE(project->asked.empty());
}

TEST_F(CalloutIdentify, NothingFoundRefusesTheDrop)
{
    // At 30 the layer has no registered element, and at 50 there is no pick at all.
    for (int x : {30, 40, 50}) {
        CalloutTarget target;
        EXPECT_FALSE(Reidentify(host, target, QPointF(x, 0))) << x;
    }
    EXPECT_TRUE(project->asked.empty());
    // Without the factory, a map layer gives nothing.
    registry.holders.clear();
    CalloutTarget target;
    EXPECT_FALSE(Reidentify(host, target, QPointF(10, 0)));
}

TEST_F(CalloutIdentify, APointCalloutKeepsWhatItWasMadeWithAndLeavesPointMode)
{
    // Made at a point: the view has already identified there.
    host.IdentifyAt(10, 0);
    // Empties the log so that a second identification by Reidentify would show up in the check
    // below.
    host.identified.clear();
    CalloutTarget target;
    target.pointMode = true;
    System::IActiveObjectPtr found = Reidentify(host, target, QPointF(10, 0));
    ASSERT_TRUE(found);
    EXPECT_TRUE(host.identified.empty());
    EXPECT_FALSE(target.pointMode);
    // An element's item stays while the element is held.
    CalloutTarget shown;
    // The held element and itemIndex 3 settle the answer, though the host still has the map object
    // of x 10 active.
    shown.pointMode = true;
    shown.element = branches;
    shown.itemIndex = 3;
    EXPECT_EQ(Reidentify(host, shown, QPointF(0, 0)), branches->items[3]);
}

} // namespace carto_callout_test

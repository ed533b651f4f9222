// The callout on the map widget: stepping through a map element's items,
// its panel's place below the anchor, the keys and the one-time hint of
// keypad devices, over a map widget with a stand-in view.
#include "cartography/carto_callout_item.h"
#include "cartography/carto_view_widget.h"
#include "cartography/map_help.h"
#include "screen_doubles.h"

#include "core/InputDevices.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "testkit/memory_settings.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <memory>

namespace carto_callout_item_test {

using namespace Cartography;

// The value is narrowed to float first, so only whole numbers up to 2^24 in size are sure to
// survive exactly; pixel coordinates of a 480 x 640 widget stay far below that.
vxe::fixed F(double v)
{
    return vxe::fixed::fromFloat(float(v));
}

// A view at one unit per pixel that keeps where it was asked to put points.
class StandInPort : public IMapViewPort {
public:
    nvCarto::QCartoView* View() const override { return nullptr; }
    void SetGeometry(const QRectF&) override {}
    void Shutdown() override {}
    nvCarto::ViewState GetViewState() override { return nvCarto::ViewState(); }
    void SetViewState(const nvCarto::ViewState&) override {}
    void FitRect(const vxe::rect<vxe::fixed>&) override {}
    vxe::rect<vxe::fixed> GetVisibleRect() override { return vxe::rect<vxe::fixed>(); }
    // Pixel and map numbers are the same here: pixel (10, 20) becomes map point (10, 20, 0), with
    // no flip of y and no tilt.
    vxe::vector3d<vxe::fixed> ScreenToMap(int x, int y) override { return vxe::vector3d<vxe::fixed>(F(x), F(y), F(0)); }
    // The inverse of ScreenToMap for whole numbers. The casts cut toward zero, so 10.9 gives 10,
    // and height has no effect on the pixel.
    void MapToScreen(const vxe::vector3d<vxe::fixed>& p, int& x, int& y) override
    {
        x = int(p.x.toFloat());
        y = int(p.y.toFloat());
    }
    void PlaceMapPoint(const vxe::vector3d<vxe::fixed>&, int, int) override { ++placed; }
    // The out parameters stay untouched, so a caller may read them only after a true result.
    // Camera below follows the same rule.
    bool ActiveElement(std::string&, int&, vxe::rect<vxe::fixed>&) override { return false; }
    void ShowDynamicObject(const std::string&, int, bool) override {}
    void SelectObject(const std::string&, int, bool) override {}
    void ClearLayer(const std::string&) override {}
    void AddToLayer(const std::string&, const IDynamicGraphicsPtr&) override {}
    void SetLayerVisible(const std::string&, bool) override {}
    void UpdateCamera() override {}
    void Update(int) override {}
    void ZoomIn() override {}
    void ZoomOut() override {}
    void ShowAllMap() override {}
    bool Camera(vxe::fixed&, vxe::fixed&, vxe::fixed&, vxe::fixed&) override { return false; }
    void SetEventReceiver(vxe::IEventReceiver*) override {}
    int placed = 0;
};

// Items at (10 i, 20 i), one marker per item.
class Element : public IMapElement {
public:
    explicit Element(int count)
    {
        // Each rectangle has no size, so an item's place is exactly its corner: item 4 lies at
        // (40, 80). A count of 0 leaves the element empty.
        for (int i = 0; i < count; ++i)
            items.push_back(System::IActiveObjectPtr(
                new screen_doubles::PlacedObject(i, System::SpatialRect(10 * i, 20 * i, 10 * i, 20 * i))));
    }
    int ElementId() const override { return 3; }
    std::string LayerTag() const override { return "dyn:inf:fil"; }
    bool IsEnabled() const override { return true; }
    System::ISpatialObjectPtr Extent() override { return System::ISpatialObjectPtr(); }
    int MarkerCount() override { return int(items.size()); }
    // Marker positions are null, so an anchor can only come from the rectangle of the item itself.
    System::ISpatialObjectPtr MarkerPosition(int) override { return System::ISpatialObjectPtr(); }
    IDynamicGraphicsPtr MarkerGraphics(int) override { return IDynamicGraphicsPtr(); }
    int ObjectCount() override { return int(items.size()); }
    System::IActiveObjectPtr Object(int i) override
    {
        // An index outside the list, such as -1 or 5 among five items, gives a null object instead
        // of reading past the vector.
        return i >= 0 && i < int(items.size()) ? items[size_t(i)] : System::IActiveObjectPtr();
    }
    int FirstObjectOfMarker(int m) override { return m; }
    int MarkerOfObject(int i) override { return i; }
    int IndexOfObject(const System::IActiveObjectPtr&) override { return -1; }
    void EmitUpdate(int) override {}
    std::vector<System::IActiveObjectPtr> items;
};

class CalloutItemTest : public ::testing::TestWithParam<bool> {
protected:
    // The device setting is written before the reset and before the widget exists, so device
    // detection starts from this run's parameter: true stores 1 for touch, false stores 2 for
    // keypad.
    void SetUp() override
    {
        settings = registry.Add(new testkit::MemorySettings);
        settings->Entry("InputDevices", Core::ISettings::EntrySystem).SetInt("TouchScreen", GetParam() ? 1 : 2);
        Core::InputDevices::ResetForTests();
        CartoViewCallout::ResetHelpForTests();
        help = registry.Add(new CartoHelp);
        // The maker has to be in place before the widget is built and attached. The returned
        // unique_ptr owns the port; the fixture keeps a bare pointer that must not be used once
        // the widget is gone.
        CartoViewWidget::SetViewMaker([this](CartoViewWidget*, const std::shared_ptr<vxe::CNVMMapContext>&, float) {
            port = new StandInPort;
            return std::unique_ptr<IMapViewPort>(port);
        });
        widget.reset(new CartoViewWidget);
        widget->resize(480, 640);
        widget->AttachView();
    }
    // The widget goes first, while the registered settings and help are still there. The maker
    // captures this fixture, so it must be cleared before the fixture dies.
    void TearDown() override
    {
        widget.reset();
        CartoViewWidget::SetViewMaker(nullptr);
        Core::InputDevices::ResetForTests();
    }
    // Replaces the fixture's element on each call, so checks against element->items hold only for
    // the latest callout. The test deletes the returned callout itself, before TearDown destroys
    // the widget.
    CartoViewCallout* Open(int count, int item)
    {
        element.reset(new Element(count));
        auto* callout = new CartoViewCallout(widget.get());
        callout->setGeometry(QRectF(0, 0, 480, 640));
        callout->Init(element, item);
        return callout;
    }
    bool Key(CartoViewCallout* callout, int key)
    {
        // The event goes straight to HandleKey without the event loop or focus; the result tells
        // whether the callout took the key.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        return callout->HandleKey(&event);
    }

    // Declared before the widget and the element, so it is destroyed after them.
    screen_doubles::Registry registry;
    testkit::MemorySettings* settings = nullptr;
    CartoHelp* help = nullptr;
    StandInPort* port = nullptr;
    std::unique_ptr<CartoViewWidget> widget;
    boost::shared_ptr<Element> element;
};

TEST_P(CalloutItemTest, ItemsWrapAndOneItemHasNoNavigation)
{
    CartoViewCallout* callout = Open(5, 0);
    EXPECT_EQ(callout->property("mapElementId").toInt(), 3);
    EXPECT_EQ(callout->ActiveObject(), element->items[0]);
    EXPECT_TRUE(callout->HasNavigation());
    EXPECT_TRUE(callout->PreviousButton()->isVisibleTo(callout));
    // The slot is called by its name at run time, so renaming it still compiles and shows up only
    // as a failed index check. Left from item 0 of five wraps to 4.
    QMetaObject::invokeMethod(callout, "OnLeft");
    EXPECT_EQ(callout->ItemIndex(), 4);
    EXPECT_EQ(callout->ActiveObject(), element->items[4]);
    // The anchor is the item's place.
    EXPECT_EQ(callout->AnchorMapPoint().x.toFloat(), 40.0f);
    QMetaObject::invokeMethod(callout, "OnRight");
    EXPECT_EQ(callout->ItemIndex(), 0);

    CartoViewCallout* single = Open(1, 0);
    EXPECT_FALSE(single->HasNavigation());
    EXPECT_FALSE(single->PreviousButton()->isVisibleTo(single));
    EXPECT_FALSE(single->NextButton()->isVisibleTo(single));
    delete callout;
    delete single;
}

TEST_P(CalloutItemTest, DigitsStepThroughItemsOnEveryDeviceAndArrowsOnTouchScreens)
{
    const bool touch = GetParam();
    CartoViewCallout* callout = Open(3, 0);
    // The hint is put up first so the keypad step has something to hide; on touch screens the same
    // step must leave it active.
    help->ShowHelp(QStringLiteral("callout_help"));
    EXPECT_TRUE(Key(callout, Qt::Key_9));
    EXPECT_EQ(callout->ItemIndex(), 1);
    EXPECT_EQ(help->IsActive(), touch); // a keypad step hides the hint
    EXPECT_TRUE(Key(callout, Qt::Key_7));
    EXPECT_EQ(callout->ItemIndex(), 0);
    // Left and right step on touch screens only.
    EXPECT_EQ(Key(callout, Qt::Key_Left), touch);
    // From item 0 of three, Left wraps to 2 on touch screens; on keypad devices the key is refused
    // and the index stays 0.
    EXPECT_EQ(callout->ItemIndex(), touch ? 2 : 0);
    EXPECT_EQ(Key(callout, Qt::Key_Up), touch);
    EXPECT_FALSE(Key(callout, Qt::Key_A));
    // "Go to" is published on keypad devices only.
    EXPECT_EQ(callout->GoToAction() != nullptr, !touch);
    delete callout;
}

INSTANTIATE_TEST_SUITE_P(TouchAndKeypad, CalloutItemTest, ::testing::Values(true, false));

} // namespace carto_callout_item_test

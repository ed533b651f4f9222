/*
 * Gives each test a set of registered components without a real user interface. Add registers a
 * component and keeps its holder, and the code under test reaches the fakes through the interfaces
 * they register in Initialize. Fakes that record append their calls to public vectors, which the
 * test reads through the raw pointer Add returned. Screens and map are optional, so a test can
 * also check what happens before they are added. SetUp opens no city: a test or a derived fixture
 * calls OpenDemo or Open itself.
 */
#pragma once
// The directory objects' test surroundings: a data-file component over a
// city file written by the table writer (the demo city or hand-made tables),
// the directory's own components, and fakes of the screens, the screen
// manager and the map that the objects talk to.
#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/DirectoryManager.h"
#include "directory/objects/MapElements.h"
#include "directory/objects/PublicTransport.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_tables.h"
#include "testkit/fake_data_file.h"
#include "testkit/screen_manager_stub.h"

#include <QMap>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DirectoryTest {

// The current city for the objects: one query cache per thread over the file.
using testkit::FakeDataFile;

// One recorded screen switch.
struct Switch {
    // Object name of the frame, or "?" when the frame is null or is not a QObject.
    std::string screen;
    System::PropertyList state;
    int mode = 0;
};

// Records requests without acting on them: no frame is activated and no dialog is run, so the
// calling code continues at once.
class FakeScreenManager : public testkit::ScreenManagerStub {
    Q_OBJECT
public:
    FakeScreenManager() : testkit::ScreenManagerStub("ScreenManager") {}
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList& state, int mode,
                       const QVariant&) override
    {
        Switch s;
        // The frame interface is not known to be a QObject, so the name is reached by a cast
        // across to the frame's other base; a failed cast gives null, handled on the next line.
        QObject* object = dynamic_cast<QObject*>(frame.get());
        s.screen = object ? object->objectName().toStdString() : std::string("?");
        s.state = state;
        s.mode = mode;
        switches.push_back(s);
    }
    void ShowModalDialog(const System::IModalDialogPtr& dialog) override { dialogs.push_back(dialog); }
    std::vector<Switch> switches;
    std::vector<System::IModalDialogPtr> dialogs;
};

// A screen that serves one frame interface; named by its component name.
template <class I>
class FakeScreen : public System::NVComponentBase, public System::IScreenFrame, public I {
public:
    explicit FakeScreen(const std::string& name) : System::NVComponentBase(name)
    {
        // The object name must be set as well as the component name, because FakeScreenManager
        // reads it to fill Switch::screen.
        setObjectName(QString::fromStdString(name));
    }
    void Initialize() override
    {
        // Registered under both interfaces, so the same object serves as the generic frame to
        // switch to and as the specific list interface I.
        RegisterComponent();
        RegisterInterface<System::IScreenFrame>(this);
        RegisterInterface<I>(this);
    }
    void Activate() override {}
};

// Both show methods write to one vector, so their relative order is kept; the field "what" tells
// them apart.
class FakeListScreen : public FakeScreen<Directory::IOrganizationListFrame> {
public:
    FakeListScreen() : FakeScreen("OrganizationListFrame") {}
    void ShowFilials(const QString& caption, const QList<int>& ids, int behavior, int sortType, bool sorted) override
    {
        calls.push_back({"filials", caption, ids, behavior, sortType, sorted});
    }
    void ShowOrganizations(const QString& caption, const QList<int>& ids, int behavior, int sortType,
                           bool sorted) override
    {
        calls.push_back({"organizations", caption, ids, behavior, sortType, sorted});
    }
    // Filled by position from braces. behavior and sortType are both int, so swapping them here
    // would still compile and quietly exchange the recorded values.
    struct Call {
        std::string what;
        QString caption;
        QList<int> ids;
        int behavior, sortType;
        bool sorted;
    };
    std::vector<Call> calls;
};

class FakeFilialListScreen : public FakeScreen<Directory::IOrganizationFilialListFrame> {
public:
    FakeFilialListScreen() : FakeScreen("OrganizationFilialListFrame") {}
    void ShowGroup(const boost::shared_ptr<Directory::OrganizationFilialObjectsGroup>& group) override
    {
        // Keeps a share in the group, so it stays alive for the test and shows later changes to
        // the same object, not a snapshot.
        groups.push_back(group);
    }
    std::vector<boost::shared_ptr<Directory::OrganizationFilialObjectsGroup>> groups;
};

// The map screen: records what it was asked.
class FakeCartoView : public System::NVComponentBase, public System::IScreenFrame, public Cartography::ICartoView {
public:
    FakeCartoView() : System::NVComponentBase("CartoViewFrame") { setObjectName(QStringLiteral("CartoViewFrame")); }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::ICartoView>(this);
    }
    void Activate() override {}
    void Redraw(int what) override { calls.push_back("redraw:" + std::to_string(what)); }
    void ShowMapElementBounds(int id) override { calls.push_back("fit:" + std::to_string(id)); }
    void ShowMapElement(int id, int index) override
    {
        calls.push_back("callout:" + std::to_string(id) + ":" + std::to_string(index));
    }
    // One list for all three calls, in the order they came. ShowMapElement(12, 0) adds
    // "callout:12:0", Redraw(65535) adds "redraw:65535".
    std::vector<std::string> calls;
};

// What the factory was asked to draw. A line sets the style alone, so index and point keep their
// defaults; a marker sets all three. Tests read it by casting the returned pointer back to this
// type.
struct FakeGraphics : Cartography::IDynamicGraphics {
    std::string style;
    int index = 0;
    System::SpatialPoint point;
};

class FakeGraphicsFactory : public System::NVComponentBase, public Cartography::IDynamicGraphicsFactory {
public:
    FakeGraphicsFactory() : System::NVComponentBase("MapProject") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::IDynamicGraphicsFactory>(this);
    }
    void Activate() override {}
    // The geometry and the number are dropped, so a test can check which style a line was given
    // but not its course.
    Cartography::IDynamicGraphicsPtr CreateLine(const std::string& style, int, const System::ISpatialObjectPtr&) override
    {
        auto g = boost::make_shared<FakeGraphics>();
        g->style = style;
        return g;
    }
    Cartography::IDynamicGraphicsPtr CreateMarker(const std::string& style, int index, const System::SpatialPoint& p,
                                                  int) override
    {
        auto g = boost::make_shared<FakeGraphics>();
        g->style = style;
        g->index = index;
        g->point = p;
        return g;
    }
};

// A stopping platform of the map: its map id, at (10 * id, 20 * id).
class FakePlatform : public System::ActiveObject<System::IActiveObject> {
public:
    explicit FakePlatform(int id) : id_(id) {}
    System::ActiveObjectType Type() const override { return System::ClassRegistry::GetClassId("inf:geo_umlrostp"); }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QString(); }
    QString Caption() const override { return QString(); }
    System::ISpatialObjectPtr SpatialObject() const override
    {
        // The position follows from the id, so a test can work it out: platform 7 lies at (70,
        // 140).
        return System::ISpatialObjectPtr(new System::SpatialObject(System::SpatialPoint(10 * id_, 20 * id_)));
    }

private:
    int id_;
};

// One component answers for two map interfaces: it makes platforms and route geometry, and gives
// neutral replies to the rest.
class FakeMapObjects : public System::NVComponentBase,
                       public Cartography::ICartoObjectFactory,
                       public Cartography::IMapProjectComponent {
public:
    FakeMapObjects() : System::NVComponentBase("MapObjects") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::ICartoObjectFactory>(this);
        RegisterInterface<Cartography::IMapProjectComponent>(this);
    }
    void Activate() override {}
    System::IActiveObjectPtr CreateObject(const std::string& layer, uint32_t mapId) override
    {
        // Platforms exist in this layer alone; a request for another layer gets a null pointer.
        // Any id is accepted here, since nothing is looked up.
        if (layer != "UMLROSTP")
            return System::IActiveObjectPtr();
        return System::IActiveObjectPtr(new FakePlatform(int(mapId)));
    }
    System::ISpatialObjectPtr CreateSpatialObjects(const std::string& layer, const QList<uint32_t>& ids,
                                                   int owner) override
    {
        lines.push_back({layer, ids, owner});
        // The rectangle carries the arguments back: three ids for owner 12 give (0, 0, 3, 12), so
        // the result shows which request produced it.
        return System::ISpatialObjectPtr(new System::SpatialObject(System::SpatialRect(0, 0, ids.size(), owner)));
    }
    System::SpatialRect GetMapBounds() override { return System::SpatialRect(); }
    Cartography::GeoRect GetGeoBounds() override { return Cartography::GeoRect(); }
    bool ContainsPoint(const System::SpatialPoint&) override { return false; }
    System::ISpatialObjectPtr CreateSpatialObject(const std::string&, int, int) override
    {
        return System::ISpatialObjectPtr();
    }
    // Returns without calling the callback, as if no object were found; the rectangle version
    // below does the same.
    void EnumerateObjectsAt(const std::string&, const System::SpatialPoint&, int, Cartography::IMapObjectCallback*) override
    {
    }
    void EnumerateObjectsInRect(const std::string&, const System::SpatialRect&, int,
                                Cartography::IMapObjectCallback*) override
    {
    }
    int GetMapMode() override { return 3; }
    struct Line {
        std::string layer;
        QList<uint32_t> ids;
        int owner;
    };
    std::vector<Line> lines;
};

// The demo city, generated once per run.
struct DemoCity {
    // The rows from which the file is built, so a test can derive its expected values from them.
    fixtures::city::city_data data;
    std::string file;
};
// The same object is returned to every test of the run, so it must stay unchanged; a test that
// needs other rows builds its own city and calls Open.
const DemoCity& Demo();

// Registers the data file and the directory's components for one test and
// takes them out again at its end; fakes are added on demand.
class DirectoryFixture : public ::testing::Test {
protected:
    // A derived fixture that overrides this must call it before opening a city, because it creates
    // dataFile_.
    void SetUp() override;
    void TearDown() override;

    void OpenDemo();
    void Open(const fixtures::city::city_data& c, const fixtures::datafile::options_values& o = {});

    // Registers the component and stores the holder until TearDown; the returned pointer is for
    // use within the test and must not be deleted by it. A test that has to remove a component
    // earlier calls Register itself and resets the holder.
    template <class T>
    T* Add(T* component)
    {
        holders_.push_back(System::NVComponentBase::Register(component));
        return component;
    }

    Directory::DirectoryManagerPtr Manager() { return Directory::GetDirectoryManager(); }

    // Null until SetUp has run, which TearDown allows for. The matching holder is the first one in
    // holders_.
    FakeDataFile* dataFile_ = nullptr;

private:
    // In order of registration, which TearDown relies on to undo it backwards.
    std::vector<System::ComponentHolderPtr> holders_;
};

} // namespace DirectoryTest

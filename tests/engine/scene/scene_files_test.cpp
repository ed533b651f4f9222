/*
 * Saves scene trees as XML, reads them back and compares the two, and feeds the reader
 * hand-written, damaged and too deeply nested documents. FileScene owns the driver, file system
 * and manager of one test and the file it may write; its readInto() passes bytes from memory to
 * whichever manager is to receive them. Trees are compared in two steps, first their shape through
 * describe(), then each node's attributes as text. The small factories and the mesh loader supply
 * what the reader needs for nodes that depend on a mesh, a font or a parent of a certain kind. The
 * last test pins the written text character by character.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../foundation/log_capture.h"
#include "engine/attributes/attributes.h"
#include "engine/foundation/file_system.h"
#include "engine/scene/animated_mesh_node.h"
#include "engine/scene/shadow_volume_node.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_node_animators.h"
#include "engine/scene/shape_nodes.h"
#include "engine/scene/mesh_node.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;
using scenetest::RecordingDriver;

namespace {

// A font that draws nothing.
class QuietFont : public ISceneFont {
public:
    void drawText(const stringw&, const rect<int>&, SColor32, bool, bool, const rect<int>*) override {}
    uint32_t fontKind() const override { return 1; }
    int32_t kerning(const char16_t*, const char16_t*) const override { return 0; }
    IGlyphBank* glyphBank() override { return nullptr; }
    uint32_t glyphIndexOf(const char16_t*) const override { return 0; }
};

// Makes the node kinds the default factory refuses for want of a mesh, font or file.
class ExtraFactory : public ISceneNodeFactory {
public:
    explicit ExtraFactory(ISceneManager* manager) : manager_(manager) {}
    ~ExtraFactory() override { font_->drop(); }
    ISceneNode* makeNodeByName(const char* name, ISceneNode* parent) override
    {
        // The text and colour are placeholders; the attributes read after the node is made bring
        // the saved ones.
        if (std::string(name) == "text")
            return manager_->newTextNode(font_, stringw(u"?"), SColor32(0xFFFFFFFFu), parent);
        // The trailing true asks for a node although there is no mesh yet; without it a null mesh
        // gives no node and the saved mesh name would have nothing to go to.
        if (std::string(name) == "mesh")
            return manager_->newMeshNode(nullptr, parent, -1, false, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true);
        // A water surface needs some mesh to start from; its attributes name its own.
        if (std::string(name) == "waterSurface")
            if (IAnimatedMesh* start = manager_->meshStore()->findMesh(stringw(u"ball-mesh")))
                return manager_->newWaterSurfaceNode(start->meshForFrame(0), 2, 300, 10, parent);
        // A missing ball mesh in the cache ends up here as well: no later name matches, so the
        // water surface is refused with null.
        if (std::string(name) == "volumeLight")
            return manager_->newVolumeLightNode(parent);
        if (std::string(name) == "animatedMesh")
            return manager_->newAnimatedMeshNode(nullptr, parent, -1, false, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true);
        // A shadow volume is made by its owner, so it only works below an animated mesh node. For
        // any other parent, or none, the cast gives null and control runs on to the final return.
        if (std::string(name) == "shadowVolume")
            if (auto* owner = dynamic_cast<IAnimatedMeshSceneNode*>(parent))
                return owner->createShadowVolume();
        if (std::string(name) == "octTree")
            return manager_->newOctTreeNode(nullptr, parent, -1, false, 128, true);
        if (std::string(name) == "terrain")
            return manager_->newTerrainNode(stringw(), parent, -1, false, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, SColor32(0xFFFFFFFFu), 5, 17, 0,
                                            true);
        return nullptr;
    }
    ISceneNode* makeNode(uint32_t, ISceneNode*) override { return nullptr; }
    uint32_t nodeTypeCount() const override { return 1; }
    // The type list names the volume light alone, though makeNodeByName answers to more names. The
    // string given for this code must be one that makeNodeByName knows, since a file stores the
    // name and the reader makes the node from it.
    uint32_t nodeTypeAt(uint32_t) const override { return kindCode('v', 'o', 'l', 'l'); }
    const char* nodeTypeName(uint32_t code) const override { return code == kindCode('v', 'o', 'l', 'l') ? "volumeLight" : nullptr; }
    const char* nodeTypeNameAt(uint32_t) const override { return "volumeLight"; }

private:
    ISceneManager* manager_;
    // Holds the reference that new gives; the destructor drops it.
    QuietFont* font_ = new QuietFont;
};

// Notes which user-data calls the manager makes: userDataFor() is asked while saving, the other
// two report while reading. One object for each direction keeps the two apart.
class Notes : public ISceneUserData {
public:
    void nodeLoaded(ISceneNode* node) override { loaded.push_back(node->name()); }
    void userDataRead(ISceneNode* node, vxl::IAttributes* a) override { read.push_back(std::string(node->name()) + "=" + a->getString("Note").c_str()); }
    vxl::IAttributes* userDataFor(ISceneNode* node) override
    {
        // Null means that nothing is saved for the node, which is why only the box turns up in the
        // read list later.
        if (std::string(node->name()) != "box")
            return nullptr;
        auto* a = new vxl::CAttributes;
        a->addString("Note", "heavy");
        // Returned with the reference from new still on it; nothing here drops it.
        return a;
    }
    std::vector<std::string> loaded, read;
};

// Draws shadow volumes, so that animated meshes may have them.
class StencilDriver : public RecordingDriver {
public:
    bool hasFeature(uint32_t feature) const override { return feature == 6 || RecordingDriver::hasFeature(feature); }
};

// Must be created inside a running test, because path asks GoogleTest for the current test's name
// and there is none outside.
struct FileScene {
    // Members are initialised in the order they are declared, so driver and files have to stay
    // declared above manager, which is built from both.
    FileScene() : driver(new StencilDriver), files(vxl::createFileSystem()), manager(new CSceneManager(driver, files)) {}
    ~FileScene()
    {
        // The manager goes first because it was built on the other two.
        manager->drop();
        files->drop();
        driver->drop();
        // Tests that never wrote the file come through here too; remove() then just fails and its
        // result is ignored.
        std::remove(path.c_str());
    }
    std::vector<uint8_t> bytes() const
    {
        // Binary mode keeps the UTF-16 bytes and the line ends exactly as written. A file that
        // cannot be opened gives an empty vector.
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A manager of its own that reads the given bytes.
    bool readInto(CSceneManager* target, std::vector<uint8_t> data, ISceneUserData* notes = nullptr)
    {
        // Taken before the spare byte is appended, so the reader is told the true length, 0 for an
        // empty document.
        const int32_t size = static_cast<int32_t>(data.size());
        data.push_back(0); // a buffer even for an empty file
        // data is this function's own copy: the caller's bytes do not gain the spare one, and the
        // memory lasts until after the file is dropped.
        vxl::IReadFile* f = files->createMemoryReadFile(data.data(), size, stringw(u"scene.xml"), false);
        const bool ok = target->readSceneFrom(f, notes);
        f->drop();
        return ok;
    }

    RecordingDriver* driver;
    vxl::IFileSystem* files;
    CSceneManager* manager;
    // One name per test, so tests run side by side in the same folder do not overwrite each
    // other's file.
    std::string path = "scene_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".xml";
};

// Copies the characters one to one without a byte-order mark, so the hand-written documents reach
// the reader in another encoding than the UTF-16 it writes itself.
std::vector<uint8_t> utf8(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The tree in pre-order as "kind name id" lines, with the depth as indentation.
void describe(ISceneNode* node, std::string& out, int depth = 0)
{
    // The first character sits in the lowest byte: 'emty' is 0x79746D65, and shifting by 0, 8, 16
    // and 24 gives e, m, t, y.
    const uint32_t k = node->kindCode();
    out += std::string(static_cast<size_t>(depth), ' ') + std::string{char(k), char(k >> 8), char(k >> 16), char(k >> 24)} + " " +
           node->name() + " " + std::to_string(node->identifier()) + "\n";
    for (ISceneNode* child : node->children())
        describe(child, out, depth + 1);
}

} // namespace

// Gives the nodes values that can be told apart, saves them with user data and reads the file into
// a second manager. Ids and names double as handles, since the copies have other addresses.
TEST(SceneFiles, SavedTreeReadsBackWithTheSameAttributes)
{
    FileScene s;
    s.manager->assignName("root");
    s.manager->setAmbientColour(SColorFloat(0.25f, 0.5f, 0.75f, 1.0f));
    ISceneNode* box = s.manager->newCubeNode(4.0f, nullptr, 3, false, {1, 2, 3}, {0, 90, 0}, {2, 2, 2});
    box->assignName("box");
    box->materialAt(0).MaterialTypeParam = 0.5f;
    ISceneNodeAnimator* spin = s.manager->newRotationAnimator({0, 1.5f, 0});
    box->attachAnimator(spin);
    // The node keeps its own reference, so only the one from creation is given up; the animator is
    // still there to be saved.
    spin->drop();
    ISceneNode* lamp = s.manager->newLightNode(box, {0, 10, 0}, SColorFloat(1, 0.5f, 0, 1), 50.0f, 4);
    lamp->assignName("lamp");
    ISceneNode* group = s.manager->newEmptyNode(nullptr, 5);
    group->assignName("group");
    group->setShown(false);
    ISceneNode* eye = s.manager->newCameraNode(group, {0, 0, -20}, {0, 0, 0}, 6);
    eye->assignName("eye");
    ISceneNode* ball = s.manager->newSphereNode(2.5f, 8, group, 7);
    ball->assignName("ball");
    ISceneNode* sign = s.manager->newBillboardNode(nullptr, {3, 4}, {0, 5, 0}, 8);
    sign->assignName("sign");
    ISceneNode* frame = s.manager->newDummyTransformNode(nullptr, 9);
    frame->assignName("frame");
    ISceneNode* helper = s.manager->newEmptyNode(group, 10);
    // Marks a subtree that must not be saved. The child added next carries no mark of its own and
    // has to vanish with its parent.
    helper->IsDebugObject = 1;
    s.manager->newEmptyNode(helper, 11);

    Notes notes;
    ASSERT_TRUE(s.manager->writeSceneFile(stringw(s.path.c_str()), &notes));
    const std::vector<uint8_t> bytes = s.bytes();
    // UTF-16 little-endian text behind its byte-order mark.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFE, '<', 0}), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));

    CSceneManager* copy = new CSceneManager(s.driver, s.files);
    Notes back;
    ASSERT_TRUE(copy->readSceneFile(stringw(s.path.c_str()), &back));
    std::string expected, got;
    // The helper has no name, so its line shows two spaces before the id: "  emty  10" at depth 2,
    // its child one space deeper. Exactly these two lines are cut from the expected text before
    // comparing.
    describe(s.manager, expected);
    describe(copy, got);
    // The debug object and its subtree are not saved.
    expected.erase(expected.find("  emty  10"), std::string("  emty  10\n   emty  11\n").size());
    EXPECT_EQ(expected, got);
    EXPECT_EQ("root", std::string(copy->name()));
    EXPECT_FLOAT_EQ(0.75f, copy->ambientColour().b);

    for (const char* name : {"box", "lamp", "group", "eye", "ball", "sign", "frame"}) {
        SCOPED_TRACE(name);
        vxl::CAttributes a, b;
        s.manager->findByName(name)->writeAttributes(&a);
        ISceneNode* read = copy->findByName(name);
        ASSERT_NE(nullptr, read);
        read->writeAttributes(&b);
        // Stops the test on a difference, because the loop below uses a's positions to index b.
        // Comparing by position also means that the order of the attributes has to match.
        ASSERT_EQ(a.count(), b.count());
        for (uint32_t i = 0; i < a.count(); ++i)
            EXPECT_EQ(narrow(a.attributeAt(i)->asTextW()), narrow(b.attributeAt(i)->asTextW())) << a.nameAt(i);
    }
    ISceneNode* readBox = copy->findByName("box");
    EXPECT_FLOAT_EQ(0.5f, readBox->materialAt(0).MaterialTypeParam);
    ASSERT_EQ(1u, readBox->animators().size());
    // The list holds base pointers, so the cast is what proves that the file's type name led back
    // to a rotation animator. The size check above makes begin() valid.
    auto* readSpin = dynamic_cast<CSceneNodeAnimatorRotation*>(*readBox->animators().begin());
    ASSERT_NE(nullptr, readSpin);
    EXPECT_EQ(vector3d<float>(0, 1.5f, 0), readSpin->Rotation);
    EXPECT_FALSE(copy->findByName("group")->isShown());
    // User data: saved for the box, read back for it; every built node is reported once, children first.
    EXPECT_EQ((std::vector<std::string>{"box=heavy"}), back.read);
    EXPECT_EQ((std::vector<std::string>{"lamp", "box", "eye", "ball", "group", "sign", "frame", "root"}), back.loaded);
    copy->drop();
}

// Covers kinds that need a mesh, font or owner. The nodes carry the ids 2 to 9, and each copy is
// looked up by the id of its original.
TEST(SceneFiles, NodeKindsOfOtherFactoriesRoundTripThroughThem)
{
    FileScene s;
    auto* extra = new ExtraFactory(s.manager);
    s.manager->registerNodeFactory(extra);
    extra->drop();
    IVolumeLightSceneNode* beam = s.manager->newVolumeLightNode(nullptr, 2, 5, 6, SColor32(0xFF010203u), SColor32(0x00040506u));
    ITerrainSceneNode* ground = s.manager->newTerrainNode(stringw(), nullptr, 3, false, {1, 0, 1}, {0, 0, 0}, {2, 1, 2},
                                                          SColor32(0xFFFFFFFFu), 5, 17, 0, true);
    ground->setTextureRepeat(4, 2);
    // The name matters beyond this test body: ExtraFactory looks for "ball-mesh" in the cache to
    // start a water surface.
    IAnimatedMesh* ballMesh = s.manager->newSphereMesh(stringw(u"ball-mesh"), 3.0f, 8, 8);
    ISceneNode* tree = s.manager->newOctTreeNodeFromAnimated(ballMesh, nullptr, 4, false, 16);
    ASSERT_NE(nullptr, tree);
    IAnimatedMeshSceneNode* walker = s.manager->newAnimatedMeshNode(ballMesh, nullptr, 5, false, {3, 0, 3});
    ASSERT_NE(nullptr, walker);
    walker->setPlaybackRate(12.0f);
    // Becomes a child of the walker in the saved tree, so on reading the factory is handed the new
    // walker as parent and can ask it for the shadow.
    ISceneNode* shadow = walker->createShadowVolume(nullptr, 6);
    ASSERT_NE(nullptr, shadow);
    IAnimatedMesh* boxMesh = s.manager->newArrowMesh(stringw(u"arrow-mesh"), 4, 8, 2, 1, 0.2f, 0.5f, SColor32(0xFF00FF00u),
                                                     SColor32(0xFF0000FFu));
    IMeshSceneNode* plain = s.manager->newMeshNode(boxMesh->meshForFrame(0), nullptr, 7, false, {0, 1, 0});
    // Differs on purpose from what the factory starts with, which is the ball mesh with 2, 300 and
    // 10. Whatever the attributes say about these values can only match if the file's replaced the
    // starting ones.
    ISceneNode* pond = s.manager->newWaterSurfaceNode(boxMesh->meshForFrame(0), 3, 200, 12, nullptr, 8);
    auto* font = new QuietFont;
    ITextSceneNode* label = s.manager->newTextNode(font, stringw(u"here"), SColor32(0xFFFFFFFFu), nullptr, {0, 9, 0}, 9);
    font->drop();
    label->assignName("label");
    ASSERT_TRUE(s.manager->writeSceneFile(stringw(s.path.c_str())));

    // A manager sharing the mesh cache finds the oct-tree's mesh by its name.
    auto* copy = static_cast<CSceneManager*>(s.manager->newSceneManager(false));
    // A factory creates nodes in the manager it was given, so the copy needs one of its own; the
    // first would build them in the original scene.
    extra = new ExtraFactory(copy);
    copy->registerNodeFactory(extra);
    extra->drop();
    ASSERT_TRUE(copy->readSceneFile(stringw(s.path.c_str())));
    for (ISceneNode* original :
         {static_cast<ISceneNode*>(beam), static_cast<ISceneNode*>(ground), tree, static_cast<ISceneNode*>(walker), shadow,
          static_cast<ISceneNode*>(plain), pond, static_cast<ISceneNode*>(label)}) {
        ISceneNode* read = copy->findById(original->identifier());
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(original->kindCode(), read->kindCode());
        vxl::CAttributes a, b;
        original->writeAttributes(&a);
        read->writeAttributes(&b);
        ASSERT_EQ(a.count(), b.count());
        for (uint32_t i = 0; i < a.count(); ++i)
            EXPECT_EQ(narrow(a.attributeAt(i)->asTextW()), narrow(b.attributeAt(i)->asTextW())) << a.nameAt(i);
    }
    // The factory makes the oct-tree node without a mesh, so it only reaches the original's number
    // of materials once the mesh was found by name and the tree built from it.
    EXPECT_EQ(tree->materialCount(), copy->findById(4)->materialCount());
    copy->drop();
}

TEST(SceneFiles, ReadsAHandWrittenDocumentSkippingWhatItDoesNotKnow)
{
    FileScene s;
    vxetest::LogCapture log;
    // Mixes good content with things to pass over: three material sets for a node with one
    // material, an animator type that yields nothing, an unknown node type with a cube inside, an
    // unknown element and an id that is not a number.
    const std::string document = R"(<?xml version="1.0"?>
<vxe_scene>
  <attributes><string name="Name" value="hand"/><int name="Id" value="70"/></attributes>
  <node type="cube">
    <attributes><string name="Name" value="first"/><int name="Id" value="1"/><float name="Size" value="4"/>
      <vector3d name="Position" value="1, 2, 3"/></attributes>
    <materials><attributes><enum name="Type" value="trans_add"/></attributes><attributes/><attributes/></materials>
    <animators><attributes><string name="Type" value="rotation"/><vector3d name="Rotation" value="0, 2, 0"/></attributes>
      <attributes><string name="Type" value="followSpline"/></attributes></animators>
  </node>
  <node type="teapot"><attributes><string name="Name" value="lost"/></attributes><node type="cube"/></node>
  <gadget/>
  <node type="empty"><attributes><string name="Name" value="last"/><int name="Id" value="x12"/></attributes></node>
</vxe_scene>
)";
    ASSERT_TRUE(s.readInto(s.manager, utf8(document)));
    std::string tree;
    describe(s.manager, tree);
    // The cube inside the teapot is gone along with it, reading goes on after the gadget, and the
    // id "x12" comes out as 0.
    EXPECT_EQ("unkn hand 70\n cube first 1\n emty last 0\n", tree);
    EXPECT_TRUE(log.contains("Could not create scene node of unknown type"));
    EXPECT_TRUE(log.contains("Found unknown element in scene file"));
    ISceneNode* first = s.manager->findByName("first");
    EXPECT_EQ(vector3d<float>(1, 2, 3), first->relativePosition());
    EXPECT_FLOAT_EQ(4.0f, static_cast<CCubeSceneNode*>(first)->edgeLength());
    EXPECT_EQ(1u, first->animators().size());
    EXPECT_EQ(1u, first->materialCount());

    // Material sets beyond a node's count are read and dropped: the set at
    // index count neither replaces the node's last material nor the record
    // shared by nodes without one.
    for (const char* kind : {"cube", "sphere"}) {
        SCOPED_TRACE(kind);
        CSceneManager* target = new CSceneManager(s.driver, s.files);
        const float sharedBefore = target->newEmptyNode()->materialAt(0).Shininess;
        // Were the shared record's value already 7, the comparison at the end of the loop could
        // not notice a stray write.
        ASSERT_NE(7.0f, sharedBefore);
        // The value 3 belongs to the node's only material at index 0; 7 comes at index 1, just
        // past the end, and must show up nowhere.
        const std::string one = std::string("<vxe_scene><node type=\"") + kind +
                                "\"><attributes><string name=\"Name\" value=\"one\"/></attributes><materials>"
                                "<attributes><float name=\"Shininess\" value=\"3\"/></attributes>"
                                "<attributes><float name=\"Shininess\" value=\"7\"/></attributes>"
                                "</materials></node></vxe_scene>";
        ASSERT_TRUE(s.readInto(target, utf8(one)));
        ISceneNode* node = target->findByName("one");
        ASSERT_NE(nullptr, node);
        ASSERT_EQ(1u, node->materialCount());
        EXPECT_EQ(3.0f, node->materialAt(0).Shininess);
        EXPECT_EQ(sharedBefore, target->newEmptyNode()->materialAt(0).Shininess);
        target->drop();
    }
}

// Each bad document goes to a manager of its own, which must still be without children afterwards:
// a document is checked as a whole before the first node is made.
TEST(SceneFiles, TruncatedGarbledOrTooDeepDocumentsAreRefusedBeforeAnythingIsBuilt)
{
    FileScene s;
    vxetest::LogCapture log;
    s.manager->newCubeNode(2.0f, nullptr, 1)->assignName("a");
    s.manager->newEmptyNode(nullptr, 2);
    ASSERT_TRUE(s.manager->writeSceneFile(stringw(s.path.c_str())));
    const std::vector<uint8_t> whole = s.bytes();

    std::vector<std::vector<uint8_t>> bad;
    // The file ends with the closing tag and two line ends, 16 characters or 32 bytes. Cutting 32
    // removes the whole tag, cutting 30 leaves its "<". 40 bytes stop inside the XML declaration,
    // 3 stop halfway through the first character, and 0 is an empty file.
    for (size_t cut : {whole.size() - 32, whole.size() - 30, whole.size() / 2, size_t(40), size_t(3), size_t(0)})
        bad.push_back(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    bad.push_back(utf8("this is not a scene"));
    // Well-formed, but the outermost element has the wrong name; the next two close their tags in
    // the wrong order or not at all.
    bad.push_back(utf8("<scene><node type=\"cube\"></node></scene>"));
    bad.push_back(utf8("<vxe_scene><node type=\"cube\"></vxe_scene></node>"));
    bad.push_back(utf8("<vxe_scene><node type=\"cube\">"));
    std::string deep = "<vxe_scene>";
    for (int i = 0; i < 300; ++i)
        deep += "<node type=\"empty\">";
    for (int i = 0; i < 300; ++i)
        deep += "</node>";
    bad.push_back(utf8(deep + "</vxe_scene>"));
    std::vector<uint8_t> garbled = whole;
    // Starts behind the byte-order mark, so the text is still taken as UTF-16. The odd step hits
    // low and high bytes in turn, at 2, 9, 16 and so on.
    for (size_t i = 2; i < garbled.size(); i += 7)
        garbled[i] ^= 0x5A;
    bad.push_back(garbled);

    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        CSceneManager* target = new CSceneManager(s.driver, s.files);
        // Without this the message of an earlier round would satisfy the check below.
        log.lines.clear();
        EXPECT_FALSE(s.readInto(target, bad[i]));
        EXPECT_TRUE(log.contains("Scene is not a valid XML file"));
        EXPECT_TRUE(target->children().empty());
        target->drop();
    }
    // Nesting up to the limit of 256 open elements (the document's own
    // included) is read, one more is refused.
    const struct {
        int nodes;
        bool named; // the innermost node holds an attribute set
        bool read;
    } depths[] = {{100, false, true}, {255, false, true}, {256, false, false}, {254, true, true}, {255, true, false}};
    // The scene element counts as one: 255 nodes make 256 and pass, 256 make 257 and fail. An
    // attribute set takes one more level, so 254 nodes with it still pass and 255 do not. The
    // string element closes itself and adds no level.
    for (const auto& d : depths) {
        SCOPED_TRACE(d.nodes);
        std::string nested = "<vxe_scene>";
        for (int i = 0; i < d.nodes; ++i)
            nested += "<node type=\"empty\">";
        if (d.named)
            nested += "<attributes><string name=\"Name\" value=\"deepest\"/></attributes>";
        for (int i = 0; i < d.nodes; ++i)
            nested += "</node>";
        CSceneManager* target = new CSceneManager(s.driver, s.files);
        EXPECT_EQ(d.read, s.readInto(target, utf8(nested + "</vxe_scene>")));
        array<ISceneNode*> all;
        target->collectByKind(kindCode('e', 'm', 't', 'y'), all);
        // The manager itself is of another kind and is not counted, so the number must be exactly
        // that of the nodes written, or 0 after a refusal.
        EXPECT_EQ(d.read ? uint32_t(d.nodes) : 0u, all.size());
        if (d.read && d.named) {
            ISceneNode* deepest = target->findByName("deepest");
            ASSERT_NE(nullptr, deepest);
            int depth = 0;
            // Climbs from the innermost node to the manager; 254 steps for 254 nodes show that
            // they were nested and not placed side by side.
            for (ISceneNode* up = deepest; up != target; up = up->parent())
                ++depth;
            EXPECT_EQ(d.nodes, depth);
        }
        target->drop();
    }
    // The undamaged bytes are accepted, so the refusals above come from the damage and not from
    // the document they were made of.
    EXPECT_TRUE(s.readInto(s.manager, whole));
}

TEST(SceneFiles, ColladaInstancesSettingIsRestoredAndMissingFilesAreReported)
{
    FileScene s;
    vxetest::LogCapture log;
    s.manager->parameters()->addBool("Collada.SceneInstances", true);
    // An empty scene is enough here: the setting has to be true again once the read is over.
    EXPECT_TRUE(s.readInto(s.manager, utf8("<vxe_scene></vxe_scene>")));
    EXPECT_TRUE(s.manager->parameters()->getBool("Collada.SceneInstances"));
    EXPECT_FALSE(s.manager->readSceneFile(stringw(u"no-such-scene.xml")));
    EXPECT_TRUE(log.contains("Unable to open scene file"));
    EXPECT_FALSE(s.manager->readSceneFrom(nullptr));
    EXPECT_FALSE(s.manager->writeSceneTo(nullptr));
    // The folder does not exist, so the file cannot be created, and the call has to report that by
    // returning false.
    EXPECT_FALSE(s.manager->writeSceneFile(stringw(u"/no-such-folder/scene.xml")));
}

namespace {

// Accepts every file and answers a one-cube mesh; notes the names it was offered.
class CubeLoader : public IMeshLoader {
public:
    bool acceptsFileName(const stringw&) const override { return true; }
    IAnimatedMesh* loadFromFile(vxl::IReadFile* file) override
    {
        offered.push_back(narrow(file->getFileName()).c_str());
        CGeometryCreator creator;
        SMesh* cube = creator.buildCube({1, 1, 1});
        auto* animated = new SAnimatedMesh(cube);
        // The animated mesh holds its own reference to the cube, so the one from building it is
        // given up. The animated mesh goes out with its creation reference.
        cube->drop();
        return animated;
    }
    std::vector<std::string> offered;
};

// Makes mesh nodes that start empty, so a mesh found on one later can only have come from the name
// in the document. It lists no types, as its test reads a scene and never writes one.
class MeshNodeFactory : public ISceneNodeFactory {
public:
    explicit MeshNodeFactory(ISceneManager* manager) : manager_(manager) {}
    ISceneNode* makeNodeByName(const char* name, ISceneNode* parent) override
    {
        return std::string(name) == "mesh" ? manager_->newMeshNode(nullptr, parent, -1, false, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true)
                                           : nullptr;
    }
    ISceneNode* makeNode(uint32_t, ISceneNode*) override { return nullptr; }
    uint32_t nodeTypeCount() const override { return 0; }
    uint32_t nodeTypeAt(uint32_t) const override { return 0; }
    const char* nodeTypeName(uint32_t) const override { return nullptr; }
    const char* nodeTypeNameAt(uint32_t) const override { return nullptr; }

private:
    ISceneManager* manager_;
};

} // namespace

// Offers the same existing file under an absolute path, a path through the parent folder and its
// plain name. Only the last may get from a scene document to the loader.
TEST(SceneFiles, MeshNamesInAFileStayInsideTheFileSystem)
{
    FileScene s;
    vxetest::LogCapture log;
    const std::string name = "scene_inside.mesh";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // anything reads it.
    std::ofstream(name) << "mesh";
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    const std::string absolute = std::string(cwd) + "/" + name;
    auto* loader = new CubeLoader;
    s.manager->addMeshLoader(loader);
    auto* factory = new MeshNodeFactory(s.manager);
    s.manager->registerNodeFactory(factory);
    factory->drop();

    // The second name is stored as a wide string and the others as narrow ones, so both attribute
    // types are covered.
    const std::string document = "<vxe_scene>"
                                 "<node type=\"mesh\"><attributes><string name=\"Name\" value=\"far\"/>"
                                 "<string name=\"Mesh\" value=\"" + absolute + "\"/></attributes></node>"
                                 "<node type=\"mesh\"><attributes><string name=\"Name\" value=\"up\"/>"
                                 "<stringw name=\"Mesh\" value=\"../" + name + "\"/></attributes></node>"
                                 "<node type=\"mesh\"><attributes><string name=\"Name\" value=\"near\"/>"
                                 "<string name=\"Mesh\" value=\"" + name + "\"/></attributes></node>"
                                 "</vxe_scene>";
    ASSERT_TRUE(s.readInto(s.manager, utf8(document)));
    // The names are noted on arrival at the loader, so a single entry shows that the other two
    // were turned away before any file was handed over.
    EXPECT_EQ((std::vector<std::string>{name}), loader->offered);
    EXPECT_TRUE(log.contains("Refused a file name that leaves its folder"));
    EXPECT_EQ(nullptr, static_cast<IMeshSceneNode*>(s.manager->findByName("far"))->currentMesh());
    EXPECT_NE(nullptr, static_cast<IMeshSceneNode*>(s.manager->findByName("near"))->currentMesh());

    // The program itself may still load by any path.
    EXPECT_NE(nullptr, s.manager->loadMesh(stringw(absolute.c_str())));
    // One load from the document and one from the direct call.
    EXPECT_EQ(2u, loader->offered.size());
    // The test's own reference is kept until here because offered is read through this pointer.
    loader->drop();
    std::remove(name.c_str());
}

// Any change to attribute order, number format, indentation or blank lines shows up here. Adding
// an attribute to the empty node means extending the expected text.
TEST(SceneFiles, WrittenLayoutOfASmallScene)
{
    FileScene s;
    s.manager->assignName("s");
    ISceneNode* group = s.manager->newEmptyNode(nullptr, 2);
    ISceneNodeAnimator* spin = s.manager->newRotationAnimator({0, 1, 0});
    group->attachAnimator(spin);
    spin->drop();
    ASSERT_TRUE(s.manager->writeSceneFile(stringw(s.path.c_str())));
    const std::vector<uint8_t> bytes = s.bytes();
    ASSERT_EQ(0u, bytes.size() % 2);
    std::string text;
    // Skips the two bytes of the mark, then takes the low byte of each pair. The high byte must be
    // 0, which holds for plain ASCII text, and the even size checked above keeps i + 1 in range.
    for (size_t i = 2; i < bytes.size(); i += 2) {
        ASSERT_EQ(0, bytes[i + 1]);
        text += static_cast<char>(bytes[i]);
    }
    // Depth is shown by tabs and lines end in CR LF. Opening the scene or a node and closing
    // either is followed by a blank line, while attribute and animator sets have none.
    const std::string expected =
        "<?xml version=\"1.0\"?>\r\n"
        "<vxe_scene>\r\n\r\n"
        "\t<attributes>\r\n"
        "\t\t<string name=\"Name\" value=\"s\" />\r\n"
        "\t\t<int name=\"Id\" value=\"-1\" />\r\n"
        "\t\t<colorf name=\"AmbientLight\" value=\"0.000000, 0.000000, 0.000000, 0.000000\" />\r\n"
        "\t</attributes>\r\n"
        "\t<node type=\"empty\">\r\n\r\n"
        "\t\t<attributes>\r\n"
        "\t\t\t<string name=\"Name\" value=\"\" />\r\n"
        "\t\t\t<int name=\"Id\" value=\"2\" />\r\n"
        "\t\t\t<vector3d name=\"Position\" value=\"0.000000, 0.000000, 0.000000\" />\r\n"
        "\t\t\t<vector3d name=\"Rotation\" value=\"0.000000, 0.000000, 0.000000\" />\r\n"
        "\t\t\t<vector3d name=\"Scale\" value=\"1.000000, 1.000000, 1.000000\" />\r\n"
        "\t\t\t<bool name=\"Visible\" value=\"true\" />\r\n"
        "\t\t\t<enum name=\"AutomaticCulling\" value=\"false\" />\r\n"
        "\t\t\t<int name=\"DebugDataVisible\" value=\"0\" />\r\n"
        "\t\t\t<bool name=\"IsDebugObject\" value=\"false\" />\r\n"
        "\t\t</attributes>\r\n"
        "\t\t<animators>\r\n"
        "\t\t\t<attributes>\r\n"
        "\t\t\t\t<string name=\"Type\" value=\"rotation\" />\r\n"
        "\t\t\t\t<vector3d name=\"Rotation\" value=\"0.000000, 1.000000, 0.000000\" />\r\n"
        "\t\t\t</attributes>\r\n"
        "\t\t</animators>\r\n"
        "\t</node>\r\n\r\n"
        "</vxe_scene>\r\n\r\n";
    EXPECT_EQ(expected, text);
}

/*
 * Checks how the scene manager gets meshes from open files, from paths and from its shape
 * generators, with all results going into one mesh store. The stub loader notes the names it is
 * offered and the file position at loading, and the captured log shows which way a request went. A
 * request is answered from the store when the name is known; otherwise the loaders are asked,
 * starting with the last one added. Returned meshes belong to the store, so the tests do not drop
 * them.
 */
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "../foundation/log_capture.h"
#include "engine/foundation/files.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

// Accepts names ending in a given text (case-sensitive) and makes an empty mesh.
class SuffixLoader : public IMeshLoader {
public:
    explicit SuffixLoader(const char16_t* suffix) : suffix_(suffix) {}
    bool acceptsFileName(const stringw& name) const override
    {
        // Noted even when the name is refused, so an empty list proves that the loader was not
        // asked. The list is mutable because this query is const.
        offered.push_back(std::u16string(name.c_str()));
        const std::u16string n(name.c_str());
        // The length test has to come first: for a shorter name the unsigned subtraction would
        // wrap round and compare() would throw.
        return n.size() >= suffix_.size() && n.compare(n.size() - suffix_.size(), suffix_.size(), suffix_) == 0;
    }
    IAnimatedMesh* loadFromFile(vxl::IReadFile* file) override
    {
        // Taken before anything is read, so it shows where the manager left the file.
        positions.push_back(file->getPos());
        SMesh* m = new SMesh;
        SAnimatedMesh* a = new SAnimatedMesh(m);
        m->drop();
        return a;
    }
    std::u16string suffix_;
    mutable std::vector<std::u16string> offered;
    std::vector<int32_t> positions;
};

struct LoadScene {
    LoadScene()
    {
        fs = vxl::createFileSystem();
        manager = new CSceneManager(nullptr, fs);
    }
    ~LoadScene()
    {
        // The manager works with the file system, so it is dropped first.
        manager->drop();
        fs->drop();
    }
    vxl::IFileSystem* fs;
    CSceneManager* manager;
};

// QString already holds UTF-16 and utf16() ends it with a zero, so a pointer cast is enough.
stringw wide(const QString& s) { return stringw(reinterpret_cast<const char16_t*>(s.utf16())); }

} // namespace

TEST(MeshLoading, LoadersFromTheLastAndTheCache)
{
    vxetest::LogCapture log;
    LoadScene s;
    static char bytes[] = "mesh bytes";
    // The length 10 covers "mesh bytes" without its closing zero.
    vxl::IReadFile* file = new vxl::CMemoryFile(bytes, 10, stringw(u"Models/Tree.OBJ"), false);
    EXPECT_EQ(nullptr, s.manager->loadMeshFromFile(file)); // no loader
    EXPECT_TRUE(log.contains("Could not load mesh, file format seems to be unsupported: Models/Tree.OBJ"));
    SuffixLoader* early = new SuffixLoader(u".obj");
    SuffixLoader* late = new SuffixLoader(u".obj");
    s.manager->addMeshLoader(early);
    s.manager->addMeshLoader(late);
    s.manager->addMeshLoader(nullptr);
    // Moves off the start, so the position 0 noted by the loader proves a rewind.
    file->seek(4);
    IAnimatedMesh* m = s.manager->loadMeshFromFile(file);
    ASSERT_NE(nullptr, m);
    EXPECT_TRUE(early->offered.empty()); // the last added answered first
    EXPECT_EQ((std::vector<std::u16string>{u"models/tree.obj"}), late->offered); // lowered name
    EXPECT_EQ((std::vector<int32_t>{0}), late->positions); // rewound
    // The manager has released the loader's creation reference, leaving the one in the store.
    EXPECT_EQ(1, m->getReferenceCount()); // the cache's
    EXPECT_TRUE(log.contains("Loaded mesh: Models/Tree.OBJ"));
    EXPECT_EQ(m, s.manager->meshStore()->findMesh(u"models/tree.obj"));
    log.lines.clear();
    EXPECT_EQ(m, s.manager->loadMeshFromFile(file)); // from the cache, silently
    EXPECT_TRUE(log.lines.empty());
    // Still one load: the second request did not reach the loader.
    EXPECT_EQ(1u, late->positions.size());
    file->drop();
    early->drop();
    late->drop();
}

TEST(MeshLoading, LoadMeshByPath)
{
    vxetest::LogCapture log;
    LoadScene s;
    QTemporaryDir dir;
    const QString path = dir.filePath("House.OBJ");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("v 0 0 0\n");
    // Closing writes the buffered text out before the manager opens the same path.
    f.close();
    EXPECT_EQ(nullptr, s.manager->loadMesh(wide(dir.filePath("missing.obj"))));
    EXPECT_TRUE(log.contains("Could not load mesh, because file could not be opened: "));
    EXPECT_EQ(nullptr, s.manager->loadMesh(wide(path)));
    EXPECT_TRUE(log.contains("Could not load mesh, file format seems to be unsupported"));
    // The path is offered unchanged: a lower-case suffix does not match ".OBJ".
    SuffixLoader* lower = new SuffixLoader(u".obj");
    s.manager->addMeshLoader(lower);
    EXPECT_EQ(nullptr, s.manager->loadMesh(wide(path)));
    // Matches the capitals on disk. Loading from an open file offers a lowered name instead, where
    // this suffix would fail.
    SuffixLoader* upper = new SuffixLoader(u".OBJ");
    s.manager->addMeshLoader(upper);
    IAnimatedMesh* m = s.manager->loadMesh(wide(path));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(m, s.manager->loadMesh(wide(path)));
    // Two requests but one load, so the second was answered by the store.
    EXPECT_EQ(1u, upper->positions.size());
    lower->drop();
    upper->drop();
}

TEST(MeshLoading, GeneratedMeshesByName)
{
    LoadScene s;
    IAnimatedMesh* ball = s.manager->newSphereMesh(u"Ball", 5, 8, 8);
    ASSERT_NE(nullptr, ball);
    EXPECT_EQ(1u, ball->frameTotal());
    EXPECT_EQ(vector3d<float>(5, 5, 5), ball->bounds().maxEdge);
    // The name decides: the radius 1 and the smaller counts are ignored because "ball" is already
    // stored.
    EXPECT_EQ(ball, s.manager->newSphereMesh(u"ball", 1, 4, 4)); // the first one again
    EXPECT_EQ(1, ball->getReferenceCount());
    IAnimatedMesh* plane = s.manager->newHillPlaneMesh(u"plane", {1, 1}, {2, 2}, nullptr, 0, {1, 1}, {1, 1});
    ASSERT_NE(nullptr, plane);
    // Two by two tiles need 3 * 3 = 9 corner points.
    EXPECT_EQ(9u, plane->bufferAt(0)->vertexTotal());
    EXPECT_NE(nullptr, s.manager->newArrowMesh(u"arrow", 4, 8, 10, 6, 0.5f, 1, SColor32(1), SColor32(2)));
    IAnimatedMesh* glow = s.manager->newVolumeLightMesh(u"glow", 1, 1, SColor32(1), SColor32(2));
    ASSERT_NE(nullptr, glow);
    EXPECT_EQ(23u, glow->bufferAt(0)->material().MaterialType);
    // A zero count makes no mesh, and the name is not taken by the failed attempt.
    EXPECT_EQ(nullptr, s.manager->newVolumeLightMesh(u"none", 0, 1, SColor32(1), SColor32(2)));
    EXPECT_FALSE(s.manager->meshStore()->hasMesh(u"none"));
    EXPECT_EQ(nullptr, s.manager->newTerrainMesh(u"terrain", nullptr, nullptr, {1, 1}, 1, {2, 2}));
    // Ball, plane, arrow and glow. The repeated ball and the two failed requests add nothing.
    EXPECT_EQ(4u, s.manager->meshStore()->entryTotal());
}

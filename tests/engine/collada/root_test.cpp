// The document root, the asset block, the libraries, the scene node
// builder, and documents read from files and packed archives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "collada_test_util.h"
#include "engine/collada/scene_node_builder.h"
#include "engine/foundation/file_system.h"
#include "fixtures/collada_writer.h"

using namespace colladatest;

namespace {

// Checks one known document with every library filled, and is shared by the test that reads it
// from memory and the one that reads it from a packed archive, so both routes must give the same
// tree. The other tests cover repeated libraries, asset defaults, ownership among scene node
// builders and a large generated mesh. Data flows from XML text or an engine file through the
// reader into a root, whose libraries own the items.
void expectEveryLibrary(const CColladaRoot& root)
{
    EXPECT_EQ(str(root.version), "1.4.1");
    ASSERT_TRUE(root.asset);
    EXPECT_EQ(str(root.asset->author), "Fixture Writer");
    EXPECT_EQ(str(root.asset->authoringTool), "collada_writer");
    EXPECT_EQ(str(root.asset->title), "Every library");
    EXPECT_EQ(str(root.asset->created), "2026-01-01T00:00:00Z");
    EXPECT_EQ(root.asset->upAxis, SColladaAsset::ZUp);
    // The scale is stored in fixed point, so the expected float goes through the same conversion
    // before the exact comparison.
    EXPECT_EQ(root.asset->unitScale, vxe::fixed::fromFloat(0.0254f));

    // These pointers are followed below. ASSERT leaves just this helper when it fails, and the
    // calling test then goes on.
    ASSERT_TRUE(root.animations && root.animationClips && root.cameras && root.controllers && root.effects &&
                root.forceFields && root.geometries && root.images && root.lights && root.materials && root.nodes &&
                root.visualScenes && root.scene);
    ASSERT_EQ(root.geometries->items.size(), 1u) << "the second geometry library is skipped";
    const CColladaGeometry& box = *root.geometries->items[0];
    EXPECT_EQ(str(box.id), "box");
    // Parent pointers lead from item to library to root, so they are valid only as long as the
    // root lives.
    EXPECT_EQ(box.parent, root.geometries.get());
    EXPECT_EQ(root.geometries->parent, &root);
    ASSERT_TRUE(box.mesh);
    EXPECT_EQ(box.mesh->sources[0]->array->floats.size(), 12u);
    // Two triangles share the edge 0-2 and use indices 0 to 3, which fits four points of three
    // floats, the 12 counted above.
    EXPECT_EQ(box.mesh->primitives[0]->indexLists[0], (std::vector<int>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(str(root.animations->items[0]->channels[0].source), "anim-s");
    EXPECT_EQ(root.animationClips->items[0]->end, 1.0f);
    EXPECT_EQ(root.cameras->items[0]->optics->yfovOrYmag.value, 45.0f);
    EXPECT_TRUE(root.controllers->items[0]->skin);
    const auto& profile = *root.effects->items[0]->profiles[0];
    EXPECT_EQ(profile.newParams[1]->value.sampler()->minFilter, FilterMode::Linear);
    EXPECT_EQ(str(profile.techniques[0]->shading->diffuse->texture), "samp");
    EXPECT_EQ(str(root.forceFields->items[0]->id), "wind");
    EXPECT_EQ(str(root.images->items[0]->source), "box.png");
    EXPECT_EQ(root.lights->items[0]->type, CColladaLight::Directional);
    EXPECT_EQ(str(root.materials->items[0]->instanceEffect->url), "fx");
    EXPECT_EQ(str(root.nodes->items[0]->instanceLights[0]->url), "sun");
    const auto& scene = *root.visualScenes->items[0];
    ASSERT_EQ(scene.nodes.size(), 2u);
    EXPECT_EQ(str(scene.nodes[0]->instanceGeometries[0]->bindMaterial->instanceMaterials[0]->target), "mat");
    EXPECT_EQ(str(root.scene->instanceVisualScene->url), "scene");
}

TEST(ColladaRoot, FullDocumentFillsEveryLibraryAndTheAsset)
{
    auto root = readDocument(fixtures::collada::librariesDocument());
    ASSERT_TRUE(root);
    expectEveryLibrary(*root);
}

TEST(ColladaRoot, LibrariesKeepEveryItemInOrderAndOnlyTheFirstLibraryOfAKind)
{
    // Items are not merged by id, so the second "a" stays as a third entry. The later geometry
    // library and the physics library, which also contains a geometry, must add nothing to the
    // list.
    auto root = readDocument(R"(<?xml version="1.0"?><!-- c --><COLLADA version="1.5">
        <library_geometries><geometry id="a"/><geometry id="b"/><geometry id="a"/><extra/></library_geometries>
        <library_geometries><geometry id="c"/></library_geometries>
        <library_physics_models><geometry/></library_physics_models>
        <library_materials><material id="m1"/></library_materials>
        <extra type="root-extra"/>
    </COLLADA>)");
    ASSERT_TRUE(root);
    EXPECT_EQ(str(root->version), "1.5");
    ASSERT_EQ(root->geometries->items.size(), 3u);
    EXPECT_EQ(str(root->geometries->items[2]->id), "a");
    // An extra inside a library goes to the library's own list, separate from the one the root
    // keeps.
    EXPECT_EQ(root->geometries->extras.size(), 1u);
    EXPECT_EQ(root->materials->items.size(), 1u);
    EXPECT_EQ(root->extras.size(), 1u);
    EXPECT_FALSE(root->images);
    EXPECT_FALSE(root->scene);
    EXPECT_FALSE(root->asset);

    // Without a COLLADA root element there is no result at all, whereas an empty COLLADA element
    // below still gives a root with no libraries.
    EXPECT_FALSE(readDocument("<other><collada/></other>"));
    EXPECT_FALSE(readDocument(""));
    auto bare = readDocument("<COLLADA/>");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->geometries);
}

TEST(ColladaAsset, UnitsAxesContributorsAndNestedNames)
{
    // Rows pair an asset fragment with the axis and scale it must give. A missing unit element
    // means scale 1, but a unit without a meter attribute means 0, so the two cases must be kept
    // apart.
    struct Case {
        const char* content;
        int upAxis;
        float scale;
    } cases[] = {
        {"<up_axis>Y_UP</up_axis>", 0, 1.0f},
        {"<up_axis>Z_UP</up_axis>", 1, 1.0f},
        {"<up_axis>X_UP</up_axis>", 2, 1.0f},
        {"<up_axis/>", 0, 1.0f},
        {"<unit meter=\"0.0254\"/>", 0, 0.0254f},
        {"<unit meter=\"0\"/>", 0, 0.0f},
        {"<unit name=\"m\"/>", 0, 0.0f},
        {"<unit meter=\"1e-30\"/>", 0, 0.0f},
    };
    for (const Case& c : cases) {
        Doc doc(std::string("<asset>") + c.content + "</asset>");
        // The asset is read by its constructor from the current element, so the reader must
        // already stand on it.
        ASSERT_TRUE(doc.toFirstElement());
        SColladaAsset a(doc.reader());
        EXPECT_EQ(a.upAxis, c.upAxis) << c.content;
        EXPECT_EQ(a.unitScale, vxe::fixed::fromFloat(c.scale)) << c.content;
    }
    // Shows that 1e-30 is too small for the fixed format and becomes exactly zero, which is why
    // its row above expects 0.
    EXPECT_EQ(vxe::fixed::fromFloat(1e-30f).word, 0u);

    // Contributors share one set of fields. The second author overwrites the first, while the
    // comments survive because the second contributor has none. The title is found even inside an
    // unknown wrapper.
    Doc doc(R"(<asset>
        <contributor><author>first</author><comments>kept</comments></contributor>
        <contributor><author>second</author></contributor>
        <wrapper><title>nested</title></wrapper>
        <keywords>k</keywords><revision>r</revision><subject>s</subject><modified>m</modified>
    </asset><after/>)");
    ASSERT_TRUE(doc.toFirstElement());
    SColladaAsset a(doc.reader());
    EXPECT_EQ(str(a.author), "second");
    EXPECT_EQ(str(a.comments), "kept");
    EXPECT_EQ(str(a.title), "nested");
    EXPECT_EQ(str(a.keywords), "k");
    EXPECT_EQ(str(a.revision), "r");
    EXPECT_EQ(str(a.subject), "s");
    EXPECT_EQ(str(a.modified), "m");
    // The reader stops at the end of asset and does not move on to the element after it, so the
    // caller can continue with its own loop.
    EXPECT_EQ(std::string(doc.reader().name()), "asset");
}

TEST(SceneNodeBuilder, TreeIdentityAndAttachedDocument)
{
    vxe::vxrender::CSceneNodeBuilder top(nullptr, nullptr);
    top.owner = &top;
    EXPECT_EQ(top.parent, nullptr);
    EXPECT_TRUE(top.children.empty());
    EXPECT_EQ(top.name.size(), 0u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(top.transformation.m[i], i % 5 == 0 ? vxe::fixed::fromInt(1) : vxe::fixed()) << i;
    // The constructor adds the new node to the children of the parent passed second, which then
    // owns it. That is why neither pointer is deleted here.
    auto* child = new vxe::vxrender::CSceneNodeBuilder(&top, &top);
    auto* grandchild = new vxe::vxrender::CSceneNodeBuilder(&top, child);
    ASSERT_EQ(top.children.size(), 1u);
    EXPECT_EQ(top.children[0].get(), child);
    EXPECT_EQ(child->children[0].get(), grandchild);
    grandchild->attached = readDocument(fixtures::collada::librariesDocument());
    EXPECT_TRUE(grandchild->attached);
    // Destroying the top deletes the children and what they hold (checked by the leak checker).
}

TEST(ColladaRoot, DocumentInsideAPackedArchiveReadsThroughTheEngineFileSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string text = fixtures::collada::librariesDocument();
    {
        QFile f(dir.filePath("Models/box.dae"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("Models"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    // The archive is made with the external zip program, so the test fails on machines where it is
    // not installed.
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    // Entries of packed resource blocks are stored, not compressed.
    zip.start("zip", {"-q", "-0", "r.zip", "Models/box.dae"});
    ASSERT_TRUE(zip.waitForFinished(30000));
    ASSERT_EQ(zip.exitCode(), 0);

    vxe::vxl::IFileSystem* fs = vxe::vxl::createFileSystem();
    // Kept in a named variable because utf16() returns a pointer into the string, which has to
    // stay alive during the call below.
    const QString zipPath = dir.filePath("r.zip");
    const bool mounted = fs->addFileArchive(vxe::stringw(reinterpret_cast<const char16_t*>(zipPath.utf16())), true,
                                            true, vxe::vxl::EFAT_ZIP);
    // The entry is stored under Models/ but opened by its bare name, so the mounted archive must
    // find it without the directory.
    vxe::vxl::IReadFile* file = fs->createAndOpenFile(vxe::stringw(u"box.dae"));
    vxe::vxrender::CSceneNodeBuilder builder(nullptr, nullptr);
    builder.owner = &builder;
    builder.attached = readColladaDocument(file);
    // The file and the file system are released before the first ASSERT, because a failing one
    // returns at once and would leak them. The later check of file compares the pointer and does
    // not use the object.
    if (file)
        file->drop();
    fs->drop();
    ASSERT_TRUE(mounted);
    ASSERT_NE(file, nullptr);
    // The builder holds the document through a base type, so the cast also confirms that a COLLADA
    // root was produced.
    auto* root = dynamic_cast<CColladaRoot*>(builder.attached.get());
    ASSERT_NE(root, nullptr);
    expectEveryLibrary(*root);
}

TEST(ColladaRoot, GeneratedMeshDocument)
{
    const std::string text = fixtures::collada::meshDocument(100000, 7);
    auto root = readDocument(text);
    ASSERT_TRUE(root && root->geometries);
    const CColladaMesh& mesh = *root->geometries->items[0]->mesh;
    ASSERT_EQ(mesh.sources.size(), 3u);
    const CColladaArray& positions = *mesh.sources[0]->array;
    EXPECT_TRUE(positions.hasData());
    // The number of values read must equal the declared count, the condition that the arrays with
    // false counts do not meet.
    EXPECT_EQ(positions.readCount, static_cast<uint32_t>(positions.count));
    EXPECT_EQ(mesh.sources[0]->accessor->stride, 3);
    const uint32_t vertices = static_cast<uint32_t>(positions.count) / 3;
    size_t indices = 0;
    for (const auto& p : mesh.primitives) {
        ASSERT_EQ(p->indexLists.size(), 1u);
        // Each counted primitive takes six indices, so a list cut at the reader's limit would be
        // too short and fail here.
        EXPECT_EQ(p->indexLists[0].size(), static_cast<size_t>(p->count) * 6);
        for (int i : p->indexLists[0])
            ASSERT_LT(static_cast<uint32_t>(i), vertices);
        indices += p->indexLists[0].size();
    }
    // Guards against a generator that yields a tiny mesh, for which the loops above would pass
    // while testing almost nothing.
    EXPECT_GT(indices + 8u * vertices, 90000u);
}

} // namespace

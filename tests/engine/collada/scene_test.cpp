// Nodes, transforms, instances, visual scenes, material binding, lights,
// cameras, animations, clips, controllers and force fields.
#include <gtest/gtest.h>

#include "collada_test_util.h"

using namespace colladatest;

namespace {

TEST(ColladaNode, JointOnlyInCapitalsAndLayersSplit)
{
    struct Case {
        const char* attrs;
        bool joint;
        size_t layers;
    } cases[] = {{R"(type="JOINT" layer="a  b	c")", true, 3},
                 {R"(type="joint" layer="")", false, 0},
                 {R"(type="NODE")", false, 0},
                 {"", false, 0}};
    for (const Case& c : cases) {
        auto n = readAs<CColladaNode>(std::string("<node ") + c.attrs + "/>");
        EXPECT_EQ(n->isJoint, c.joint) << c.attrs;
        EXPECT_EQ(n->layers.size(), c.layers) << c.attrs;
    }
    // The loop compares counts alone. Index 2 is the name after the tab, so this read shows that
    // the double space added no empty entry and that the tab is not part of the name.
    auto n = readAs<CColladaNode>(R"(<node layer="a  b	c"/>)");
    EXPECT_EQ(str(n->layers[2]), "c");
}

// Transforms of different kinds share one list in document order, because the order in which they
// are applied matters. The count of an entry is the number of values read from its text, cut off
// at the limit of its kind.
TEST(ColladaNode, TransformsInOneListWithTheirLimits)
{
    auto n = readAs<CColladaNode>(R"(<node>
        <translate sid="t1">1 2</translate>
        <rotate>0 0 1 90</rotate>
        <translate>4 5 6</translate>
        <matrix>1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20</matrix>
        <lookat>1 2 3 4 5 6 7 8 9</lookat>
        <scale/>
        <skew>1 2 3 4 5 6 7 8</skew>
    </node>)");
    // Seven entries for seven elements: the second translate is not merged with the first, and the
    // empty scale keeps its place. The assertion has to stop the test here, since the lines below
    // index the list directly.
    ASSERT_EQ(n->transforms.size(), 7u);
    const CColladaTransform& t1 = *n->transforms[0];
    EXPECT_EQ(t1.kind, CColladaTransform::Translate);
    // Text with too few numbers is accepted: "1 2" sets count to 2, and the third value reads as
    // 0. Code that uses a transform must therefore look at count to tell a written 0 from a
    // missing one.
    EXPECT_EQ(t1.count, 2u);
    EXPECT_EQ(t1.values[1], 2.0f);
    EXPECT_EQ(t1.values[2], 0.0f);
    EXPECT_EQ(str(t1.id), "t1");
    EXPECT_EQ(n->transforms[1]->kind, CColladaTransform::Rotate);
    EXPECT_EQ(n->transforms[1]->values[3], 90.0f);
    EXPECT_EQ(n->transforms[2]->kind, CColladaTransform::Translate);
    // The matrix text holds 20 numbers, of which 16 are kept. The last slot is the sixteenth
    // number, so the surplus is dropped from the end and does not overwrite earlier values.
    EXPECT_EQ(n->transforms[3]->count, 16u);
    EXPECT_EQ(n->transforms[3]->values[15], 16.0f);
    EXPECT_EQ(n->transforms[4]->kind, CColladaTransform::LookAt);
    EXPECT_EQ(n->transforms[4]->count, 9u);
    EXPECT_EQ(n->transforms[5]->count, 0u);
    // Skew stops at 7 values, so the 8 in the text is ignored.
    EXPECT_EQ(n->transforms[6]->count, 7u);
}

// The urls of instances lose one leading '#', and nested nodes build a tree that can also be
// walked upwards.
TEST(ColladaNode, InstancesNestedNodesAndUrls)
{
    auto n = readAs<CColladaNode>(R"(<node id="top">
        <instance_camera url="#cam"/>
        <instance_light url="light"/>
        <instance_node url="##twice"/>
        <instance_geometry url="#geo">
            <bind_material><technique_common><instance_material symbol="s" target="#m"/></technique_common></bind_material>
            <bind_material><technique_common><instance_material symbol="second"/></technique_common></bind_material>
        </instance_geometry>
        <instance_controller url="#ctl"><skeleton>#root</skeleton><skeleton/><skeleton>hip</skeleton></instance_controller>
        <node id="mid"><node id="deep"><node id="deepest"/></node></node>
    </node>)");
    ASSERT_EQ(n->instanceCameras.size(), 1u);
    EXPECT_EQ(str(n->instanceCameras[0]->url), "cam");
    EXPECT_EQ(str(n->instanceLights[0]->url), "light");
    // Just one '#' is removed: "#cam" becomes "cam", "light" stays as it is, and "##twice" keeps
    // its second mark.
    EXPECT_EQ(str(n->instanceNodes[0]->url), "#twice");
    ASSERT_EQ(n->instanceGeometries.size(), 1u);
    const auto& ig = *n->instanceGeometries[0];
    ASSERT_TRUE(ig.bindMaterial);
    // Of two bind_material elements the first is kept. Its list has the single symbol "s", so the
    // later element neither replaces it nor adds its own material to it.
    ASSERT_EQ(ig.bindMaterial->instanceMaterials.size(), 1u);
    EXPECT_EQ(str(ig.bindMaterial->instanceMaterials[0]->symbol), "s");
    ASSERT_EQ(n->instanceControllers.size(), 1u);
    const auto& ic = *n->instanceControllers[0];
    // The empty skeleton element leaves no entry, so three elements give 2 names. Their text is
    // stored as written, with the '#' that a url would lose; whoever looks up a skeleton has to
    // deal with both forms, "#root" and "hip".
    ASSERT_EQ(ic.skeletons.size(), 2u);
    EXPECT_EQ(str(ic.skeletons[0]), "#root");
    ASSERT_EQ(n->nodes.size(), 1u);
    ASSERT_EQ(n->nodes[0]->nodes.size(), 1u);
    ASSERT_EQ(n->nodes[0]->nodes[0]->nodes.size(), 1u);
    EXPECT_EQ(str(n->nodes[0]->nodes[0]->nodes[0]->id), "deepest");
    // The parent is the node directly above: for "deepest" that is "deep", neither "mid" nor the
    // top node. The list element owns the node, and the child's link is compared with the plain
    // pointer.
    EXPECT_EQ(n->nodes[0]->nodes[0]->nodes[0]->parent, n->nodes[0]->nodes[0].get());
}

// Materials and techniques are gathered from several depths of the element into flat lists. Which
// attributes lose their '#' differs here from field to field.
TEST(ColladaBindMaterial, InstanceMaterialsParamsAndRecords)
{
    auto b = readAs<CColladaBindMaterial>(R"(<bind_material>
        <param sid="p1" type="float"/><param sid="p2"/>
        <technique_common>
            <instance_material symbol="#sym" target="#mat1">
                <bind semantic="S" target="#node/attr"/>
                <bind_vertex_input semantic="UV0" input_semantic="TEXCOORD"/>
                <bind_vertex_input semantic="UV1" input_semantic="TEXCOORD" input_set="1"/>
            </instance_material>
            <instance_material symbol="other" target="mat2"/>
            <technique profile="in-common"/>
            <technique_common><instance_material symbol="nested"/></technique_common>
        </technique_common>
        <technique profile="direct"/>
    </bind_material>)");
    ASSERT_EQ(b->params.size(), 2u);
    EXPECT_EQ(str(b->params[1].sid), "p2");
    // Two materials stand directly in the common technique and the third in a technique_common
    // nested inside it. All land in the same list, in document order, which puts "nested" at index
    // 2.
    ASSERT_EQ(b->instanceMaterials.size(), 3u);
    const auto& im = *b->instanceMaterials[0];
    // Only the target is treated as a reference: "#mat1" becomes "mat1", while the symbol "#sym"
    // is a plain name and keeps its mark. The target of a bind, checked below, also stays
    // untouched.
    EXPECT_EQ(str(im.symbol), "#sym");
    EXPECT_EQ(str(im.target), "mat1");
    ASSERT_EQ(im.binds.size(), 1u);
    EXPECT_EQ(str(im.binds[0].target), "#node/attr");
    ASSERT_EQ(im.bindVertexInputs.size(), 2u);
    // A bind_vertex_input without input_set reads as set 0, so it cannot be told apart from one
    // that says 0.
    EXPECT_EQ(im.bindVertexInputs[0].inputSet, 0);
    EXPECT_EQ(im.bindVertexInputs[1].inputSet, 1);
    EXPECT_EQ(str(im.bindVertexInputs[1].inputSemantic), "TEXCOORD");
    EXPECT_EQ(str(b->instanceMaterials[2]->symbol), "nested");
    // The technique inside technique_common and the one directly under bind_material share this
    // list; the inner one is met first and so has index 0.
    ASSERT_EQ(b->techniques.size(), 2u);
    EXPECT_EQ(str(b->techniques[0]->profile), "in-common");
}

// Scene nodes and extras belong to the visual scene itself, whereas what stands inside
// evaluate_scene must stay out of its lists.
TEST(ColladaVisualScene, NodesEvaluationsRendersAndScene)
{
    auto vs = readAs<CColladaVisualScene>(R"(<visual_scene id="vs">
        <node id="a"/><node id="b"/>
        <evaluate_scene><extra/><render camera_node="#cam">
            <layer>L1</layer><layer/><layer>L2</layer>
            <instance_effect url="#fx1"/><instance_effect url="#fx2"/>
        </render></evaluate_scene>
        <extra type="kept"/>
    </visual_scene>)");
    ASSERT_EQ(vs->nodes.size(), 2u);
    EXPECT_EQ(str(vs->nodes[1]->id), "b");
    // The text has two extra elements, but the one inside evaluate_scene is not counted for the
    // scene, which leaves the one marked "kept".
    ASSERT_EQ(vs->extras.size(), 1u);
    ASSERT_EQ(vs->evaluations.size(), 1u);
    ASSERT_EQ(vs->evaluations[0]->renders.size(), 1u);
    const auto& r = *vs->evaluations[0]->renders[0];
    EXPECT_EQ(str(r.cameraNode), "cam");
    // An empty layer element adds nothing, so "L2" moves up to index 1.
    ASSERT_EQ(r.layers.size(), 2u);
    EXPECT_EQ(str(r.layers[1]), "L2");
    ASSERT_TRUE(r.instanceEffect);
    // A render holds one effect, and the first of the two wins: "fx1", not "fx2".
    EXPECT_EQ(str(r.instanceEffect->url), "fx1");

    auto s = readAs<CColladaScene>(R"(<scene>
        <instance_visual_scene url="#one"/><instance_visual_scene url="#two"/>
        <instance_physics_scene url="#p1"/><instance_physics_scene url="#p2"/><instance_physics_scene url="#p3"/>
    </scene>)");
    // The scene has a single slot for a visual scene, filled by the first element, but a list for
    // physics scenes, which keeps all three in order.
    ASSERT_TRUE(s->instanceVisualScene);
    EXPECT_EQ(str(s->instanceVisualScene->url), "one");
    ASSERT_EQ(s->instancePhysicsScenes.size(), 3u);
    EXPECT_EQ(str(s->instancePhysicsScenes[2]->url), "p3");
}

// Kind, colour and attenuation follow different rules when the text repeats them: the last kind
// and colour count, but the first value of an attenuation or falloff stays.
TEST(ColladaLight, KindsColourAndFirstAttenuations)
{
    auto l = readAs<CColladaLight>(R"(<light><technique_common><point>
        <color sid="c">1 0.5 0.25</color>
        <constant_attenuation>1</constant_attenuation>
        <unknown><linear_attenuation>5</linear_attenuation></unknown>
    </point></technique_common></light>)");
    EXPECT_EQ(l->type, CColladaLight::Point);
    EXPECT_EQ(l->color.count, 3);
    EXPECT_EQ(l->color.values[2], 0.25f);
    ASSERT_TRUE(l->constantAttenuation);
    EXPECT_EQ(l->constantAttenuation->value, 1.0f);
    // The linear attenuation is wrapped in an unknown element and must not be picked up from
    // there. An attenuation that was not read tests false, so callers have to check before they
    // use its value.
    EXPECT_FALSE(l->linearAttenuation);
    EXPECT_FALSE(l->quadraticAttenuation);
    EXPECT_FALSE(l->falloffAngle);

    l = readAs<CColladaLight>(R"(<light><technique_common>
        <point><color>1 1 1</color><falloff_angle>10</falloff_angle></point>
        <spot><color>0 0 1 1</color><falloff_angle>20</falloff_angle><falloff_exponent>2</falloff_exponent></spot>
    </technique_common><extra/></light>)");
    // Spot comes after point and replaces the type. Its four colour numbers replace the point's
    // three, which the count of 4 shows, yet the falloff angle stays at the point's 10 although
    // the spot says 20. The exponent occurs only in the spot and is taken from there.
    EXPECT_EQ(l->type, CColladaLight::Spot);
    EXPECT_EQ(l->color.count, 4);
    EXPECT_EQ(l->color.values[2], 1.0f);
    EXPECT_EQ(l->falloffAngle->value, 10.0f);
    EXPECT_EQ(l->falloffExponent->value, 2.0f);
    EXPECT_EQ(l->extras.size(), 1u);

    l = readAs<CColladaLight>(R"(<light><technique_common><directional/><ambient/></technique_common></light>)");
    EXPECT_EQ(l->type, CColladaLight::Ambient);
    // Neither kind has a colour element, so the count of 0 is how a light without a written colour
    // is recognised.
    EXPECT_EQ(l->color.count, 0);
}

TEST(ColladaCamera, OpticsProjectionAndValues)
{
    auto c = readAs<CColladaCamera>(R"(<camera>
        <optics><technique_common><orthographic><xmag sid="x">2</xmag><ymag>3</ymag></orthographic></technique_common></optics>
        <optics><technique_common><perspective/></technique_common></optics>
        <imager><technique_common><x/></technique_common><technique profile="i"/></imager>
    </camera>)");
    // The first optics element is kept. If the second one were read too, its perspective element
    // would change the projection checked next.
    ASSERT_TRUE(c->optics);
    EXPECT_EQ(c->optics->projection, CColladaCamera::CCameraOptics::Orthographic);
    // Field of view and magnification share one field per axis, so the number means nothing
    // without the projection: 2 is a magnification here, while the 45 further down is an angle.
    EXPECT_EQ(c->optics->xfovOrXmag.value, 2.0f);
    EXPECT_EQ(str(c->optics->xfovOrXmag.sid), "x");
    EXPECT_EQ(c->optics->yfovOrYmag.value, 3.0f);
    ASSERT_TRUE(c->imager);
    EXPECT_EQ(c->imager->techniques.size(), 1u);

    c = readAs<CColladaCamera>(R"(<camera><optics><technique_common><perspective>
        <yfov>45</yfov><znear>0.1</znear><zfar>1000</zfar><zfar/>
    </perspective></technique_common></optics></camera>)");
    const auto& o = *c->optics;
    EXPECT_EQ(o.projection, CColladaCamera::CCameraOptics::Perspective);
    EXPECT_EQ(o.yfovOrYmag.value, 45.0f);
    EXPECT_EQ(o.znear.value, 0.1f);
    EXPECT_EQ(o.zfar.value, 1000.0f) << "an element without a number keeps the value";
    // Values that the text leaves out read as 0, not as some usable default, so code that builds a
    // projection has to test for 0 first.
    EXPECT_EQ(o.xfovOrXmag.value, 0.0f);
    EXPECT_EQ(o.aspectRatio.value, 0.0f);

    // Values directly under the common technique, and a projection inside another.
    c = readAs<CColladaCamera>(R"(<camera><optics><technique_common>
        <aspect_ratio>1.5</aspect_ratio><orthographic><perspective/></orthographic>
    </technique_common></optics></camera>)");
    EXPECT_EQ(c->optics->aspectRatio.value, 1.5f);
    // The projection follows the element opened last: orthographic is set first, then the
    // perspective nested in it overrides that.
    EXPECT_EQ(c->optics->projection, CColladaCamera::CCameraOptics::Perspective);
}

// Sources, samplers and channels belong to the animation element that directly holds them, also
// when nested animations stand between them.
TEST(ColladaAnimation, SourcesSamplersChannelsAndNesting)
{
    auto a = readAs<CColladaAnimation>(R"(<animation id="outer">
        <source id="in"><float_array count="2">0 1</float_array></source>
        <source id="out"/>
        <sampler id="s"><input semantic="INPUT" source="#in"></input><input semantic="OUTPUT" source="#out"/><input semantic="INTERPOLATION" source="#i"/></sampler>
        <channel source="#s" target="node/translate.X"/>
        <animation id="n1"><sampler/><channel source="a" target="b"/></animation>
        <animation id="n2"><sampler/><channel/></animation>
        <source id="third"/>
    </animation>)");
    // "third" follows two nested animations and still goes to the outer one, so reading must
    // return to the outer element after each nested one ends.
    ASSERT_EQ(a->sources.size(), 3u);
    EXPECT_EQ(str(a->sources[2]->id), "third");
    ASSERT_EQ(a->samplers.size(), 1u);
    // An input with a separate end tag counts the same as a self-closed one. The order is kept,
    // which puts OUTPUT at index 1.
    ASSERT_EQ(a->samplers[0]->inputs.size(), 3u);
    EXPECT_EQ(a->samplers[0]->inputs[1]->semantic, Output);
    ASSERT_EQ(a->channels.size(), 1u);
    // The source is a reference and loses its '#', while the target is a path and is stored as
    // written.
    EXPECT_EQ(str(a->channels[0].source), "s");
    EXPECT_EQ(str(a->channels[0].target), "node/translate.X");
    ASSERT_EQ(a->animations.size(), 2u);
    EXPECT_EQ(str(a->animations[0]->id), "n1");
    EXPECT_EQ(a->animations[1]->channels.size(), 1u);
    // A channel without attributes is still recorded, with empty text, so the size of the list
    // does not prove that its entries are usable.
    EXPECT_EQ(str(a->animations[1]->channels[0].source), "");
}

TEST(ColladaAnimation, ClipsControllersAndForceFields)
{
    auto clip = readAs<CColladaAnimationClip>(
        R"(<animation_clip start="0.5"><instance_animation url="#a1"/><instance_animation url="#a2"/></animation_clip>)");
    EXPECT_EQ(clip->start, 0.5f);
    // The clip has no end attribute and reads 0, which is less than its start of 0.5; a length
    // computed as end minus start would be negative.
    EXPECT_EQ(clip->end, 0.0f);
    ASSERT_EQ(clip->instanceAnimations.size(), 2u);
    EXPECT_EQ(str(clip->instanceAnimations[1]->url), "a2");

    auto c = readAs<CColladaController>(R"(<controller id="c">
        <skin source="#mesh"><bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>
            <source id="joints"><Name_array count="1">root</Name_array></source>
            <joints><input semantic="JOINT" source="#joints"/></joints>
            <vertex_weights count="1"><vcount>1</vcount><v>0 0</v></vertex_weights>
            <extra type="e"/></skin>
        <skin id="second"/>
    </controller>)");
    // Two skins are given and the first one stays. Its extra is there and its id is empty, which
    // shows that "second" neither replaced it nor wrote its id into it.
    ASSERT_TRUE(c->skin);
    EXPECT_FALSE(c->morph);
    EXPECT_EQ(c->skin->extras.size(), 1u);
    EXPECT_EQ(str(c->skin->id), "");

    c = readAs<CColladaController>(R"(<controller><morph source="#m"><targets/></morph></controller>)");
    // Which of skin and morph is set tells the kind of controller; the other one tests false and
    // must not be followed.
    EXPECT_TRUE(c->morph);
    EXPECT_FALSE(c->skin);

    auto f = readAs<CColladaForceField>(R"(<force_field id="ff"><asset><title>t</title></asset><technique profile="x"/><extra/></force_field>)");
    EXPECT_EQ(str(f->id), "ff");
    ASSERT_TRUE(f->asset);
    EXPECT_EQ(f->extras.size(), 1u);
}

} // namespace

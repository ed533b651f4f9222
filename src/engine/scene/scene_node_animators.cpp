/*
 * Moves, turns, re-textures or removes a node according to the time passed to applyToNode.
 * ISceneNode::animate makes that call before it recomputes the world transform, so a placement set
 * here counts in the same frame. The circle, the line and the texture sequence work out their
 * result afresh from a start time, whereas the rotation adds a step to the node's current angles.
 * Axes and heading are derived from the settings, so they are not written as attributes but
 * rebuilt after reading.
 */
#include "engine/scene/scene_node_animators.h"

#include <cmath>
#include <cstdio>

#include "engine/attributes/attributes.h"

namespace vxe {
namespace vxs {

// ---------------------------------------------------------------- rotation

void CSceneNodeAnimatorRotation::writeAttributes(vxl::IAttributes* a, const void*) const
{
    if (a)
        a->addVector3D("Rotation", Rotation);
}

void CSceneNodeAnimatorRotation::readAttributes(vxl::IAttributes* a, const void*)
{
    if (a)
        Rotation = a->getVector3D("Rotation");
}

void CSceneNodeAnimatorRotation::applyToNode(ISceneNode* node, uint32_t now)
{
    if (!node)
        return;
    // Time since the last step, not since creation, because StartTimeMs moves on below.
    const uint32_t d = now - StartTimeMs;
    if (d == 0)
        return;
    // Rotation is the turn in degrees per 10 ms: with Rotation.y = 0.5 and d = 16 the node turns
    // by 0.8 degrees.
    node->setRelativeRotation(node->relativeRotation() + Rotation * (static_cast<float>(d) * 0.1f));
    StartTimeMs = now;
}

ISceneNodeAnimator* CSceneNodeAnimatorRotation::copyFor(ISceneNode*, ISceneManager*)
{
    return new CSceneNodeAnimatorRotation(StartTimeMs, Rotation);
}

// ---------------------------------------------------------------- fly circle

CSceneNodeAnimatorFlyCircle::CSceneNodeAnimatorFlyCircle(uint32_t startTimeMs, const vector3d<float>& center, float radius,
                                                         float speed, const vector3d<float>& direction, float radiusEllipsoid)
    : Center(center), Direction(direction), Radius(radius), RadiusEllipsoid(radiusEllipsoid), Speed(speed),
      StartTimeMs(startTimeMs)
{
    deriveAxes();
}

void CSceneNodeAnimatorFlyCircle::deriveAxes()
{
    Direction.normalize();
    // The helper must not be parallel to Direction, or the cross product would be zero. A
    // direction with a y part can't lie along x, and one without can't lie along y. For (0, 1, 0),
    // AxisV becomes (0, 0, 1) and AxisU (-1, 0, 0), so angle 0 is at Center minus Radius in x.
    const vector3d<float> h = Direction.y != 0.0f ? vector3d<float>(50, 0, 0) : vector3d<float>(0, 50, 0);
    AxisV = h.cross(Direction);
    AxisV.normalize();
    AxisU = AxisV.cross(Direction);
    AxisU.normalize();
}

void CSceneNodeAnimatorFlyCircle::applyToNode(ISceneNode* node, uint32_t now)
{
    if (!node)
        return;
    // A start time still ahead gives a negative elapsed time: start 1000 and now 900 yield -100
    // instead of a huge unsigned difference.
    const float elapsed = now >= StartTimeMs ? static_cast<float>(now - StartTimeMs)
                                             : static_cast<float>(static_cast<int32_t>(now - StartTimeMs));
    // Speed is in radians per ms, so 0.001 makes a full circle in about 6283 ms.
    const float t = elapsed * Speed;
    const float r2 = RadiusEllipsoid == 0.0f ? Radius : RadiusEllipsoid;
    const float c = static_cast<float>(std::cos(static_cast<double>(t)));
    const float s = static_cast<float>(std::sin(static_cast<double>(t)));
    node->setRelativePosition(Center + AxisU * (c * Radius) + AxisV * (s * r2));
}

void CSceneNodeAnimatorFlyCircle::writeAttributes(vxl::IAttributes* a, const void*) const
{
    if (!a)
        return;
    a->addVector3D("Center", Center);
    a->addFloat("Radius", Radius);
    a->addFloat("Speed", Speed);
    a->addVector3D("Direction", Direction);
    a->addFloat("RadiusEllipsoid", RadiusEllipsoid);
}

void CSceneNodeAnimatorFlyCircle::readAttributes(vxl::IAttributes* a, const void*)
{
    if (!a)
        return;
    Center = a->getVector3D("Center");
    Radius = a->getFloat("Radius");
    Speed = a->getFloat("Speed");
    Direction = a->getVector3D("Direction");
    // The start time is not an attribute, so after reading, the angle counts from clock zero.
    StartTimeMs = 0;
    // A zero direction defines no plane to fly in, so it is replaced before deriveAxes needs it.
    if (Direction.equals(vector3d<float>(0, 0, 0), 0.000001f))
        Direction = vector3d<float>(0, 1, 0);
    RadiusEllipsoid = a->getFloat("RadiusEllipsoid");
    deriveAxes();
}

ISceneNodeAnimator* CSceneNodeAnimatorFlyCircle::copyFor(ISceneNode*, ISceneManager*)
{
    return new CSceneNodeAnimatorFlyCircle(StartTimeMs, Center, Radius, Speed, Direction, RadiusEllipsoid);
}

// ---------------------------------------------------------------- fly straight

CSceneNodeAnimatorFlyStraight::CSceneNodeAnimatorFlyStraight(const vector3d<float>& start, const vector3d<float>& end,
                                                             uint32_t timeForWayMs, bool loop, uint32_t startTimeMs, bool pingPong)
    : ISceneNodeAnimatorFinishing(startTimeMs + timeForWayMs), Start(start), End(end), StartTimeMs(startTimeMs),
      TimeForWayMs(timeForWayMs), Loop(loop), PingPong(pingPong)
{
    derive();
}

void CSceneNodeAnimatorFlyStraight::derive()
{
    Heading = End - Start;
    // The length must be taken before normalize reduces it to 1. A way of 100 units in 2000 ms
    // gives 0.05 units per ms. With a time of 0 the quotient is meaningless, and applyToNode
    // doesn't use it then.
    UnitsPerMs = Heading.getLength() / static_cast<float>(TimeForWayMs);
    Heading.normalize();
}

void CSceneNodeAnimatorFlyStraight::applyToNode(ISceneNode* node, uint32_t now)
{
    if (!node)
        return;
    const uint32_t t = now - StartTimeMs;
    vector3d<float> position;
    // Arrival sets End itself, so no rounding error remains, and later calls keep the node there.
    // The test measures from StartTimeMs and doesn't use EndTimeMs.
    if (!Loop && t >= TimeForWayMs) {
        position = End;
        Done = true;
    } else if (TimeForWayMs == 0) {
        // A looping way of 0 ms has no phase: the node stays at the start.
        position = Start;
    } else {
        const float phase = static_cast<float>(
            std::fmod(static_cast<double>(static_cast<float>(t)), static_cast<double>(static_cast<float>(TimeForWayMs))));
        // At 0.05 units per ms, a phase of 500 ms makes a step 25 units long.
        const vector3d<float> step = Heading * phase * UnitsPerMs;
        if (PingPong && !(phase < static_cast<float>(TimeForWayMs) * 0.5f))
            position = End - step;
        else
            position = Start + step;
    }
    node->setRelativePosition(position);
}

void CSceneNodeAnimatorFlyStraight::writeAttributes(vxl::IAttributes* a, const void*) const
{
    if (!a)
        return;
    a->addVector3D("Start", Start);
    a->addVector3D("End", End);
    a->addInt("TimeForWay", static_cast<int32_t>(TimeForWayMs));
    a->addBool("Loop", Loop);
    a->addBool("PingPong", PingPong);
}

void CSceneNodeAnimatorFlyStraight::readAttributes(vxl::IAttributes* a, const void*)
{
    if (!a)
        return;
    Start = a->getVector3D("Start");
    End = a->getVector3D("End");
    TimeForWayMs = static_cast<uint32_t>(a->getInt("TimeForWay"));
    Loop = a->getBool("Loop");
    PingPong = a->getBool("PingPong");
    // Must follow the reads, since heading and speed come from Start, End and the time.
    derive();
}

ISceneNodeAnimator* CSceneNodeAnimatorFlyStraight::copyFor(ISceneNode*, ISceneManager*)
{
    return new CSceneNodeAnimatorFlyStraight(Start, End, TimeForWayMs, Loop, StartTimeMs, PingPong);
}

// ---------------------------------------------------------------- texture

CSceneNodeAnimatorTexture::CSceneNodeAnimatorTexture(const array<vxr::ITexture*>& textures, uint32_t timePerFrameMs, bool loop,
                                                     uint32_t startTimeMs)
    : ISceneNodeAnimatorFinishing(startTimeMs + textures.size() * timePerFrameMs), TimePerFrameMs(timePerFrameMs),
      StartTimeMs(startTimeMs), Loop(loop)
{
    // Null entries keep their place, so the list matches the count used for EndTimeMs: 4 entries
    // of 100 ms from 1000 end at 1400.
    for (vxr::ITexture* t : textures) {
        if (t)
            t->grab();
        Textures.push_back(t);
    }
}

CSceneNodeAnimatorTexture::~CSceneNodeAnimatorTexture() { releaseTextures(); }

void CSceneNodeAnimatorTexture::releaseTextures()
{
    for (vxr::ITexture* t : Textures)
        if (t)
            t->drop();
    Textures.clear();
}

void CSceneNodeAnimatorTexture::applyToNode(ISceneNode* node, uint32_t now)
{
    if (!node || Textures.empty())
        return;
    const uint32_t count = Textures.size();
    uint32_t frame;
    if (!Loop && now >= EndTimeMs) {
        Done = true;
        frame = count - 1;
    } else {
        // With 4 textures at 100 ms from 1000, time 1650 gives 650 / 100 = 6 and 6 % 4 = 2, the
        // third texture.
        frame = TimePerFrameMs == 0 ? 0 : ((now - StartTimeMs) / TimePerFrameMs) % count;
    }
    vxr::ITexture* texture = Textures[frame];
    for (uint32_t i = 0; i < node->materialCount(); ++i)
        node->materialAt(i).TextureLayer[0].Texture = texture;
}

void CSceneNodeAnimatorTexture::writeAttributes(vxl::IAttributes* a, const void* options) const
{
    if (!a)
        return;
    a->addInt("TimePerFrame", static_cast<int32_t>(TimePerFrameMs));
    a->addBool("Loop", Loop);
    uint32_t n = Textures.size();
    // The flag adds one name with a null texture after the stored ones. options must point to an
    // SAttributeOptions, as the cast can't check it.
    if (options && (static_cast<const SAttributeOptions*>(options)->Flags & 2u))
        ++n;
    for (uint32_t i = 1; i <= n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Texture%u", i);
        a->addTexture(name, i <= Textures.size() ? Textures[i - 1] : nullptr);
    }
}

void CSceneNodeAnimatorTexture::readAttributes(vxl::IAttributes* a, const void*)
{
    if (!a)
        return;
    TimePerFrameMs = static_cast<uint32_t>(a->getInt("TimePerFrame"));
    Loop = a->getBool("Loop");
    releaseTextures();
    for (uint32_t i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Texture%u", i);
        // No count is stored, so the first missing name ends the list: with Texture1, Texture2 and
        // Texture4, just two are read.
        if (!a->contains(name))
            break;
        if (vxr::ITexture* t = a->getTexture(name)) {
            t->grab();
            Textures.push_back(t);
        }
    }
}

ISceneNodeAnimator* CSceneNodeAnimatorTexture::copyFor(ISceneNode*, ISceneManager*)
{
    return new CSceneNodeAnimatorTexture(Textures, TimePerFrameMs, Loop, StartTimeMs);
}

// ---------------------------------------------------------------- delete

void CSceneNodeAnimatorDelete::applyToNode(ISceneNode* node, uint32_t now)
{
    // At exactly EndTimeMs the node still stays; the time must be later.
    if (now <= EndTimeMs)
        return;
    // Set before the checks, so the animator counts as done even when the node is kept.
    Done = true;
    if (!node || !Manager)
        return;
    vxl::IAttributes* parameters = Manager->parameters();
    if (parameters && parameters->getBool("EditorMode"))
        return;
    // Left to the manager, because this call comes from the node's own animate, which goes on
    // using the node afterwards.
    Manager->queueForDeletion(node);
}

ISceneNodeAnimator* CSceneNodeAnimatorDelete::copyFor(ISceneNode*, ISceneManager*)
{
    return new CSceneNodeAnimatorDelete(Manager, EndTimeMs);
}

} // namespace vxs
} // namespace vxe

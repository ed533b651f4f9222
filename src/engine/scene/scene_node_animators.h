/*
 * Declares animators driven by a millisecond clock that is handed to applyToNode. Those that can
 * come to an end share a base with an end time and a done flag, which applyToNode raises and
 * isDone reports. The settings are public fields, but the axes of the circle and the heading and
 * speed of the line are derived from them, and just the constructor and readAttributes refresh
 * these.
 */
#pragma once
// The stock animators: rotation, flight on a circle or ellipse, flight on a
// straight line, texture sequence and deferred deletion.
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

// Each concrete animator here returns its own value from animatorKind; 10 is what
// ISceneNodeAnimator returns by default.
enum AnimatorKind : uint32_t {
    AnimatorFlyCircle = 0,
    AnimatorFlyStraight = 1,
    AnimatorRotation = 3,
    AnimatorTexture = 4,
    AnimatorDelete = 5,
    AnimatorUnknown = 10
};

// Attribute-writing options: bit 1 of the flags asks editors' empty slots.
struct SAttributeOptions {
    uint32_t Flags = 0;
};

// Derived classes set Done in applyToNode. No method here sets it back, so reading new attributes
// doesn't clear it.
class ISceneNodeAnimatorFinishing : public ISceneNodeAnimator {
public:
    explicit ISceneNodeAnimatorFinishing(uint32_t endTimeMs) : EndTimeMs(endTimeMs) {}
    bool isDone() const override { return Done; }

    // The texture sequence and the deletion test against this; the straight flight works from its
    // start time instead.
    uint32_t EndTimeMs;
    bool Done = false;
};

class CSceneNodeAnimatorRotation : public ISceneNodeAnimator {
public:
    CSceneNodeAnimatorRotation(uint32_t startTimeMs, const vector3d<float>& rotation)
        : Rotation(rotation), StartTimeMs(startTimeMs)
    {
    }
    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void applyToNode(ISceneNode* node, uint32_t timeMs) override;
    ISceneNodeAnimator* copyFor(ISceneNode* node, ISceneManager* manager) override;
    uint32_t animatorKind() const override { return AnimatorRotation; }

    // Degrees per 10 ms, for each axis.
    vector3d<float> Rotation;
    // Time of the last step applied; a copy takes it over and goes on from there.
    uint32_t StartTimeMs;
};

class CSceneNodeAnimatorFlyCircle : public ISceneNodeAnimator {
public:
    CSceneNodeAnimatorFlyCircle(uint32_t startTimeMs, const vector3d<float>& center, float radius, float speed,
                                const vector3d<float>& direction, float radiusEllipsoid);
    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void applyToNode(ISceneNode* node, uint32_t timeMs) override;
    ISceneNodeAnimator* copyFor(ISceneNode* node, ISceneManager* manager) override;
    uint32_t animatorKind() const override { return AnimatorFlyCircle; }

    vector3d<float> Center;
    vector3d<float> Direction;
    // AxisU and AxisV are unit vectors that span the plane of flight, at right angles to Direction
    // and to each other. Angle 0 lies along AxisU.
    vector3d<float> AxisU;
    vector3d<float> AxisV;
    float Radius;
    // Radius along AxisV; 0 means that Radius is used there too, which gives a circle.
    float RadiusEllipsoid;
    // Radians per ms; a negative value reverses the flight.
    float Speed;
    uint32_t StartTimeMs;

private:
    void deriveAxes();
};

class CSceneNodeAnimatorFlyStraight : public ISceneNodeAnimatorFinishing {
public:
    CSceneNodeAnimatorFlyStraight(const vector3d<float>& start, const vector3d<float>& end, uint32_t timeForWayMs, bool loop,
                                  uint32_t startTimeMs, bool pingPong);
    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void applyToNode(ISceneNode* node, uint32_t timeMs) override;
    ISceneNodeAnimator* copyFor(ISceneNode* node, ISceneManager* manager) override;
    uint32_t animatorKind() const override { return AnimatorFlyStraight; }

    vector3d<float> Start;
    vector3d<float> End;
    // Unit vector from Start to End, out of date if either is changed directly.
    vector3d<float> Heading;
    float UnitsPerMs = 0;
    uint32_t StartTimeMs;
    uint32_t TimeForWayMs;
    bool Loop;
    bool PingPong;

private:
    void derive();
};

// A time per frame of 0 shows the first texture (nothing is divided by it).
class CSceneNodeAnimatorTexture : public ISceneNodeAnimatorFinishing {
public:
    // Takes a reference of its own on each texture that isn't null; the caller keeps its
    // references.
    CSceneNodeAnimatorTexture(const array<vxr::ITexture*>& textures, uint32_t timePerFrameMs, bool loop, uint32_t startTimeMs);
    ~CSceneNodeAnimatorTexture() override;
    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    void applyToNode(ISceneNode* node, uint32_t timeMs) override;
    ISceneNodeAnimator* copyFor(ISceneNode* node, ISceneManager* manager) override;
    uint32_t animatorKind() const override { return AnimatorTexture; }

    array<vxr::ITexture*> Textures;
    uint32_t TimePerFrameMs;
    uint32_t StartTimeMs;
    bool Loop;

private:
    void releaseTextures();
};

// Has no attribute form: it inherits the empty writeAttributes and readAttributes of
// ISceneNodeAnimator.
class CSceneNodeAnimatorDelete : public ISceneNodeAnimatorFinishing {
public:
    CSceneNodeAnimatorDelete(ISceneManager* manager, uint32_t endTimeMs) : ISceneNodeAnimatorFinishing(endTimeMs), Manager(manager) {}
    void applyToNode(ISceneNode* node, uint32_t timeMs) override;
    ISceneNodeAnimator* copyFor(ISceneNode* node, ISceneManager* manager) override;
    uint32_t animatorKind() const override { return AnimatorDelete; }

    // May be null; the animator then becomes done without deleting the node.
    ISceneManager* Manager; // not held
};

} // namespace vxs
} // namespace vxe

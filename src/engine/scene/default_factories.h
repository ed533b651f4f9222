#pragma once
// The node and animator factories a scene manager registers at its
// construction: node types by four-character code and name, animator kinds
// by number and name, each made through the manager with fixed defaults.
#include <cstdint>

#include "engine/foundation/vxstring.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

class ISceneNodeFactory : public virtual IReferenceCounted {
public:
    virtual ISceneNode* makeNodeByName(const char* typeName, ISceneNode* parent = nullptr) = 0;
    virtual ISceneNode* makeNode(uint32_t typeCode, ISceneNode* parent = nullptr) = 0;
    virtual uint32_t nodeTypeCount() const = 0;
    virtual uint32_t nodeTypeAt(uint32_t index) const = 0;
    virtual const char* nodeTypeName(uint32_t typeCode) const = 0;
    virtual const char* nodeTypeNameAt(uint32_t index) const = 0;
};

class ISceneNodeAnimatorFactory : public virtual IReferenceCounted {
public:
    virtual ISceneNodeAnimator* makeAnimatorByName(const char* typeName, ISceneNode* target) = 0;
    virtual ISceneNodeAnimator* makeAnimator(int32_t kind, ISceneNode* target) = 0;
    virtual uint32_t animatorKindCount() const = 0;
    virtual int32_t animatorKindAt(uint32_t index) const = 0;
    virtual const char* animatorKindName(int32_t kind) const = 0;
    virtual const char* animatorKindNameAt(uint32_t index) const = 0;
};

class CDefaultSceneNodeFactory : public ISceneNodeFactory {
public:
    struct SSceneNodeTypePair {
        uint32_t code = 0;
        stringc name;
    };

    explicit CDefaultSceneNodeFactory(ISceneManager* manager);

    ISceneNode* makeNodeByName(const char* typeName, ISceneNode* parent = nullptr) override;
    // With the fixed defaults the manager refuses text (no font), terrain
    // (no height-map file) and the kinds that need a mesh: those answer
    // null, as "shdw" and "camW" do.
    ISceneNode* makeNode(uint32_t typeCode, ISceneNode* parent = nullptr) override;
    uint32_t nodeTypeCount() const override { return entries_.size(); }
    uint32_t nodeTypeAt(uint32_t index) const override;
    const char* nodeTypeName(uint32_t typeCode) const override;
    const char* nodeTypeNameAt(uint32_t index) const override;

private:
    ISceneManager* manager_; // not held
    array<SSceneNodeTypePair> entries_;
};

class CDefaultSceneNodeAnimatorFactory : public ISceneNodeAnimatorFactory {
public:
    CDefaultSceneNodeAnimatorFactory(ISceneManager* manager, IReferenceCounted* inputControl);
    ~CDefaultSceneNodeAnimatorFactory() override;

    ISceneNodeAnimator* makeAnimatorByName(const char* typeName, ISceneNode* target) override;
    ISceneNodeAnimator* makeAnimator(int32_t kind, ISceneNode* target) override;
    uint32_t animatorKindCount() const override { return 9; }
    int32_t animatorKindAt(uint32_t index) const override { return index < 9 ? static_cast<int32_t>(index) : 10; }
    const char* animatorKindName(int32_t kind) const override;
    const char* animatorKindNameAt(uint32_t index) const override;

private:
    ISceneManager* manager_; // not held
    IReferenceCounted* inputControl_;
};

} // namespace vxs
} // namespace vxe

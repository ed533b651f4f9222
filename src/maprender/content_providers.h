#pragma once
// Content providers and their registry. A provider loads (or serves)
// content for a view; the registry keeps them in four lists by load class,
// hands out their identifiers, starts the loading ones and tells the
// waiting callback when every provider of load class 3 has finished.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/numbers/fixed_geometry.h"
#include "engine/softrender/render_streams.h"

namespace vxe {
namespace vxl {
class IReadFile;
}
} // namespace vxe

namespace vxe {
namespace vxrender {

class CProviderRegistry;
class CDrawStageSet;
class IGraphics;
class IResource;
class IMaterialProvider;
class IGeometryTemplate;
struct SGeometryRequest;
class CSceneNodeBuilder;
class IFont;
class CVXResource;
class CBasicMaterial;

// Told when the loading that the registry started has ended or could not start.
class IDynamicLoadCallback {
public:
    virtual ~IDynamicLoadCallback() = default;
    virtual void onLoadingFinished() = 0;
    virtual void onLoadingRetry(int32_t value) = 0;
};

class IContentProvider {
public:
    virtual ~IContentProvider() = default;
    virtual uint32_t kind() const = 0;
    virtual uint32_t loadClass() const = 0;
    virtual void* query() { return nullptr; }
    virtual IGraphics* buildLayerGraphics(uint32_t /*layerId*/, const rect<fixed>& /*area*/) { return nullptr; }
    virtual void attach(CProviderRegistry* registry_, int32_t id)
    {
        registry = registry_;
        providerId = id;
    }
    virtual void stop() {}
    // Whether the provider turns the file into content, and that content
    // (owned by the caller), or null.
    virtual bool canLoad(vxl::IReadFile* /*file*/) { return false; }
    virtual CSceneNodeBuilder* load(vxl::IReadFile* /*file*/) { return nullptr; }
    virtual void attachStages(CDrawStageSet* /*stages*/) {}
    virtual void startLoading(CDrawStageSet* /*stages*/, int32_t /*mode*/) { busy = true; }

    // Clears busy and tells the registry.
    void reportFinished();
    // From the thread that loads: the end of the loading that the registry's
    // start number `start` (CProviderRegistry::lastStart) asked for. Told
    // after a newer start it changes nothing: busy stays set for that start,
    // whose own end the provider tells in its turn.
    void reportFinished(uint32_t start);
    void reportCannotStart();
    // The names the map content provider's loading uses (render_names.h).
    void finished() { reportFinished(); }
    void notifyOwner() { reportCannotStart(); }

    CProviderRegistry* registry = nullptr;
    // Set on the GUI thread, cleared by the loading thread.
    std::atomic<bool> busy{false};
    int32_t providerId = 0;
};

// Serves what the layers share; loads nothing: the geometry templates by
// template id (0: the railway, 1: the bold textured line) and the view's material provider
// (owned by the scene context), set once.
class CCommonProvider : public IContentProvider {
public:
    enum : int32_t { RailRoad = 0, BoldTexturedLine = 1 };
    CCommonProvider();
    ~CCommonProvider() override;
    CCommonProvider(const CCommonProvider&) = delete;
    CCommonProvider& operator=(const CCommonProvider&) = delete;

    uint32_t kind() const override { return 0; }
    uint32_t loadClass() const override { return 0; }
    bool setMaterialProvider(IMaterialProvider* provider);
    IMaterialProvider* materialProvider() const { return materialProvider_; }
    // False (nothing changed) when the id is taken; the provider owns the
    // template from then on.
    bool registerTemplate(int32_t id, IGeometryTemplate* geometryTemplate);
    // The graphic the template of that id builds, or null. One build at a
    // time: the loading thread and the GUI thread (highlights, picking) both
    // build, and a template keeps its working state in its own fields.
    IGraphics* buildWithTemplate(int32_t id, const SGeometryRequest& request);
    // The label graphic of a map line: kind 0 a railway band, kind 1 a
    // textured band, of half width `size` along the run (vertices of the
    // stream, through the indices when there are any), tagged with the
    // object identifier; null for another kind or when nothing is built.
    IGraphics* createLabel(int32_t kind, const SPrimitiveRun& run, const SVertexStream* vertices, const SIndexStream* indices,
                           CBasicMaterial* material, fixed size, uint32_t tag);
    // The font kept under a resource id, or null.
    IFont* font(int32_t id) const;
    // A font from the file in the resource's part at (offset, size): a
    // vector font for a "glf" file, else a texture font drawn with the
    // material (when it is a font material); kept under the id. Null (and
    // nothing kept) when the part holds no file.
    IFont* createFont(int32_t id, CVXResource* resource, CBasicMaterial* material, uint32_t offset, uint32_t size);

private:
    std::map<int32_t, IGeometryTemplate*> templates_;
    std::mutex buildMutex_;
    std::map<int32_t, std::unique_ptr<IFont>> fonts_;
    IMaterialProvider* materialProvider_ = nullptr;
};

// Turns 3D model files (".dae" in any case) into scene builders.
class CColladaProvider : public IContentProvider {
public:
    uint32_t kind() const override { return 2; }
    uint32_t loadClass() const override { return 1; }
    bool canLoad(vxl::IReadFile* file) override;
    // A scene builder holding the document's root (null when the file has
    // no "COLLADA" element); null without a file.
    CSceneNodeBuilder* load(vxl::IReadFile* file) override;
};

class CProviderRegistry {
public:
    enum : uint32_t { LoadClasses = 4 };
    // Registers the common provider, then the COLLADA provider.
    CProviderRegistry();
    ~CProviderRegistry();
    CProviderRegistry(const CProviderRegistry&) = delete;
    CProviderRegistry& operator=(const CProviderRegistry&) = delete;

    // The provider's identifier, or -1 for a null provider (or one of an
    // unknown load class, which is deleted).
    int32_t registerProvider(IContentProvider* provider);
    void attachStages(CDrawStageSet* stages);
    CCommonProvider* commonProvider() const;
    IContentProvider* findProvider(uint32_t loadClass, uint32_t kind) const;
    // Starts every provider of load class 3 and keeps the callback pending.
    // Each start has a number, one above the last.
    void startLoading(CDrawStageSet* stages, IDynamicLoadCallback* callback, int32_t mode);
    uint32_t lastStart() const { return starts_.load(); }
    void stopAll();
    void providerCannotStart(IContentProvider* provider);
    void providerFinished(IContentProvider* provider);
    // The provider's end of the loading that start `start` asked for: it
    // clears the provider's busy flag and counts as above unless a newer
    // start came in meanwhile.
    void providerFinished(IContentProvider* provider, uint32_t start);

    IDynamicLoadCallback* pendingCallback() const { return pending_.load(); }
    const std::vector<IContentProvider*>& providers(uint32_t loadClass) const { return lists_[loadClass < LoadClasses ? loadClass : 0]; }

private:
    // Under startMutex_: the pending callback, taken, once no provider of
    // load class 3 is busy; else null.
    IDynamicLoadCallback* takeCallbackWhenIdle();

    std::vector<IContentProvider*> lists_[LoadClasses];
    std::map<int32_t, IContentProvider*> byId_; // owned
    int32_t nextId_ = 0;
    // Stored on the GUI thread, taken by the thread whose loading ends last.
    std::atomic<IDynamicLoadCallback*> pending_{nullptr};
    // A start (its number and callback) and the end of a loading are told
    // one after the other: an end that a loading thread tells just as a new
    // start comes in must not take the new start's callback.
    std::mutex startMutex_;
    std::atomic<uint32_t> starts_{0};
};

} // namespace vxrender
} // namespace vxe

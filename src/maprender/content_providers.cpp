/*
 * Keeps the content providers and tells whoever started a loading pass when it is over. The
 * registry files each provider by id and by load class: class 2 gets the draw stages, class 3 does
 * the loading. startLoading counts the pass, stores its callback and starts the class 3 providers;
 * their reports come back through the IContentProvider methods, and the callback is taken once
 * none of them is busy. The pass count and the callback change together under startMutex_. The
 * common provider builds line graphics from templates and keeps fonts, while the Collada provider
 * turns a file into a scene builder.
 */
#include "maprender/content_providers.h"

#include "engine/collada/collada_root.h"
#include "engine/collada/scene_node_builder.h"
#include "engine/foundation/files.h"
#include "engine/foundation/vxstring.h"
#include "maprender/batches.h"
#include "maprender/geometry_templates.h"
#include "maprender/render_material.h"
#include "maprender/render_resources.h"
#include "maprender/text_fonts.h"
#include "maprender/scene_builder.h"

namespace vxe {
namespace vxrender {

void IContentProvider::reportFinished()
{
    // Cleared before the registry is told, since it gives out the callback only when no class 3
    // provider is busy, this one included.
    busy = false;
    if (registry)
        registry->providerFinished(this);
}

void IContentProvider::reportFinished(uint32_t start)
{
    // With a registry, busy is cleared there, under its lock and only if start is still the
    // current pass.
    if (registry)
        registry->providerFinished(this, start);
    else
        busy = false;
}

void IContentProvider::reportCannotStart()
{
    if (registry)
        registry->providerCannotStart(this);
}

CCommonProvider::CCommonProvider()
{
    registerTemplate(RailRoad, new RailRoadTemplate());
    registerTemplate(BoldTexturedLine, new BoldTexLineTemplate());
}

CCommonProvider::~CCommonProvider()
{
    for (auto& t : templates_)
        t.second->release();
}

// On success the template is released by the destructor; on false (null, or an id already taken)
// it stays with the caller.
bool CCommonProvider::registerTemplate(int32_t id, IGeometryTemplate* geometryTemplate)
{
    if (!geometryTemplate || templates_.count(id))
        return false;
    templates_[id] = geometryTemplate;
    geometryTemplate->setProvider(this);
    return true;
}

IGraphics* CCommonProvider::buildWithTemplate(int32_t id, const SGeometryRequest& request)
{
    auto it = templates_.find(id);
    if (it == templates_.end())
        return nullptr;
    // One build at a time across all templates of this provider.
    std::lock_guard<std::mutex> hold(buildMutex_);
    return it->second->build(request);
}

IGraphics* CCommonProvider::createLabel(int32_t kind, const SPrimitiveRun& run, const SVertexStream* vertices,
                                        const SIndexStream* indices, CBasicMaterial* material, fixed size, uint32_t tag)
{
    // The kind names the template: 0 the railway, 1 the textured band.
    if (kind != RailRoad && kind != BoldTexturedLine)
        return nullptr;
    SGeometryRequest request;
    request.range = run;
    request.vertices = vertices;
    request.indices = indices;
    request.halfWidth = size;
    request.material = material;
    IGraphics* made = buildWithTemplate(kind, request);
    // Null, or a graphic that is not a CBatch, is returned untagged.
    if (auto* band = dynamic_cast<CBatch*>(made))
        band->tag = tag;
    return made;
}

IFont* CCommonProvider::font(int32_t id) const
{
    auto it = fonts_.find(id);
    return it == fonts_.end() ? nullptr : it->second.get();
}

// Success gives up one use of the resource; a null return leaves it with the caller. A font
// already kept under the id is destroyed, and pointers to it from font() go stale.
IFont* CCommonProvider::createFont(int32_t id, CVXResource* resource, CBasicMaterial* material, uint32_t offset, uint32_t size)
{
    if (!resource)
        return nullptr;
    vxl::IReadFile* file = resource->openAsFile(offset, size);
    if (!file)
        return nullptr;
    std::unique_ptr<IFont> made;
    // A glf file makes a vector font, which ignores the material; for the texture font, a material
    // that is not a CFontMaterial arrives as null.
    if (vxl::matchFileExtension(file->getFileName(), stringw(u"glf")) != 0)
        made.reset(new CVectorFont(file));
    else
        made.reset(new CTextureFont(file, dynamic_cast<CFontMaterial*>(material)));
    file->drop();
    resource->release();
    IFont* result = made.get();
    fonts_[id] = std::move(made);
    return result;
}

bool CCommonProvider::setMaterialProvider(IMaterialProvider* provider)
{
    if (materialProvider_)
        return false;
    materialProvider_ = provider;
    return true;
}

bool CColladaProvider::canLoad(vxl::IReadFile* file)
{
    return file && vxl::matchFileExtension(file->getFileName(), stringw(u"dae"), stringw(), stringw()) != 0;
}

CSceneNodeBuilder* CColladaProvider::load(vxl::IReadFile* file)
{
    if (!file)
        return nullptr;
    auto* builder = new CSceneBuilder();
    // The builder keeps the root it was made from.
    builder->attached = collada::readColladaDocument(file);
    return builder;
}

CProviderRegistry::CProviderRegistry()
{
    registerProvider(new CCommonProvider());
    registerProvider(new CColladaProvider());
}

CProviderRegistry::~CProviderRegistry()
{
    // Every loading job ends before any provider goes: a job builds with
    // the common provider's materials and fonts. The later providers build
    // on the earlier ones (the common provider comes first): they go first.
    stopAll();
    for (auto it = byId_.rbegin(); it != byId_.rend(); ++it)
        delete it->second;
}

// Takes ownership even on failure: a provider whose load class is out of range is deleted and -1
// returned.
int32_t CProviderRegistry::registerProvider(IContentProvider* provider)
{
    if (!provider)
        return -1;
    const uint32_t loadClass = provider->loadClass();
    if (loadClass >= LoadClasses) {
        delete provider;
        return -1;
    }
    const int32_t id = nextId_++;
    byId_[id] = provider;
    lists_[loadClass].push_back(provider);
    provider->attach(this, id);
    return id;
}

void CProviderRegistry::attachStages(CDrawStageSet* stages)
{
    for (IContentProvider* p : lists_[2])
        p->attachStages(stages);
}

CCommonProvider* CProviderRegistry::commonProvider() const { return dynamic_cast<CCommonProvider*>(findProvider(0, 0)); }

IContentProvider* CProviderRegistry::findProvider(uint32_t loadClass, uint32_t kind) const
{
    if (loadClass >= LoadClasses)
        return nullptr;
    for (IContentProvider* p : lists_[loadClass])
        if (p->kind() == kind)
            return p;
    return nullptr;
}

void CProviderRegistry::startLoading(CDrawStageSet* stages, IDynamicLoadCallback* callback, int32_t mode)
{
    // Without class 3 providers the callback is neither kept nor called.
    if (lists_[3].empty())
        return;
    {
        std::lock_guard<std::mutex> hold(startMutex_);
        starts_.store(starts_.load() + 1);
        pending_ = callback;
    }
    // Started outside the lock, because a provider that finishes within this call reports to
    // providerFinished, which locks startMutex_ itself.
    for (IContentProvider* p : lists_[3])
        p->startLoading(stages, mode);
}

void CProviderRegistry::stopAll()
{
    for (auto& entry : byId_)
        entry.second->stop();
}

void CProviderRegistry::providerCannotStart(IContentProvider* provider)
{
    // Only read, so the callback stays pending for the finish.
    if (IDynamicLoadCallback* callback = pending_.load())
        callback->onLoadingRetry(provider ? provider->providerId : 0);
}

// Called with startMutex_ held. The exchange empties the slot, so one pass's callback is given out
// once.
IDynamicLoadCallback* CProviderRegistry::takeCallbackWhenIdle()
{
    for (IContentProvider* p : lists_[3])
        if (p->busy)
            return nullptr;
    return pending_.exchange(nullptr);
}

void CProviderRegistry::providerFinished(IContentProvider*)
{
    IDynamicLoadCallback* callback = nullptr;
    {
        std::lock_guard<std::mutex> hold(startMutex_);
        callback = takeCallbackWhenIdle();
    }
    // Called after the lock is released, so that the callback can start another pass.
    if (callback)
        callback->onLoadingFinished();
}

void CProviderRegistry::providerFinished(IContentProvider* provider, uint32_t start)
{
    IDynamicLoadCallback* callback = nullptr;
    {
        std::lock_guard<std::mutex> hold(startMutex_);
        // A report from an overtaken pass changes nothing: if starts_ has gone from 4 to 5, a
        // report with 4 leaves busy and the newer callback alone.
        if (start != starts_.load())
            return;
        if (provider)
            provider->busy = false;
        callback = takeCallbackWhenIdle();
    }
    if (callback)
        callback->onLoadingFinished();
}

} // namespace vxrender
} // namespace vxe

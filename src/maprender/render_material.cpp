/*
 * Lays materials over one another, keeps the result current and binds it to the renderer. combine
 * fills a fresh object with this material's streams first and the other's after, so the later
 * merge wins. A merge material instead holds references to a base and an overlay and copies their
 * colour and parameter streams, which go stale until recopy runs; textures, entry and font are
 * looked up through the two parts at each call.
 */
#include "maprender/render_material.h"

namespace vxe {
namespace vxrender {

void CBasicMaterial::apply(IRender& render) { render.setColorStream(colours.count != 0 ? &colours : nullptr); }

void CBasicMaterial::mergeStreams(const CBasicMaterial& other)
{
    // An empty stream in the other material leaves this one's as it is: with one colour here and
    // none there, the one colour stays.
    if (other.params.count != 0)
        params.assign(other.params);
    if (other.colours.count != 0)
        colours.assign(other.colours);
}

bool CMaterial::matches(const CBasicMaterial* other) const
{
    if (!other)
        return false;
    uint32_t id[2];
    other->getId(id);
    return id[0] == id_[0] && id[1] == id_[1];
}

CBasicMaterial* CMaterial::combine(const CBasicMaterial* other) const
{
    CMaterial* m = new CMaterial(id_[0], id_[1], kind_);
    m->mergeStreams(*this);
    if (other)
        m->mergeStreams(*other);
    return m;
}

CBasicMaterial* CTextureMaterial::combine(const CBasicMaterial* other) const
{
    CTextureMaterial* m = new CTextureMaterial(id_[0], id_[1], kind_);
    // mergeStreams does not carry the selected index, so it is copied here; it comes from this
    // material even when the other's textures replace its own.
    m->currentEntry = currentEntry;
    m->mergeStreams(*this);
    if (other)
        m->mergeStreams(*other);
    return m;
}

void CTextureMaterial::apply(IRender& render)
{
    CBasicMaterial::apply(render);
    render.setTextureStream(textures.count != 0 ? &textures : nullptr);
}

STextureEntry* CTextureMaterial::getCurrentEntry() const
{
    if (textures.count == 0 || !textures.data || currentEntry < 0 || currentEntry >= textures.count)
        return nullptr;
    return &textures.data[currentEntry];
}

void CTextureMaterial::mergeStreams(const CBasicMaterial& other)
{
    CBasicMaterial::mergeStreams(other);
    // Merging a material whose stream is this very object would assign a stream to itself, hence
    // the pointer test.
    if (STextureStream* t = other.getTextureStream())
        if (t != &textures)
            textures.assign(*t);
}

CBasicMaterial* CFontMaterial::combine(const CBasicMaterial* other) const
{
    CFontMaterial* m = new CFontMaterial(id_[0], id_[1], kind_);
    m->currentEntry = currentEntry;
    m->mergeStreams(*this);
    if (other)
        m->mergeStreams(*other);
    return m;
}

void CFontMaterial::mergeStreams(const CBasicMaterial& other)
{
    CTextureMaterial::mergeStreams(other);
    font = other.getFont();
}

CMergeMaterial::CMergeMaterial(uint32_t id0, uint32_t id1, uint32_t kind, CBasicMaterial* a, CBasicMaterial* b)
    : CMaterial(id0, id1, kind), a_(a), b_(b)
{
    a_->grab();
    b_->grab();
    recopy();
}

CMergeMaterial::~CMergeMaterial()
{
    a_->drop();
    b_->drop();
}

void CMergeMaterial::recopy()
{
    params.assign(b_->params.count != 0 ? b_->params : a_->params);
    colours.assign(b_->colours.count != 0 ? b_->colours : a_->colours);
}

CBasicMaterial* CMergeMaterial::combine(const CBasicMaterial*) const { return new CMergeMaterial(id_[0], id_[1], kind_, a_, b_); }

void CMergeMaterial::update(uint32_t frameArgument)
{
    a_->update(frameArgument);
    b_->update(frameArgument);
    // Updating a part may change its streams, so the copies are taken again after both updates.
    recopy();
}

void CMergeMaterial::apply(IRender& render)
{
    render.setColorStream(colours.count != 0 ? &colours : nullptr);
    render.setTextureStream(getTextureStream());
}

STextureStream* CMergeMaterial::getTextureStream() const
{
    STextureStream* t = b_->getTextureStream();
    return t ? t : a_->getTextureStream();
}

STextureEntry* CMergeMaterial::getCurrentEntry() const
{
    STextureEntry* e = b_->getCurrentEntry();
    return e ? e : a_->getCurrentEntry();
}

uintptr_t CMergeMaterial::getFont() const
{
    const uintptr_t f = b_->getFont();
    return f ? f : a_->getFont();
}

void CMergeMaterial::setOverlay(CBasicMaterial* b)
{
    if (!b || b == b_)
        return;
    // The new overlay is grabbed before the old one is dropped, because the old one may hold the
    // last reference to it, as a merge material can to its parts.
    b->grab();
    b_->drop();
    b_ = b;
    recopy();
}

void registerWithOwner(CBasicMaterial* material, IMaterialOwner* owner, bool animated)
{
    if (!owner)
        return;
    // Removal has to pass the same flag as registration, since the two kinds go through separate
    // owner calls.
    if (animated)
        owner->addAnimatedMaterial(material);
    else
        owner->addMaterial(material);
}

void unregisterFromOwner(CBasicMaterial* material, IMaterialOwner* owner, bool animated)
{
    if (!owner)
        return;
    if (animated)
        owner->removeAnimatedMaterial(material);
    else
        owner->removeMaterial(material);
}

} // namespace vxrender
} // namespace vxe

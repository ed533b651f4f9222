#pragma once
// Rasters of a style library: pictures that become engine textures on first
// use, single or in sets of different widths from which a symbol picks one.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/softrender/render_interface.h"
#include "stylelib/items_holder.h"
#include "stylelib/style_io.h"

namespace Map {
namespace Symbol {

class WrongRasterHotspotException : public std::runtime_error {
public:
    explicit WrongRasterHotspotException(const std::string& message) : std::runtime_error(message) {}
};
class RasterItemNotFoundException : public std::runtime_error {
public:
    RasterItemNotFoundException() : std::runtime_error("") {}
};
class UnknownRasterSelectionStrategyException : public std::runtime_error {
public:
    UnknownRasterSelectionStrategyException() : std::runtime_error("") {}
};
class EmptyRasterSetException : public std::runtime_error {
public:
    EmptyRasterSetException() : std::runtime_error("") {}
};

// Standard Base64; characters outside the alphabet are skipped.
std::vector<uint8_t> DecodeBase64(const std::string& text);

} // namespace Symbol
} // namespace Map

namespace vxe {

// A picture made into an engine texture on first use. The texture is made
// once, under the proxy's lock: the first use may come from the GUI thread
// or from the engine worker.
class TextureProxy {
public:
    TextureProxy(vxrender::IRender* render, std::shared_ptr<Map::Symbol::IO::IFile> file, float hotspotX, float hotspotY);
    std::shared_ptr<vxr::ITexture> getTexture();
    // The texture's width in pixels (0 when the picture is no texture).
    uint32_t getWidth();
    float hotspot[2];

private:
    vxrender::IRender* render_;
    std::shared_ptr<Map::Symbol::IO::IFile> file_;
    std::optional<uint32_t> width_;
    std::shared_ptr<vxr::ITexture> texture_;
    std::mutex mutex_;
};

class TextureFactory {
public:
    explicit TextureFactory(vxrender::IRender* render) : render_(render) {}
    std::shared_ptr<TextureProxy> Create(std::shared_ptr<Map::Symbol::IO::IFile> file, double x, double y) const
    {
        return std::make_shared<TextureProxy>(render_, std::move(file), static_cast<float>(x), static_cast<float>(y));
    }

private:
    vxrender::IRender* render_;
};

} // namespace vxe

namespace Map {
namespace Symbol {

// The texture proxies that one raster item yields, in document order.
struct InternalRasterWrapper {
    std::vector<std::shared_ptr<vxe::TextureProxy>> proxies;
};

class InternalRasterFactory {
public:
    InternalRasterFactory(vxe::TextureFactory textures, std::shared_ptr<IO::IFolder> folder)
        : textures_(textures), folder_(std::move(folder))
    {
    }
    bool IsSupported(const std::string& kind) const { return kind == "raster" || kind == "raster_set" || kind == "raster_ref"; }
    InternalRasterWrapper Create(const std::shared_ptr<IO::IStyleLibraryElement>& item, IReferenceResolver<InternalRasterWrapper>& resolver);

private:
    vxe::TextureFactory textures_;
    std::shared_ptr<IO::IFolder> folder_;
};

class IRasterWrapper {
public:
    virtual ~IRasterWrapper() = default;
    // strategy 0: smallest width not below size; 1: largest not above;
    // 2: exactly size; 3: nearest (ties to the smaller).
    virtual std::shared_ptr<vxe::TextureProxy> GetRaster(uint32_t size, int strategy) = 0;
};

class RasterWrapper : public IRasterWrapper {
public:
    explicit RasterWrapper(std::shared_ptr<vxe::TextureProxy> proxy) : proxy_(std::move(proxy)) {}
    std::shared_ptr<vxe::TextureProxy> GetRaster(uint32_t, int) override { return proxy_; }

private:
    std::shared_ptr<vxe::TextureProxy> proxy_;
};

// Builds its width map once, under its lock, at the first GetRaster.
class RasterSetWrapper : public IRasterWrapper {
public:
    explicit RasterSetWrapper(std::vector<std::shared_ptr<vxe::TextureProxy>> proxies);
    std::shared_ptr<vxe::TextureProxy> GetRaster(uint32_t size, int strategy) override;

private:
    std::vector<std::shared_ptr<vxe::TextureProxy>> proxies_;
    std::map<uint32_t, std::shared_ptr<vxe::TextureProxy>> byWidth_;
    bool toBuild_ = true;
    std::mutex mutex_;
};

// The finished raster table of a "media" section.
std::map<std::string, std::shared_ptr<IRasterWrapper>> LoadRasters(const std::shared_ptr<IO::ElementCursor>& cursor,
                                                                     vxe::vxrender::IRender* render,
                                                                     const std::shared_ptr<IO::IFolder>& folder);

} // namespace Symbol
} // namespace Map

/*
 * Turns the raster items of a style library into texture proxies and picks among them by pixel
 * width. LoadRasters runs an InternalRasterFactory over the section: each item yields a list of
 * proxies, a list of one becomes a fixed wrapper and any other a set. No texture is made while
 * loading; the first GetRaster on a set asks each proxy for its width, and that makes its texture.
 * A set holds its own lock while it takes the lock of each proxy, so a proxy must not call back
 * into a set.
 */
#include "stylelib/rasters.h"

#include <sstream>

#include "stylelib/item_attribute.h"

namespace Map {
namespace Symbol {

std::vector<uint8_t> DecodeBase64(const std::string& text)
{
    // Gives 0 to 63 for a digit, -2 for the padding sign and -1 for a character to skip; 'b' gives
    // 1 + 26 = 27.
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        if (c == '=')
            return -2;
        return -1;
    };
    std::vector<uint8_t> out;
    // Four characters give at most three bytes, and the extra 3 covers an incomplete last group,
    // so the vector does not grow.
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t group[4];
    int n = 0;
    for (char c : text) {
        const int v = value(c);
        if (v == -1)
            continue;
        // Padding ends the decoding, whatever follows it. Two digits in hand hold one whole byte
        // and three hold two: "TWE=" has 19, 22 and 4, which give 77 and 97, the text "Ma".
        if (v == -2) {
            if (n == 2)
                out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            else if (n == 3) {
                out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
                out.push_back(static_cast<uint8_t>(((group[1] & 0xF) << 4) | (group[2] >> 2)));
            }
            return out;
        }
        // Digits gather until four of them, 24 bits, make three bytes: 19, 22, 5, 46 ("TWFu") give
        // 77, 97, 110.
        group[n++] = static_cast<uint32_t>(v);
        if (n == 4) {
            out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            out.push_back(static_cast<uint8_t>(((group[1] & 0xF) << 4) | (group[2] >> 2)));
            out.push_back(static_cast<uint8_t>(((group[2] & 0x3) << 6) | group[3]));
            n = 0;
        }
    }
    return out;
}

namespace {

void ReadHotspot(const std::string& text, double& x, double& y)
{
    if (text.empty())
        throw WrongRasterHotspotException("Empty raster hotspot");
    std::istringstream in(text);
    if (!(in >> x >> y))
        throw WrongValueFormatException("Hotspot has value '" + text + "' that has invalid formatting.");
    // The hotspot is a fraction of the picture's size with both edges allowed. The test is written
    // as a negated "inside", so a value that is not a number fails too.
    if (!(x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0))
        throw WrongRasterHotspotException("Raster hotspot point '" + text + "' is out of image.");
}

} // namespace

InternalRasterWrapper InternalRasterFactory::Create(const std::shared_ptr<IO::IStyleLibraryElement>& item,
                                                    IReferenceResolver<InternalRasterWrapper>& resolver)
{
    const std::string kind = item->GetName();
    // A reference yields the same proxies as the raster it names, so both share one texture.
    if (kind == "raster_ref")
        return resolver.Resolve(item->GetAttribute("name"));
    if (kind == "raster") {
        double x = 0, y = 0;
        ReadHotspot(item->GetAttribute("hotspot"), x, y);
        const std::string file = item->GetAttribute("file");
        std::shared_ptr<IO::IFile> picture;
        // A file name takes precedence; the element's text is decoded as Base64 only without one.
        if (!file.empty())
            picture = folder_->OpenFile(file);
        else
            picture = std::make_shared<IO::MemoryFile>(unicore::memory_block(DecodeBase64(item->GetText())), "");
        InternalRasterWrapper wrapper;
        wrapper.proxies.push_back(textures_.Create(picture, x, y));
        return wrapper;
    }
    if (kind == "raster_set") {
        InternalRasterWrapper wrapper;
        for (auto c = item->GetChildren(); c->IsValid(); c->MoveNext()) {
            auto child = c->Get();
            // Unknown children of a set are passed over, while an unknown item given to Create
            // directly throws. Nested sets and references are flattened into one list.
            if (!IsSupported(child->GetName()))
                continue;
            auto part = Create(child, resolver);
            wrapper.proxies.insert(wrapper.proxies.end(), part.proxies.begin(), part.proxies.end());
        }
        return wrapper;
    }
    throw UnsupportedItemTypeException("Unknown rater type: " + kind);
}

RasterSetWrapper::RasterSetWrapper(std::vector<std::shared_ptr<vxe::TextureProxy>> proxies) : proxies_(std::move(proxies))
{
    // GetRaster needs at least one entry: strategy 3 steps back from the end of the width map,
    // which an empty map does not allow.
    if (proxies_.empty())
        throw EmptyRasterSetException();
}

std::shared_ptr<vxe::TextureProxy> RasterSetWrapper::GetRaster(uint32_t size, int strategy)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Of two pictures with the same width the later one stays. A picture that makes no texture is
    // entered under width 0. The flag is cleared last, so a build that throws is repeated at the
    // next call.
    if (toBuild_) {
        for (const auto& proxy : proxies_)
            byWidth_[proxy->getWidth()] = proxy;
        proxies_.clear();
        toBuild_ = false;
    }
    switch (strategy) {
    case 0: {
        auto it = byWidth_.lower_bound(size);
        if (it == byWidth_.end())
            throw RasterItemNotFoundException();
        return it->second;
    }
    case 1: {
        // The entry before the first width above size is the largest one not above it; at begin()
        // there is none.
        auto it = byWidth_.upper_bound(size);
        if (it == byWidth_.begin())
            throw RasterItemNotFoundException();
        return std::prev(it)->second;
    }
    case 2: {
        auto it = byWidth_.find(size);
        if (it == byWidth_.end())
            throw RasterItemNotFoundException();
        return it->second;
    }
    case 3: {
        // With widths 16, 32 and 64, size 40 finds 64 and compares 24 with 8, so 32 is taken; size
        // 100 finds the end and takes 64.
        auto it = byWidth_.lower_bound(size);
        if (it == byWidth_.end())
            return std::prev(it)->second;
        if (it->first == size || it == byWidth_.begin())
            return it->second;
        auto before = std::prev(it);
        const uint32_t d1 = it->first - size, d2 = size - before->first;
        return d1 < d2 ? it->second : before->second;
    }
    default:
        throw UnknownRasterSelectionStrategyException();
    }
}

std::map<std::string, std::shared_ptr<IRasterWrapper>> LoadRasters(const std::shared_ptr<IO::ElementCursor>& cursor,
                                                                     vxe::vxrender::IRender* render,
                                                                     const std::shared_ptr<IO::IFolder>& folder)
{
    InternalRasterFactory factory(vxe::TextureFactory(render), folder);
    std::map<std::string, std::shared_ptr<IRasterWrapper>> rasters;
    for (auto& made : DefaultSymbolsStrategy<InternalRasterWrapper>::Load(cursor, factory)) {
        // A single picture is returned for whatever size is asked, without making its texture to
        // learn the width. An empty list goes to RasterSetWrapper, whose exception ends the whole
        // load.
        if (made.second.proxies.size() == 1)
            rasters[made.first] = std::make_shared<RasterWrapper>(made.second.proxies[0]);
        else
            rasters[made.first] = std::make_shared<RasterSetWrapper>(made.second.proxies);
    }
    return rasters;
}

} // namespace Symbol
} // namespace Map

namespace vxe {

TextureProxy::TextureProxy(vxrender::IRender* render, std::shared_ptr<Map::Symbol::IO::IFile> file, float hotspotX, float hotspotY)
    : hotspot{hotspotX, hotspotY}, render_(render), file_(std::move(file))
{
}

std::shared_ptr<vxr::ITexture> TextureProxy::getTexture()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // width_ also records that the attempt was made: a failure stores 0, so later calls return
    // null without trying again.
    if (!width_) {
        vxr::ITexture* made = nullptr;
        if (render_ && file_) {
            file_->Seek(0, 0);
            auto* adapter = new MapSymbolReadFile(file_);
            made = render_->createTextureFromFile(adapter);
            // Drops the reference that came with new; the adapter lives on only if the renderer
            // took its own.
            adapter->drop();
        }
        if (made)
            texture_ = std::shared_ptr<vxr::ITexture>(made, [](vxr::ITexture* t) { t->drop(); });
        width_ = made ? made->sourceSize().Width : 0;
    }
    return texture_;
}

uint32_t TextureProxy::getWidth()
{
    // getTexture takes the lock itself, so it must not be held here. On return width_ has a value
    // that no longer changes.
    getTexture();
    return *width_;
}

} // namespace vxe

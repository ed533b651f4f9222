/*
 * Joins a font file of the style library with the engine font made from it. LoadFonts runs the
 * factory over the items, and the factory opens the files but reads no glyphs. The proxy it
 * returns makes the engine font at the first getFont() and hands out the same one afterwards. The
 * file extension alone decides between a vector and a bitmap font.
 */
#include "stylelib/fonts.h"

#include "maprender/text_fonts.h"

namespace vxe {

bool IsVectorFontName(const std::string& name)
{
    return vxl::matchFileExtension(stringw(name.c_str()), stringw(u"glf")) != 0;
}

std::string GlyphPictureName(const std::string& fontFile)
{
    // Only the last dot counts: "road.bold.fnt" gives "road.bold.png", and "road" gives
    // "road.png".
    const size_t dot = fontFile.rfind('.');
    return (dot == std::string::npos ? fontFile : fontFile.substr(0, dot)) + ".png";
}

FontProxy::FontProxy(vxrender::IRender* render, std::shared_ptr<Map::Symbol::IO::IFile> fontFile,
                     std::shared_ptr<Map::Symbol::IO::IFile> glyphPicture)
    : fontFile_(std::move(fontFile)), texture_(render, std::move(glyphPicture), 0.0f, 0.0f)
{
}

std::shared_ptr<vxrender::IFont> FontProxy::getFont()
{
    // Held over the test and the making, so two threads asking at once get one and the same font.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!font_) {
        // Starts from the beginning of the file, wherever an earlier use left the position.
        fontFile_->Seek(0, 0);
        auto* adapter = new MapSymbolReadFile(fontFile_);
        vxrender::IFont* made = nullptr;
        if (vxl::matchFileExtension(adapter->getFileName(), stringw(u"glf")))
            made = new vxrender::CVectorFont(adapter);
        else
            made = new vxrender::CTextureFont(adapter, nullptr);
        // Gives up this function's own reference; the adapter must not be used here after this.
        adapter->drop();
        font_.reset(made);
    }
    return font_;
}

bool FontProxy::isTextureFont() const { return !IsVectorFontName(fontFile_->GetName()); }

std::shared_ptr<vxr::ITexture> FontProxy::getTexture() { return texture_.getTexture(); }

std::shared_ptr<FontProxy> FontFactory::Create(const std::shared_ptr<Map::Symbol::IO::IStyleLibraryElement>& item,
                                               Map::Symbol::IReferenceResolver<std::shared_ptr<FontProxy>>&)
{
    const std::string file = item->GetAttribute("file");
    std::shared_ptr<Map::Symbol::IO::IFile> picture;
    // A vector font keeps a null picture, which the proxy passes on to its texture member.
    if (!IsVectorFontName(file))
        picture = folder_->OpenFile(GlyphPictureName(file));
    auto font = folder_->OpenFile(file);
    return std::make_shared<FontProxy>(render_, std::move(font), std::move(picture));
}

std::map<std::string, std::shared_ptr<FontProxy>> LoadFonts(const std::shared_ptr<Map::Symbol::IO::ElementCursor>& cursor,
                                                            vxrender::IRender* render,
                                                            const std::shared_ptr<Map::Symbol::IO::IFolder>& folder)
{
    FontFactory factory(render, folder);
    return Map::Symbol::DefaultSymbolsStrategy<std::shared_ptr<FontProxy>>::Load(cursor, factory);
}

} // namespace vxe

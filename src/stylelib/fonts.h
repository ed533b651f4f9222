#pragma once
// Fonts of a style library: a "glf" file is a vector font of its own; any
// other font file is a bitmap font whose glyph picture is the file of the
// same name with the extension "png". The engine font is made on first use.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/softrender/render_interface.h"
#include "maprender/graphics.h"
#include "stylelib/items_holder.h"
#include "stylelib/rasters.h"
#include "stylelib/style_io.h"

namespace vxe {

// True when the name's extension is "glf" in any letter case.
bool IsVectorFontName(const std::string& name);

// The name of a bitmap font's glyph picture: the text before the last "."
// (the whole name without one) followed by ".png".
std::string GlyphPictureName(const std::string& fontFile);

class FontProxy {
public:
    // glyphPicture is empty for a vector font.
    FontProxy(vxrender::IRender* render, std::shared_ptr<Map::Symbol::IO::IFile> fontFile,
              std::shared_ptr<Map::Symbol::IO::IFile> glyphPicture);

    // The engine font, made once on the first call from whichever thread
    // comes first; a file the font reader cannot read gives a font without
    // glyphs.
    std::shared_ptr<vxrender::IFont> getFont();
    bool isTextureFont() const;
    // The glyph picture as a texture (empty for a vector font).
    std::shared_ptr<vxr::ITexture> getTexture();

private:
    std::shared_ptr<Map::Symbol::IO::IFile> fontFile_;
    TextureProxy texture_;
    std::shared_ptr<vxrender::IFont> font_;
    std::recursive_mutex mutex_;
};

class FontFactory {
public:
    FontFactory(vxrender::IRender* render, std::shared_ptr<Map::Symbol::IO::IFolder> folder)
        : render_(render), folder_(std::move(folder))
    {
    }
    bool IsSupported(const std::string& kind) const { return kind == "font"; }
    // Opens the glyph picture of a bitmap font first (a missing one fails
    // before the font file is opened), then the font file.
    std::shared_ptr<FontProxy> Create(const std::shared_ptr<Map::Symbol::IO::IStyleLibraryElement>& item,
                                      Map::Symbol::IReferenceResolver<std::shared_ptr<FontProxy>>& resolver);

private:
    vxrender::IRender* render_;
    std::shared_ptr<Map::Symbol::IO::IFolder> folder_;
};

// The finished font table of a "media" section.
std::map<std::string, std::shared_ptr<FontProxy>> LoadFonts(const std::shared_ptr<Map::Symbol::IO::ElementCursor>& cursor,
                                                            vxrender::IRender* render,
                                                            const std::shared_ptr<Map::Symbol::IO::IFolder>& folder);

} // namespace vxe

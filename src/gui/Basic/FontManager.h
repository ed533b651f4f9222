#pragma once
// The font manager: the process-wide table of font descriptions by name.
// A name is read from the theme (its group, such as "fonts/Default") once
// per run; every later widget shares the entry.
#include "gui/Basic/GraphicsFontSpec.h"
#include "System/ComponentBase.h"

#include <QMap>

namespace System {

class IFontManager {
public:
    virtual void AddFont(const QString& name, const GraphicsFontSpec& font) = 0;
    virtual GraphicsFontSpec FindFont(const QString& name) = 0;
    virtual void LoadFont(const QString& name, GraphicsFontSpec& font) = 0;

protected:
    ~IFontManager() = default;
};

class FontManager : public NVComponentBase, public IFontManager {
    Q_OBJECT
public:
    FontManager();
    void Initialize() override;
    void Activate() override {}

    void AddFont(const QString& name, const GraphicsFontSpec& font) override;
    GraphicsFontSpec FindFont(const QString& name) override;
    void LoadFont(const QString& name, GraphicsFontSpec& font) override;

    // Theme reads made so far (tests).
    int LoadCount() const { return loads_; }

private:
    QMap<QString, GraphicsFontSpec> fonts_;
    int loads_ = 0;
};

} // namespace System

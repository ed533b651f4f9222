#pragma once
// A size-class suite that draws with the packed skin as the program does:
// the class's theme is the current theme and serves the settings' theme
// entries, and the picture, background and font managers are registered for
// the test. The test links the toolkit and the core.
#include "core/ISettings.h"
#include "core/SettingsFormat.h"
#include "core/Theme.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "testkit/settings_stub.h"
#include "testkit/skin_pack.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTextCodec>

#include <vector>

namespace testkit {

class SkinThemeTest : public SkinClassTest {
protected:
    void SetUp() override
    {
        const QString root = QStringLiteral("tarnmobile:/") + SizeClass();
        theme_.reset(new Core::Theme(root + "/TarnMobile/Theme.conf", SettingsFormat::Register(),
                                     QTextCodec::codecForName("UTF-8")));
        Core::Theme::SetCurrent(theme_);
        // The theme's keys serve as the settings' theme entries (fonts, backgrounds).
        holders_.push_back(System::NVComponentBase::Register(new ThemeEntrySettings(theme_, {Core::ISettings::EntryTheme})));
        holders_.push_back(System::NVComponentBase::Register(new System::ImageManager(QString())));
        holders_.push_back(System::NVComponentBase::Register(new System::BackgroundManager));
        holders_.push_back(System::NVComponentBase::Register(new System::FontManager));
    }
    void TearDown() override
    {
        holders_.clear();
        Core::Theme::SetCurrent(Core::ThemePtr());
        System::DrawnPictureCache::Clear();
    }

    Core::ThemePtr theme_;
    std::vector<System::ComponentHolderPtr> holders_;
};

// The packed skin's theme of one size class as the current theme for as long
// as it lives, for a test that builds its own screens; the pack is closed
// again after.
class ScopedSkinTheme {
public:
    explicit ScopedSkinTheme(const char* sizeClass) : registered_(HasSkinPack() && RegisterSkinPack())
    {
        Core::Theme::SetCurrent(Core::ThemePtr(
            new Core::Theme(QStringLiteral("tarnmobile:/") + QLatin1String(sizeClass) + "/TarnMobile/Theme.conf",
                            SettingsFormat::Register(), QTextCodec::codecForName("UTF-8"))));
    }
    ~ScopedSkinTheme()
    {
        Core::Theme::SetCurrent(Core::ThemePtr());
        if (registered_)
            UnregisterSkinPack();
    }
    ScopedSkinTheme(const ScopedSkinTheme&) = delete;
    ScopedSkinTheme& operator=(const ScopedSkinTheme&) = delete;

    // False when the build has not made the pack or it cannot be opened.
    bool Registered() const { return registered_; }

private:
    bool registered_;
};

// The caption a button shows: its visible text child, or null.
inline GraphicsTextPrimitive* VisibleCaption(GraphicsButtonPrimitive* button)
{
    for (QGraphicsItem* child : button->childItems())
        if (auto* text = dynamic_cast<GraphicsTextPrimitive*>(child))
            if (text->isVisible())
                return text;
    return nullptr;
}

// Lays a panel of the shell out across the bottom of the scene's screen and
// draws it alone on black.
template <class Panel>
QImage ShotOfBottomPanel(QGraphicsScene& scene, Panel* panel)
{
    const QRectF screen = scene.sceneRect();
    panel->setGeometry(0, screen.height() - panel->PanelHeight(), screen.width(), panel->PanelHeight());
    panel->DoLayout();
    QImage shot(int(screen.width()), int(panel->PanelHeight()), QImage::Format_ARGB32);
    shot.fill(Qt::black);
    QPainter painter(&shot);
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(shot.size())), panel->sceneBoundingRect());
    return shot;
}

} // namespace testkit

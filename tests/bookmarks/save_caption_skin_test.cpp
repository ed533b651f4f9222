// The name screen's bottom panel drawn with the packed skin of every size
// class, in English and in Russian, with and without the on-screen keyboard's
// toggle between its buttons: "Back" and the screen's one entry, "Save", show
// their whole captions, never an ellipsis. The pictures are saved beside the
// build as save-caption-<language>-<keyboard>-<class>.png.
#include "bookmarks/ActiveObjectEditFrame.h"
#include "core/ISettings.h"
#include "core/SettingsFormat.h"
#include "core/Theme.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "shell/FramePanels.h"
#include "testkit/settings_stub.h"
#include "testkit/skin_theme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>
#include <QTextCodec>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

namespace save_caption_skin_test {
namespace {

using System::NVComponentBase;

// The test parameter is the size class; Scale() and SizeClass() give its factor and its name.
class SaveCaptionSkin : public testkit::SkinThemeTest {};

TEST_P(SaveCaptionSkin, BackAndSaveShowTheirWholeCaptions)
{
    const struct {
        const char* language;
        const char* back;
        const char* save;
    } languages[] = {{"en", "BACK", "SAVE"}, {"ru", "НАЗАД", "СОХРАНИТЬ"}};
    // Sizes are written for the 240 x 320 base and scaled: a factor of 1.5 would give 360 x 480.
    const QSize screen(qRound(240 * Scale()), qRound(320 * Scale()));
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        QTranslator translator;
        if (QLatin1String(language.language) == QLatin1String("ru")) {
            // Without the loaded translation the captions would stay English, so a failed load
            // ends the test here and not at a puzzling mismatch later.
            ASSERT_TRUE(translator.load(QStringLiteral(KELO_BINARY_DIR "/resources/translations/Localization.qm")));
            QCoreApplication::installTranslator(&translator);
        }
        // The screen's entry takes its caption when the screen is made, as at start-up.
        System::ComponentHolderPtr holder = NVComponentBase::Register(new ActiveObjectEditFrame);
        // The screen is resolved by its own interface and then cast, because the switch context
        // takes a general screen frame.
        auto frame = boost::dynamic_pointer_cast<System::IScreenFrame>(
            NVComponentBase::Resolve<System::IActiveObjectEditFrame>());
        ASSERT_TRUE(frame);
        std::unique_ptr<Shell::FrameContextPanel> panel(new Shell::FrameContextPanel(nullptr));
        // The left button is expected to read "Back", so the panel is told that there is a screen
        // to return to.
        panel->SetHasPrevious(true);
        System::SwitchFrameContextPtr context(new System::SwitchFrameContext);
        context->next = frame;
        // The panel is told of the switch directly, with the screen as its next frame, so no
        // screen manager is needed to give it the "Save" entry.
        panel->OnStartedSwitchFrame(context);
        QGraphicsScene scene(0, 0, screen.width(), screen.height());
        scene.addItem(panel.get());
        // The same panel serves both rounds, first without the toggle and then with it.
        for (const bool keyboard : {false, true}) {
            SCOPED_TRACE(keyboard ? "with the keyboard toggle" : "without the keyboard toggle");
            // A touch screen puts the keyboard's toggle between the two buttons.
            panel->SetButtonVisible(Shell::GraphicsControlPanel::KeyboardToggle, keyboard);
            const QImage shot = testkit::ShotOfBottomPanel(scene, panel.get());
            // The picture is only for looking at, and its saving does not decide the test.
            shot.save(QStringLiteral(KELO_BINARY_DIR "/save-caption-%1-%2-%3.png")
                          .arg(QLatin1String(language.language), keyboard ? QStringLiteral("keyboard") : QStringLiteral("keys"),
                               SizeClass()));
            const struct {
                int position;
                const char* caption;
            } buttons[] = {{Shell::GraphicsControlPanel::LeftButton, language.back},
                           {Shell::GraphicsControlPanel::RightButton, language.save}};
            for (const auto& b : buttons) {
                GraphicsButtonPrimitive* button = panel->GetButton(b.position);
                ASSERT_TRUE(button && button->isVisible()) << b.caption;
                GraphicsTextPrimitive* text = testkit::VisibleCaption(button);
                ASSERT_TRUE(text) << b.caption;
                const QString caption = QString::fromUtf8(b.caption);
                EXPECT_EQ(text->Text(), caption);
                // Text() is the whole caption however little room there is. PreparedText() is what
                // was laid out for drawing, so a shortened caption shows up only here.
                EXPECT_EQ(text->PreparedText().text(), caption) << "drawn as shown, not cut short";
                const QMargins m = text->Margins();
                // Only the width between the margins counts: a text item 100 wide with margins of
                // 4 and 6 leaves 90 for the caption.
                const qreal room = text->size().width() - m.left() - m.right();
                EXPECT_LE(text->FontSpec()->Metrics().horizontalAdvance(caption), room) << b.caption;
                // This keeps a caption from fitting merely because its font became tiny. The limit
                // is rounded: a factor of 1.5 gives 16.5, so 17 pixels.
                EXPECT_GE(text->FontSpec()->Font().pixelSize(), qRound(11 * Scale())) << "a caption one can read";
            }
        }
        // addItem() made the scene the panel's owner. Taking the panel out hands it back, so that
        // the unique_ptr is the one to delete it.
        scene.removeItem(panel.get());
        panel.reset();
        // The registration ends with each language, so the next round resolves the screen it has
        // made itself, with captions in its own language.
        holder.reset();
        // Russian comes last in the table, so without this step it could reach past this round
        // into the next size class.
        QCoreApplication::removeTranslator(&translator);
    }
}

// Each size class becomes a test of its own, so a caption that is cut short in one class is
// reported under that class.
INSTANTIATE_TEST_SUITE_P(Classes, SaveCaptionSkin, testkit::SkinSizeClasses());

} // namespace
} // namespace save_caption_skin_test

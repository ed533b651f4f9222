// The bottom panel and a dialog's button strip drawn with the packed skin of
// every size class: their height follows the class, so that the button
// texts fit their boxes and are drawn whole instead of as an ellipsis. The
// pictures are saved beside the build as bottom-panel-<class>.png. In a
// window narrower than its class's screen a caption too long for its button
// is elided inside it, never cut at the button's edge.
#include "core/ISettings.h"
#include "core/SettingsFormat.h"
#include "core/Theme.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "gui/Resources/ResourceArchive.h"
#include "testkit/skin_theme.h"
#include "shell/FramePanels.h"
#include "testkit/settings_stub.h"

#include <QFileInfo>
#include <QGraphicsScene>
#include <QPainter>
#include <QTextCodec>

#include <gmock/gmock.h>

using namespace Shell;
using System::NVComponentBase;

namespace bottom_panel_skin_test {
namespace {

class Dialog : public QObject, public System::IModalDialog {
    Q_OBJECT
public:
    QString Caption() const override { return QString(); }
    QGraphicsWidget* ContentWidget() override { return nullptr; }
    QString ButtonText(PanelButton b) const override { return b == LeftButton ? "CANCEL" : "OK"; }
    bool IsButtonEnabled(PanelButton) const override { return true; }
    void EmitButtonClicked(PanelButton) override {}

Q_SIGNALS:
    void SignalButtonClicked(System::IModalDialog* dialog, System::IModalDialog::PanelButton button);
    void SignalWantClose(System::IModalDialog* dialog);
};

class BottomPanelSkin : public testkit::SkinThemeTest {
protected:
    // Draws the panel across the bottom of a screen of the class and checks
    // that each shown button's text fits its box and is drawn whole.
    void DrawAndCheck(GraphicsControlPanel* panel, const QString& name, const QStringList& texts)
    {
        const QSize screen(qRound(240 * Scale()), qRound(320 * Scale()));
        QGraphicsScene scene(0, 0, screen.width(), screen.height());
        scene.addItem(panel);
        const QImage shot = testkit::ShotOfBottomPanel(scene, panel);
        shot.save(QStringLiteral(KELO_BINARY_DIR "/") + name + "-" + QString::fromLatin1(GetParam().first) + ".png");
        const int positions[] = {GraphicsControlPanel::LeftButton, GraphicsControlPanel::RightButton};
        for (int i = 0; i < 2; ++i) {
            GraphicsButtonPrimitive* button = panel->GetButton(positions[i]);
            ASSERT_TRUE(button && button->isVisible()) << i;
            GraphicsTextPrimitive* text = testkit::VisibleCaption(button);
            ASSERT_TRUE(text) << i;
            const QMargins m = text->Margins();
            const qreal box = text->size().height() - m.top() - m.bottom();
            EXPECT_GE(box, text->FontSpec()->Font().pixelSize()) << name.toStdString() << " " << i;
            EXPECT_EQ(text->PreparedText().text(), texts[i]) << name.toStdString();
        }
        scene.removeItem(panel);
    }
};

} // namespace

TEST_P(BottomPanelSkin, ButtonTextsFitTheirBoxes)
{
    std::unique_ptr<FrameContextPanel> bottom(new FrameContextPanel(nullptr));
    EXPECT_EQ(bottom->PanelHeight(), qRound(36 * Scale()));
    bottom->SetButtonVisible(GraphicsControlPanel::LeftButton, true);
    bottom->SetButtonVisible(GraphicsControlPanel::RightButton, true);
    DrawAndCheck(bottom.get(), "bottom-panel", {"BACK", "MENU"});

    Dialog dialog;
    QGraphicsWidget frame;
    std::unique_ptr<DialogControlPanel> strip(new DialogControlPanel(&frame, &dialog, nullptr, nullptr));
    strip->setParentItem(nullptr);
    EXPECT_EQ(strip->PanelHeight(), qRound(36 * Scale()));
    DrawAndCheck(strip.get(), "dialog-strip", {"CANCEL", "OK"});
}

// A window two thirds as wide as the class's screen (320 pixels for the
// largest class, as a user may size it): each caption is drawn whole or
// elided (a beginning of the text and an ellipsis), and no wider than its
// box, whether it breaks into words or is one long word. The pictures are
// saved as bottom-panel-narrow-<language>-<class>.png.
TEST_P(BottomPanelSkin, CaptionsOfANarrowWindowStayInsideTheirButtons)
{
    const QSize screen(qRound(160 * Scale()), qRound(320 * Scale()));
    const struct {
        const char* language;
        QString back, menu;
    } captions[] = {{"en", "BACK", "MAIN MENU"}, {"ru", QStringLiteral("НАЗАД"), QStringLiteral("ГЛАВНАЯ")}};
    for (const auto& c : captions) {
        std::unique_ptr<FrameContextPanel> panel(new FrameContextPanel(nullptr));
        panel->SetButtonVisible(GraphicsControlPanel::LeftButton, true);
        panel->SetButtonVisible(GraphicsControlPanel::RightButton, true);
        const std::pair<int, QString> buttons[] = {{GraphicsControlPanel::LeftButton, c.back},
                                                   {GraphicsControlPanel::RightButton, c.menu}};
        for (const auto& b : buttons)
            testkit::VisibleCaption(panel->GetButton(b.first))->SetText(b.second);
        QGraphicsScene scene(0, 0, screen.width(), screen.height());
        scene.addItem(panel.get());
        testkit::ShotOfBottomPanel(scene, panel.get())
            .save(QStringLiteral(KELO_BINARY_DIR "/bottom-panel-narrow-%1-%2.png")
                      .arg(QLatin1String(c.language), QLatin1String(GetParam().first)));
        for (const auto& b : buttons) {
            GraphicsTextPrimitive* text = testkit::VisibleCaption(panel->GetButton(b.first));
            const QString shown = text->PreparedText().text();
            const QMargins m = text->Margins();
            EXPECT_LE(text->PreparedText().size().width(), text->size().width() - m.left() - m.right())
                << shown.toStdString() << " overruns its box";
            QString start = shown;
            for (const QString& ellipsis : {QStringLiteral("..."), QString(QChar(0x2026))})
                if (start.endsWith(ellipsis))
                    start.chop(ellipsis.size());
            EXPECT_TRUE(shown == b.second || (start != shown && b.second.startsWith(start)))
                << shown.toStdString() << " is neither " << b.second.toStdString() << " nor its elision";
        }
        scene.removeItem(panel.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, BottomPanelSkin,
                         testkit::SkinSizeClasses());

} // namespace bottom_panel_skin_test

#include "bottom_panel_skin_test.moc"

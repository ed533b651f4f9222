// A modal box drawn with the packed skin over a screen: the box hides the
// screen under it, its title stands alone in its own band, and its message
// sits in a white box with the page around it. The pictures are saved beside
// the build as dialog-<class>.png.
#include "core/ISettings.h"
#include "core/SettingsFormat.h"
#include "core/Theme.h"
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "shell/MainSceneViewManager.h"
#include "System/ModalDialogPtr.h"
#include "testkit/settings_stub.h"
#include "testkit/skin_theme.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QTextCodec>

#include <gmock/gmock.h>

using namespace Shell;
using System::NVComponentBase;

namespace dialog_skin_test {
namespace {

class DialogSkin : public testkit::SkinThemeTest {
protected:
    static int CountOf(const QImage& shot, const QRect& r, QRgb colour)
    {
        int n = 0;
        for (int y = qMax(0, r.top()); y <= qMin(shot.height() - 1, r.bottom()); ++y)
            for (int x = qMax(0, r.left()); x <= qMin(shot.width() - 1, r.right()); ++x)
                n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }

};

} // namespace

TEST_P(DialogSkin, TitleStandsAloneAndTheMessageSitsInItsBox)
{
    const QSize screen(qRound(240 * Scale()), qRound(320 * Scale()));
    QGraphicsScene scene(0, 0, screen.width(), screen.height());
    // The screen under the box: a page and a screen title in colours the
    // skin never uses.
    auto* page = scene.addRect(QRectF(QPointF(), QSizeF(screen)), Qt::NoPen, QColor(0xFF00FF));
    auto* title = scene.addRect(QRectF(0, 0, screen.width(), 48 * Scale()), Qt::NoPen, QColor(0xFF0000));
    (void)page;
    (void)title;
    System::IModalDialogPtr dialog = System::MakeModalDialogPtr(new GlassDlg(
        QStringLiteral("Loading"), QStringLiteral("Reading the city file"), QString(), QStringLiteral("Back"),
        QString(), true, true));
    auto* frame = new ModalDialogFrame(dialog);
    scene.addItem(frame);
    frame->setGeometry(scene.sceneRect());
    frame->show();
    QImage shot(screen, QImage::Format_ARGB32);
    shot.fill(Qt::black);
    {
        QPainter painter(&shot);
        scene.render(&painter, QRectF(QPointF(), QSizeF(screen)), scene.sceneRect());
    }
    shot.save(QStringLiteral(KELO_BINARY_DIR "/dialog-") + SizeClass() + ".png");
    const QRect all(QPoint(), screen);
    // Nothing of the screen shows through, its title least of all.
    EXPECT_EQ(CountOf(shot, all, 0xFF0000), 0);
    EXPECT_EQ(CountOf(shot, all, 0xFF00FF), 0);
    // The title has its band at the top, tall enough for its text.
    ASSERT_TRUE(frame->Caption());
    const QRectF band = frame->Caption()->sceneBoundingRect();
    EXPECT_EQ(band.top(), 0);
    EXPECT_GE(band.height(), frame->Caption()->FontSpec()->Font().pixelSize() + 8 * Scale());
    EXPECT_GT(CountOf(shot, band.toRect(), 0x00897B), band.width() * band.height() / 2);
    // The message's box lies inside the page's margins, below the title:
    // white inside, the page's grey around it, the text in it.
    QGraphicsWidget* content = dialog->ContentWidget();
    ASSERT_TRUE(content);
    const QRectF box = content->sceneBoundingRect();
    EXPECT_GE(box.left(), 4);
    EXPECT_LE(box.right(), screen.width() - 4);
    EXPECT_GE(box.top(), band.bottom() + 4);
    const QRect inside = box.toRect().adjusted(4, 4, -4, -4);
    EXPECT_GT(CountOf(shot, inside, 0xFFFFFF), inside.width() * inside.height() / 2);
    const QRect leftOfBox(0, int(box.top()) + 4, int(box.left()) - 1, int(box.height()) - 8);
    EXPECT_GT(CountOf(shot, leftOfBox, 0xECEFF1), leftOfBox.width() * leftOfBox.height() / 2);
    auto* glass = qobject_cast<GlassDlgWidget*>(content);
    ASSERT_TRUE(glass);
    EXPECT_TRUE(box.contains(glass->TextPrimitive()->sceneBoundingRect().center()));
    scene.removeItem(frame);
    delete frame;
}

INSTANTIATE_TEST_SUITE_P(Classes, DialogSkin, testkit::SkinSizeClasses());

} // namespace dialog_skin_test

// The map's own buttons in the top row of the map widget: a row gives a
// button of stretch 0 only the button's minimum width, so the menu and
// search buttons must ask for room for their pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "System/ComponentBase.h"
#include "cartography/carto_indicators.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"

namespace map_buttons_test {
namespace {

using namespace Cartography;

TEST(MapButtons, TheMenuAndSearchButtonsShowTheirWholePicturesInTheTopRow)
{
    QTemporaryDir dir;
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(dir.path() + "/picture.png"));
    System::ComponentHolderPtr images = System::NVComponentBase::Register(new System::ImageManager(QString()));

    // The row as the map widget fills it: menu, a gap, search.
    GraphicsPanelPrimitive row(Qt::Horizontal);
    auto* menu = new MainMenuButton;
    auto* search = new SearchButton;
    for (GraphicsAdvButtonPrimitive* button : {static_cast<GraphicsAdvButtonPrimitive*>(menu),
                                               static_cast<GraphicsAdvButtonPrimitive*>(search)})
    {
        // As the skin names them when the buttons are made.
        button->SetImageName(dir.path() + "/picture.png");
        button->updateGeometry();
    }
    row.AddItem(menu, GraphicsPanelPrimitive::StretchMinimal);
    row.AddItem(new GraphicsPlaceHolderPrimitive, GraphicsPanelPrimitive::StretchExpanding);
    row.AddItem(search, GraphicsPanelPrimitive::StretchMinimal);
    const QSizeF size = row.SizeForWidth(480);
    row.setGeometry(QRectF(QPointF(0, 0), size));
    row.DoLayout();
    EXPECT_GE(size.height(), 30);
    for (GraphicsAdvButtonPrimitive* button : {static_cast<GraphicsAdvButtonPrimitive*>(menu),
                                               static_cast<GraphicsAdvButtonPrimitive*>(search)}) {
        ASSERT_NE(button->PictureChild(), nullptr);
        const QRectF picture = button->PictureChild()->geometry();
        EXPECT_GE(picture.width(), 40) << button->metaObject()->className();
        EXPECT_GE(picture.height(), 30) << button->metaObject()->className();
    }
    images.reset();
}

} // namespace
} // namespace map_buttons_test

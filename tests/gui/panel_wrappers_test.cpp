// Panel wrappers, corner and favourite icons, and panels with an optional
// background.
#include "GuiTestSupport.h"

#include "gui/Basic/ImageManager.h"
#include "gui/Primitives/PanelWrappers.h"

#include <QCoreApplication>
#include <QPointer>

#include <gmock/gmock.h>

using namespace GuiTest;

namespace {

// Tests the wrapper that shows an exchangeable widget for an active object, the corner and
// favourite icons, and the panel with a background. RowWrapper's Bind puts in whatever widget a
// test left in next, so SetActiveObject drives which widget is wrapped, its geometry and its
// release. A released widget dies only when the deferred deletes are delivered, which the test
// does by hand before it looks at its QPointer. The icon test sets up theme and image manager
// before it builds an icon.
class Thing : public System::ActiveObject<System::IActiveObject> {
public:
    System::ActiveObjectType Type() const override { return 5; }
    System::ActiveObjectId Id() const override { return 1; }
    QString Kind() const override { return QString(); }
};

class Box : public QGraphicsTarnWidget {
public:
    QSizeF SizeForWidth(int w) override { return QSizeF(w, 17); }
};

class RowWrapper : public GraphicsAnyPanelWrapper<IGraphicsListPanel> {
public:
    int binds = 0;
    Box* next = nullptr;

protected:
    System::IActiveObjectPtr Bind(const System::IActiveObjectPtr& object) override
    {
        ++binds;
        // A null next leaves the wrapped widget in place, so a test can count binds without an
        // exchange. The old widget is released before the new one is set, and next is cleared so
        // that one Box is never wrapped twice.
        if (next) {
            ReleaseWrapped();
            SetWrapped(next);
            next = nullptr;
        }
        return object;
    }
};

TEST(PanelWrappers, BindOnceAndFollowTheWrappedPanel)
{
    RowWrapper wrapper;
    EXPECT_EQ(wrapper.SizeForWidth(100), QSizeF(0, 0));
    wrapper.resize(100, 40); // nothing to resize
    System::IActiveObjectPtr thing(new Thing);
    wrapper.next = new Box;
    QPointer<Box> first = wrapper.next;
    // The second call passes the same object and must not bind again. The wrapper was resized to
    // 100 x 40 while empty, and the new Box must take that size at once.
    wrapper.SetActiveObject(thing);
    wrapper.SetActiveObject(thing);
    EXPECT_EQ(wrapper.binds, 1);
    EXPECT_EQ(wrapper.GetActiveObject(), thing);
    ASSERT_EQ(wrapper.Wrapped(), first.data());
    EXPECT_EQ(first->parentItem(), &wrapper);
    EXPECT_EQ(first->geometry(), QRectF(0, 0, 100, 40));
    EXPECT_EQ(wrapper.SizeForWidth(100), QSizeF(100, 17));
    wrapper.resize(120, 30);
    EXPECT_EQ(first->geometry(), QRectF(0, 0, 120, 30));
    wrapper.SetModeWord(1);
    EXPECT_EQ(first->ModeWord(), 1);

    // A plain wrapped widget is deleted later when released.
    wrapper.next = new Box;
    // The QPointer turns null when the Box dies, so the checks below never read a dangling
    // pointer.
    QPointer<Box> second = wrapper.next;
    wrapper.SetActiveObject(System::IActiveObjectPtr(new Thing));
    EXPECT_EQ(wrapper.Wrapped(), second.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Destroyed elsewhere: the wrapper forgets it.
    delete second.data();
    EXPECT_EQ(wrapper.Wrapped(), nullptr);
    EXPECT_EQ(wrapper.SizeForWidth(50), QSizeF(0, 0));
}

class TestFavIcon : public GraphicsFavIconBase {
    Q_OBJECT
public:
    // In this constructor metaObject() already answers TestFavIcon, the name used in the css key;
    // a bare GraphicsFavIconBase finds no image.
    TestFavIcon() { ApplyTheme(this, false); }
};

TEST(PanelWrappers, IconsIgnoreTheirObjects)
{
    QTemporaryDir dir;
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.save(dir.path() + "/corner.png");
    QSettings::SettingsMap keys;
    keys.insert("css/TestFavIcon/imageName", dir.path() + "/corner.png");
    ScopedTheme theme(keys);
    System::ComponentHolderPtr images = System::NVComponentBase::Register(new System::ImageManager(QString()));

    GraphicsCornerIconBase corner;
    corner.SetImageName(dir.path() + "/corner.png");
    corner.SetImageOffsetF(QPointF(-4, -4));
    corner.SetActiveObject(System::IActiveObjectPtr(new Thing));
    EXPECT_EQ(corner.IconSize(), QSizeF(16, 16));
    EXPECT_EQ(corner.IconOffset(), QPointF(-4, -4));
    EXPECT_FALSE(corner.GetActiveObject());

    TestFavIcon icon;
    EXPECT_EQ(icon.ImageName(), dir.path() + "/corner.png");
    icon.SetActiveObject(System::IActiveObjectPtr(new Thing));
    EXPECT_FALSE(icon.GetActiveObject());
    GraphicsFavIconBase plain;
    EXPECT_TRUE(plain.ImageName().isEmpty());
    EXPECT_EQ(plain.ImageSize(), QSizeF(0, 0));
    // The manager goes first, then the cached pictures, so that nothing drawn here stays for the
    // next test.
    images.reset();
    System::DrawnPictureCache::Clear();
}

TEST(PanelWrappers, OptionalBackgroundFollowsThePanel)
{
    GraphicsPanelPrimitiveOptBackground panel(QStringLiteral("mapPanel"), Qt::Horizontal);
    EXPECT_EQ(panel.objectName(), QStringLiteral("mapPanel"));
    ASSERT_NE(panel.BackgroundWidget(), nullptr);
    EXPECT_EQ(panel.BackgroundWidget()->objectName(), QStringLiteral("backgroundWidget"));
    EXPECT_TRUE(panel.BackgroundWidget()->flags() & QGraphicsItem::ItemStacksBehindParent);
    panel.resize(80, 20);
    EXPECT_EQ(panel.BackgroundWidget()->geometry(), QRectF(0, 0, 80, 20));
    panel.SetBackgroundVisible(false);
    EXPECT_FALSE(panel.BackgroundWidget()->isVisible());
    EXPECT_EQ(panel.Count(), 0); // the background is no item of the row
}

} // namespace

#include "panel_wrappers_test.moc"

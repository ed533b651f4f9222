// A bookmark's small icon is the icon of the kind of object it points to.
#include "BookmarksTestSupport.h"

#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarkPanels.h"
#include "gui/Primitives/PanelWrappers.h"

namespace fav_icon_test {

using namespace BookmarksTest;

// The places' icons: each is a fav icon named "place_icon".
class PlaceIcons : public GraphicsActiveObjectFactoryBase {
public:
    PlaceIcons() : GraphicsActiveObjectFactoryBase("PlaceIcons") {}

protected:
    void GetServedKinds(ServedKinds& kinds) override { kinds.push_back({PanelFamily::FavIcon(), Place::ClassId()}); }
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId&, const System::IActiveObjectPtr&) override
    {
        ++made;
        auto* icon = new GraphicsFavIconBase();
        icon->setObjectName(QStringLiteral("place_icon"));
        return icon;
    }

public:
    int made = 0;
};

class FavIconTest : public BookmarksFixture {
protected:
    void SetUp() override
    {
        BookmarksFixture::SetUp();
        Add(new Mine::GraphicsActiveObjectFactoryBookmark);
        icons = Add(new PlaceIcons);
        System::NVComponentBase::ResolveList<System::INVComponent>();
    }
    static System::IActiveObjectPtr Bookmark(const QString& target)
    {
        return System::IActiveObjectPtr(new Mine::Bookmark(QStringLiteral("bookmark|1|Mine|1700000000|") + target));
    }
    PlaceIcons* icons = nullptr;
};

TEST_F(FavIconTest, ShowsTheTargetKindsIconAndNothingElse)
{
    const System::IActiveObjectPtr toPlace = Bookmark(QStringLiteral("bm_place|9"));
    IGraphicsActiveObject* panel =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::FavIcon(), toPlace, true);
    auto* icon = dynamic_cast<Mine::BookmarkFavIcon*>(panel);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(dynamic_cast<IGraphicsFavIcon*>(panel));
    EXPECT_EQ(icon->GetActiveObject(), toPlace);
    ASSERT_TRUE(icon->Wrapped());
    EXPECT_EQ(icon->Wrapped()->objectName(), QStringLiteral("place_icon"));
    EXPECT_EQ(icon->Wrapped()->parentItem(), icon);
    EXPECT_EQ(icons->made, 1);

    // Another object rebinds it; the place's icon goes back to its factory.
    const System::IActiveObjectPtr cases[] = {
        MakePlace(3),                          // not a bookmark: no object
        Bookmark(QStringLiteral("bm_place|77")), // the target is gone: undefined, no icon
        Bookmark(QStringLiteral("nobar")),       // a damaged target
        System::IActiveObjectPtr(),
    };
    places_->gone.insert(77);
    for (const System::IActiveObjectPtr& object : cases) {
        icon->SetActiveObject(object);
        EXPECT_FALSE(icon->Wrapped());
        if (object && !dynamic_cast<Mine::Bookmark*>(object.get()))
            EXPECT_FALSE(icon->GetActiveObject());
        else
            EXPECT_EQ(icon->GetActiveObject(), object);
    }
    EXPECT_EQ(icons->PoolSize(Place::ClassId(), PanelFamily::FavIcon()), 1);

    // Back to a place: the pooled icon serves again.
    icon->SetActiveObject(Bookmark(QStringLiteral("bm_place|4")));
    ASSERT_TRUE(icon->Wrapped());
    EXPECT_EQ(icons->made, 1);
    IGraphicsActiveObject::ReleaseToFactory(panel, true);
}

} // namespace fav_icon_test

// Rows of organisations and branches and the directory's icons: what a
// branch row shows under each display flag, the organisation row that shows
// a single-branch organisation as its branch, route icons, the discount
// corner and the stop markers of a route.
#include "ScreensTestSupport.h"

#include "core/Theme.h"
#include "directory/objects/PublicTransport.h"
#include "directory/objects/Rubrics.h"
#include "directory/screens/DirectoryIcons.h"
#include "directory/screens/FilialPanels.h"

#include <gmock/gmock.h>

using namespace Directory;
using namespace DirectoryTest;
using namespace ScreensTest;
using fixtures::city::city_data;

namespace {

// "Ромашка" with branch 1 (own name, office), branch 2 (office only) and
// branch 3 (nothing); "Solo" with one branch; "Plain" with one branch that
// does not share its organisation's data.
city_data PanelCity()
{
    city_data c;
    c.rub1.push_back({u"R1", 0, 0, 0, {}});
    // The second field is the one-based row of the parent rubric: R2 hangs under R1, and both
    // third-level rubrics below hang under R2.
    c.rub2.push_back({u"R2", 1, 0, 0, {}});
    c.rub3.push_back({u"Кафе", 1, 0, 0, {}});
    c.rub3.push_back({u"Бары", 1, 0, 0, {}});
    fixtures::city::org_row org;
    org.name = u"Ромашка";
    org.ad_microcomment = u"Лучшая кухня";
    org.has_discounts = true;
    c.org.push_back(org);
    fixtures::city::org_row solo;
    solo.name = u"Solo";
    c.org.push_back(solo);
    fixtures::city::org_row plain;
    plain.name = u"Plain";
    c.org.push_back(plain);
    // Branches get their ids from the order of these calls, counting from 1, so 1 to 3 belong to
    // "Ромашка", 4 to "Solo" and 5 to "Plain". The tests use these ids directly; a new branch must
    // go at the end to keep them.
    auto branch = [&c](std::uint32_t org, const std::u16string& title, const std::u16string& office, bool real = true) {
        fixtures::city::fil_row f;
        f.org = org;
        f.title = title;
        f.office = office;
        f.real_fil = real;
        c.fil.push_back(f);
    };
    branch(1, u"Центр", u"2 этаж");
    branch(1, u"", u"вход со двора");
    branch(1, u"", u"");
    branch(2, u"", u"офис 5");
    branch(3, u"", u"", false);
    // Pairs of branch and third-level rubric: branch 1 is in both "Кафе" and "Бары", and the other
    // branches are in none.
    c.fil_rub = {{1, 1}, {1, 2}};
    return c;
}

class Panels : public ScreensFixture {};

TEST_F(Panels, BranchRowCaptionAndAddressLineFollowTheDisplayFlags)
{
    Open(PanelCity());
    OrganizationFilialListPanel panel;
    // Each case names a branch, the flags set before it is assigned, and the two texts expected.
    // Branch 1 has an own name, so the caption flag moves "Центр" into the caption and leaves
    // nothing for the line; branch 2 has none and keeps the organisation's name even under that
    // flag.
    struct Case {
        int branch;
        unsigned flags;
        const char* caption;
        const char* line; // empty: the line is hidden
    } cases[] = {
        // Without a street address the comment follows the own name without a dash.
        {1, 0, "Ромашка", "Центр, 2 этаж"},
        {1, FilialPanelBranchCaption, "Центр", ""},
        {2, FilialPanelBranchCaption, "Ромашка", "вход со двора"},
        {3, 0, "Ромашка", ""},
        {1, FilialPanelShowRubrics, "Ромашка", "Кафе, Бары"},
    };
    for (const Case& c : cases) {
        // The panel is emptied before the flags change, so each case starts from a fresh
        // assignment. The first two cases both use branch 1 and differ only in their flags.
        panel.SetActiveObject(System::IActiveObjectPtr());
        panel.SetDisplayFlags(c.flags);
        panel.SetActiveObject(GetOrganizationFilial(c.branch));
        EXPECT_EQ(panel.CaptionText()->Text(), QString::fromUtf8(c.caption)) << c.branch << " " << c.flags;
        // An empty expected string means a hidden line, and its text is then not compared.
        EXPECT_EQ(panel.AddressText()->isVisible(), *c.line != 0) << c.branch << " " << c.flags;
        if (*c.line) {
            EXPECT_EQ(panel.AddressText()->Text(), QString::fromUtf8(c.line)) << c.branch << " " << c.flags;
        }
    }
    // A third-level rubric found by search leads the address line.
    panel.SetActiveObject(System::IActiveObjectPtr());
    panel.SetDisplayFlags(0);
    panel.SetActiveObject(GetOrganizationFilial(1));
    // Row 2 of the third level is "Бары". The match is set after the branch and is put in front of
    // the line already built from the own name and the office.
    panel.SetSearchMatch(Manager()->GetObject(Rubric3Type(), 2));
    EXPECT_EQ(panel.AddressText()->Text(), QStringLiteral("Бары, Центр, 2 этаж"));
    // The search list asks for the same panel as a search-result panel and
    // tells it the match through the search interface.
    IGraphicsActiveObject* found =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::SearchPanel(), GetOrganizationFilial(1), true);
    // The match is passed through the search interface, which is reached by a cast from the
    // general panel interface. The assertion stops the test before a null pointer would be used.
    auto* search = dynamic_cast<Search::IGraphicsSearchPanel*>(found);
    ASSERT_TRUE(search);
    search->SetSearchMatch(Manager()->GetObject(Rubric3Type(), 2));
    EXPECT_EQ(static_cast<OrganizationFilialListPanel*>(found->GetWidget())->AddressText()->Text(),
              QStringLiteral("Бары, Центр, 2 этаж"));
    EXPECT_TRUE(search->CanActivate());
    EXPECT_TRUE(search->CanShowOnMap());
    IGraphicsActiveObject::ReleaseToFactory(found, true);
    // The micro-comment shows only under its flag.
    EXPECT_FALSE(panel.MicrocommentText()->isVisible());
    panel.SetDisplayFlags(FilialPanelShowMicrocomment);
    EXPECT_TRUE(panel.MicrocommentText()->isVisible());
    EXPECT_EQ(panel.MicrocommentText()->Text(), QStringLiteral("Лучшая кухня"));
    // Another object empties the panel.
    panel.SetActiveObject(Manager()->GetObject(Organization::StaticType(), 1));
    EXPECT_FALSE(panel.GetActiveObject());
    EXPECT_EQ(panel.CaptionText()->Text(), QString());
}

TEST(BranchRow, RatingPicturesStopAtFive)
{
    // The size class becomes a folder of the picture path, so it is set here to make the expected
    // paths fixed.
    Core::SizeClassName = QStringLiteral("size300");
    // Zero stars give no picture at all, 3 gives rating3, and 7 is cut down to rating5.
    EXPECT_EQ(OrganizationFilialListPanel::RatingPicture(0), QString());
    EXPECT_EQ(OrganizationFilialListPanel::RatingPicture(3), QStringLiteral(":/size300/Directory/rating3.png"));
    EXPECT_EQ(OrganizationFilialListPanel::RatingPicture(7), QStringLiteral(":/size300/Directory/rating5.png"));
}

TEST_F(Panels, OrganisationRowShowsASingleBranchAsItsBranchAndOthersAsOrganisations)
{
    Open(PanelCity());
    OrganizationListPanel row;
    // "Solo" has only branch 4, so the row wraps a branch panel. The type of the wrapped panel
    // shows which form the row chose.
    row.SetActiveObject(Manager()->GetObject(Organization::StaticType(), 2));
    auto* branch = dynamic_cast<OrganizationFilialListPanel*>(row.Wrapped());
    ASSERT_TRUE(branch);
    EXPECT_EQ(branch->GetActiveObject()->Id(), 4);
    EXPECT_EQ(branch->DisplayFlags(), unsigned(FilialPanelShowMicrocomment));

    // The same row object is used again, so it has to replace the wrapped branch panel by an
    // organisation panel.
    row.SetActiveObject(Manager()->GetObject(Organization::StaticType(), 1));
    auto* organization = dynamic_cast<OrganizationPanel*>(row.Wrapped());
    ASSERT_TRUE(organization);
    EXPECT_EQ(organization->CaptionText()->Text(), QStringLiteral("Ромашка"));
    // The count takes in branch 3 too, which has neither a name nor an office.
    EXPECT_EQ(organization->CountText()->Text(), QStringLiteral("Filials count: 3"));
    EXPECT_TRUE(organization->MicrocommentText()->isVisible());

    // A single branch that does not share its organisation's data: no row.
    row.SetActiveObject(Manager()->GetObject(Organization::StaticType(), 3));
    // The row held "Ромашка" before, so both the wrapped panel and the object have to be cleared,
    // not merely left unset.
    EXPECT_FALSE(row.Wrapped());
    EXPECT_FALSE(row.GetActiveObject());
}

TEST_F(Panels, CornerIconFollowsDiscountsAndIgnoresOtherObjects)
{
    Open(PanelCity());
    DiscountCornerIcon icon;
    EXPECT_FALSE(icon.isVisible());
    icon.SetActiveObject(Manager()->GetObject(Organization::StaticType(), 1));
    EXPECT_TRUE(icon.isVisible());
    // The rubric is assigned while the icon is visible; on a hidden icon, "unchanged" could not be
    // told from "hidden".
    icon.SetActiveObject(Manager()->GetObject(Rubric3Type(), 1)); // not a discount holder: unchanged
    EXPECT_TRUE(icon.isVisible());
    // Unlike a foreign object, a null object does reset the icon.
    icon.SetActiveObject(System::IActiveObjectPtr());
    EXPECT_FALSE(icon.isVisible());
    icon.SetActiveObject(Manager()->GetObject(Organization::StaticType(), 2));
    EXPECT_FALSE(icon.isVisible());
}

TEST(DirectoryIcons, RouteIconVariantsAndStopMarkers)
{
    const struct {
        int type;
        const char* variant;
    } types[] = {{1, "Bus"}, {3, "Tramway"}, {5, "Metro"}, {9, ""}, {1000, ""}};
    // The row marked 1000 is passed to the function as 0, so the loop checks 0 and 9 as types
    // without a name. The number 1000 itself appears below as the icon's type when it has no
    // route.
    for (const auto& t : types)
        EXPECT_EQ(RouteTypeName(t.type == 1000 ? 0 : t.type), QString::fromLatin1(t.variant)) << t.type;
    RouteFavIcon icon;
    icon.SetActiveObject(System::IActiveObjectPtr());
    EXPECT_EQ(icon.RouteType(), 1000);
    EXPECT_EQ(icon.PictureVariant(), QString());

    StoppingPlatformActiveButton button;
    button.SetIconStart(QStringLiteral("start.png"));
    button.SetIconFinish(QStringLiteral("finish.png"));
    EXPECT_FALSE(button.favIconEnabled());
    // The count is taken before a position is set, so the loop can tell that exactly one child is
    // added.
    const int children = button.Count();
    // Position 0 shows the start picture and -1 the finish picture. Those between show a number
    // one higher than the position, as positions count from 0: position 1 shows "2". The column
    // that does not apply stays empty.
    const struct {
        int position;
        const char* image;
        const char* number;
    } stops[] = {{0, "start.png", ""}, {1, "", "2"}, {2, "", "3"}, {-1, "finish.png", ""}};
    for (const auto& s : stops) {
        button.SetRoutePosition(s.position);
        EXPECT_EQ(button.Count(), children + 1) << s.position; // one marker, replaced each time
        // The marker is expected as the first child. Its type decides what is compared: the number
        // for a numbered marker, the picture name for a plain image.
        QGraphicsTarnWidget* marker = button.ItemAt(0);
        if (auto* numbered = dynamic_cast<NumberedImagePrimitive*>(marker)) {
            ASSERT_TRUE(numbered->NumberText());
            EXPECT_EQ(numbered->NumberText()->Text(), QString::fromLatin1(s.number));
            EXPECT_EQ(numbered->objectName(), QStringLiteral("NumberedImagePrimitive-route_pos"));
        } else {
            auto* image = dynamic_cast<GraphicsImagePrimitive*>(marker);
            ASSERT_TRUE(image) << s.position;
            EXPECT_EQ(image->ImageName(), QString::fromLatin1(s.image));
        }
    }
    // The braces matter: with round brackets this line would declare a function instead of an
    // object. Without a number set, there is no number text to ask for.
    NumberedImagePrimitive plain{QString()};
    EXPECT_FALSE(plain.NumberText());
}

} // namespace

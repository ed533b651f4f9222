/*
 * Draws and updates the small parts of directory rows from the active object each one is given.
 * Route icons turn the route type into a style state name, and the corner icon shows or hides
 * itself by the discount found for its object. The branch button keeps the list's flags and rubric
 * and hands them on to the panel inside it, again after each change of object, because that panel
 * may have changed with it. The stop button holds its route marker in item 0 and swaps it when the
 * position changes.
 */
#include "directory/screens/DirectoryIcons.h"

#include "directory/objects/PublicTransport.h"
#include "directory/screens/DirectoryKinds.h"

namespace Directory {

// Route types count from 1 and the table from 0, so type 3 reads names[2], "Tramway"; 0 and 6 give
// an empty string.
QString RouteTypeName(int type)
{
    static const char* const names[] = {"Bus", "Trolleybus", "Tramway", "RouteTaxi", "Metro"};
    return type >= 1 && type <= 5 ? QString::fromLatin1(names[type - 1]) : QString();
}

RouteFavIcon::RouteFavIcon(QGraphicsItem* parent) : GraphicsFavIconBase(parent)
{
    ApplyTheme(this, false);
}

void RouteFavIcon::SetActiveObject(const System::IActiveObjectPtr& object)
{
    auto route = boost::dynamic_pointer_cast<PublicTransportRoute>(object);
    // 1000 stands for no route, so an icon reused for another kind of object drops the picture of
    // its previous route.
    routeType_ = route ? route->RouteKind() : 1000;
    update();
}

QString RouteFavIcon::PictureVariant() const
{
    return routeType_ == 1000 ? QString() : RouteTypeName(routeType_);
}

// A route type with a name replaces the base state; otherwise the base class decides.
QString RouteFavIcon::StateName() const
{
    const QString variant = PictureVariant();
    return variant.isEmpty() ? GraphicsFavIconBase::StateName() : variant;
}

// A null object counts as having no discount (0), which differs from -1, where the kind is not one
// that can be judged.
int HasDiscount(const System::IActiveObjectPtr& object)
{
    if (!object)
        return 0;
    if (auto filial = boost::dynamic_pointer_cast<OrganizationFilial>(object))
        return filial->Discounts().empty() ? 0 : 1;
    if (auto group = boost::dynamic_pointer_cast<OrganizationFilialObjectsGroup>(object)) {
        OrganizationFilialPtr first = group->FirstFilial();
        return first && first->Organization() && first->Organization()->HasDiscounts() ? 1 : 0;
    }
    if (auto organization = boost::dynamic_pointer_cast<Organization>(object))
        return organization->HasDiscounts() ? 1 : 0;
    return -1;
}

DiscountCornerIcon::DiscountCornerIcon(QGraphicsItem* parent) : GraphicsCornerIconBase(parent)
{
    ApplyTheme(this, false);
    setVisible(false);
}

void DiscountCornerIcon::SetActiveObject(const System::IActiveObjectPtr& object)
{
    // On -1 the visibility stays as it was; 0 hides the icon and 1 shows it.
    const int discount = HasDiscount(object);
    if (discount >= 0)
        setVisible(discount == 1);
}

FilialWithCornerButton::FilialWithCornerButton(QGraphicsItem* parent)
    : ActiveObjectButton(parent, ClickActionActivate, ClickActionShowOnMap)
{
    ApplyTheme(this, false);
}

IGraphicsActiveObject::ClassId FilialWithCornerButton::PanelClassId() const
{
    return GraphicsKinds::FilialButtonPanel();
}

void FilialWithCornerButton::SetDisplayFlags(unsigned flags)
{
    // The inner panel gets the flags before the equality test, since it may be a new panel that
    // has not seen them although the button already holds the same value.
    if (auto* inner = dynamic_cast<IGraphicsFilialPanel*>(ListPanel()))
        inner->SetDisplayFlags(flags);
    if (flags == flags_)
        return;
    ApplyTheme(this, true);
    flags_ = flags;
    // A pooled row serves lists with and without the map button: the action
    // follows the flags both ways.
    setSecondaryAction((flags & FilialPanelNoShowOnMap) ? ClickActionNoAction : ClickActionShowOnMap);
}

// Takes effect only while there is an inner panel; a rubric given earlier is not remembered and
// has to be set again.
void FilialWithCornerButton::SetRubric(int rubric)
{
    if (!ListPanel() || rubric == rubric_)
        return;
    rubric_ = rubric;
    if (auto* inner = dynamic_cast<IOrganizationFilialListPanel*>(ListPanel()))
        inner->SetRubric(rubric);
}

// The base class goes first because the inner panel is looked up afterwards. The stored flags are
// then repeated for a branch or a group that has a first branch, and the rubric also for a null
// object or an empty group.
void FilialWithCornerButton::SetActiveObject(const System::IActiveObjectPtr& object)
{
    ActiveObjectButton::SetActiveObject(object);
    const bool filial = object && object->Type() == OrganizationFilial::StaticType();
    auto group = boost::dynamic_pointer_cast<OrganizationFilialObjectsGroup>(object);
    if (filial || (group && group->FirstFilial()))
        if (auto* inner = dynamic_cast<IGraphicsFilialPanel*>(ListPanel()))
            inner->SetDisplayFlags(flags_);
    if (!object || filial || group)
        if (auto* inner = dynamic_cast<IOrganizationFilialListPanel*>(ListPanel()))
            inner->SetRubric(rubric_);
}

NumberedImagePrimitive::NumberedImagePrimitive(const QString& text, QGraphicsItem* parent)
    : GraphicsImagePrimitive(parent)
{
    ApplyTheme(this, false);
    // Without a text there is no number item, which is why the methods below test number_ first.
    if (!text.isEmpty())
        number_ = new GraphicsTextPrimitive(text, Qt::AlignHCenter | Qt::AlignVCenter, this);
}

void NumberedImagePrimitive::ApplyStyle()
{
    GraphicsImagePrimitive::ApplyStyle();
    if (number_)
        number_->ApplyStyle();
}

void NumberedImagePrimitive::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    GraphicsImagePrimitive::resizeEvent(event);
    // The text covers the whole picture, so its centre alignment puts the number in the middle.
    if (number_)
        number_->setGeometry(QRectF(QPointF(0, 0), size()));
}

StoppingPlatformActiveButton::StoppingPlatformActiveButton(QGraphicsItem* parent)
    : ActiveObjectButton(parent, ClickActionActivate, ClickActionNoAction)
{
    ApplyTheme(this, false);
    setFavIconEnabled(false);
}

// The icon names are read during the call, so they must be set before it. Position 1 shows the
// number 2.
void StoppingPlatformActiveButton::SetRoutePosition(int position)
{
    QGraphicsTarnWidget* marker = nullptr;
    if (position == 0 || position == -1) {
        auto* image = new GraphicsImagePrimitive(this);
        image->SetImageName(position == 0 ? iconStart_ : iconFinish_);
        marker = image;
    } else {
        auto* numbered = new NumberedImagePrimitive(QString::number(position + 1), this);
        numbered->SetStyleName(QStringLiteral("NumberedImagePrimitive-route_pos"));
        marker = numbered;
    }
    QGraphicsTarnWidget* first = ItemAt(0);
    // A numbered marker is an image primitive too, so either form of marker is replaced here. An
    // image that is also an active object is not a marker and stays, with the new marker inserted
    // before it.
    if (first && (dynamic_cast<GraphicsImagePrimitive*>(first) && !dynamic_cast<IGraphicsActiveObject*>(first)))
        SetItemAt(0, marker, StretchMinimal);
    else
        InsertItem(0, marker, StretchMinimal);
    DoLayout();
}

} // namespace Directory

/*
 * Implements the movable callout on the map: an arrow at the anchor, and below it the object's
 * content between a previous and a next button. Every change of the shown object goes through
 * CartoViewCallout::SetActiveObject, which passes it to the content space and then derives the
 * buttons and the "Go to" action from the new state. ShowItem feeds it when stepping through a map
 * element's items, Reidentify after a drop. Mouse events over the content are filtered so that
 * they can drag the callout first and count as a click only if the drag handling leaves the
 * release unaccepted. target_ holds the element, item index and object that these paths share.
 */
#include "cartography/carto_callout_item.h"

#include "System/ComponentBase.h"
#include "System/KeyCommands.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_widget.h"
#include "cartography/map_help.h"
#include "cartography/qcarto_view.h"
#include "core/InputDevices.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "gui/Primitives/PanelWrappers.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>

#include <atomic>

namespace Cartography {

namespace carto_callout_item {

// One flag for all callouts of the process, so the help appears for the first callout that
// qualifies and not once per callout.
std::atomic<bool> g_helpPending{true};

bool TouchScreen()
{
    return Core::InputDevices::HasTouchScreen();
}

} // namespace carto_callout_item

// ------------------------------------------------------------ the space

CartoViewCalloutSpace::CartoViewCalloutSpace(QGraphicsItem* parent)
    : ActiveObjectButton(parent, ClickActionActivate, ClickActionNoAction)
{
    hint_ = new GraphicsTextPrimitive(tr("Drag this to new place"), GraphicsTextPrimitive::DefaultFlags);
    QGraphicsTarnWidget::ApplyTheme(hint_, false);
    SetPlaceholder(hint_);
}

IGraphicsActiveObject::ClassId CartoViewCalloutSpace::PanelClassId() const
{
    return PanelFamily::Callout();
}

// Callout content has a primary action only while secondaryMode_ is not 0; with other content, or
// none, the answer is true. OnClick and the "Go to" button of the callout both depend on it.
bool CartoViewCalloutSpace::HasPrimaryAction() const
{
    if (dynamic_cast<ICalloutGraphicsActiveObject*>(ListPanel()))
        return secondaryMode_ != 0;
    return true;
}

void CartoViewCalloutSpace::OnClick()
{
    if (HasPrimaryAction())
        ActiveObjectButton::OnClick();
}

void CartoViewCalloutSpace::OnSecondaryClick()
{
    ActiveObjectButton::OnSecondaryClick();
    emit SignalSecondaryClicked();
}

// The content's option sets the mode: 1 gives mode 2, 2 gives mode 0, and other values leave the
// mode as it was. Without an object the mode is 0, which also hides the secondary part at the end.
void CartoViewCalloutSpace::SetActiveObject(const System::IActiveObjectPtr& object)
{
    ActiveObjectButton::SetActiveObject(object);
    if (!object) {
        secondaryMode_ = 0;
        DoLayout();
    }
    if (ICalloutGraphicsActiveObject* content = dynamic_cast<ICalloutGraphicsActiveObject*>(ListPanel())) {
        if (object) {
            const int state = content->CalloutOption();
            if (state == 1)
                secondaryMode_ = 2;
            else if (state == 2)
                secondaryMode_ = 0;
        }
        if (QGraphicsTarnWidget* widget = qobject_cast<QGraphicsTarnWidget*>(ListPanel()->GetWidget())) {
            widget->SetStyleName(QStringLiteral("callout"));
            QGraphicsTarnWidget::ApplyTheme(widget, true);
        }
    }
    if (Secondary())
        Secondary()->setVisible(secondaryMode_ != 0);
}

// ------------------------------------------------------------ the callout

CartoViewCallout::CartoViewCallout(CartoViewWidget* owner) : CartoViewDragableItem(owner)
{
    target_.pointMode = false;
    BuildLayout();
}

// The screen point is turned into a map point at once, so the place holds even if the map moves
// before Prepare. BuildLayout replaces it with the view's active point when the view has an active
// element.
CartoViewCallout::CartoViewCallout(const QPointF& point, CartoViewWidget* owner) : CartoViewDragableItem(owner)
{
    target_.pointMode = true;
    if (owner) {
        owner->ScreenToMap(point, initialAnchor_);
        hasInitialAnchor_ = true;
    }
    BuildLayout();
}

// The pointer and the registration are dropped together, here and in SetActiveObject, so goTo_
// does not go on naming a button whose registration has ended.
CartoViewCallout::~CartoViewCallout()
{
    goTo_ = nullptr;
    goToHolder_.reset();
}

void CartoViewCallout::ResetHelpForTests()
{
    carto_callout_item::g_helpPending = true;
}

void CartoViewCallout::BuildLayout()
{
    vertical_ = new GraphicsPanelPrimitive(Qt::Vertical, this);
    vertical_->SetStyleName(QStringLiteral("carto_callout_vertical_panel"));

    arrow_ = new GraphicsImagePrimitive(vertical_);
    arrow_->SetStyleName(QStringLiteral("carto_callout_arrow"));
    arrow_->setZValue(2.0);
    vertical_->AddItem(arrow_, GraphicsPanelPrimitive::StretchPreferred);

    horizontal_ = new GraphicsPanelPrimitiveOptBackground(QStringLiteral("carto_callout_horisontal_panel"),
                                                          Qt::Horizontal, vertical_);
    vertical_->AddItem(horizontal_, GraphicsPanelPrimitive::StretchPreferred);

    left_ = new GraphicsAdvButtonPrimitive(horizontal_, Qt::Horizontal, new GraphicsImagePrimitive,
                                           GraphicsPanelPrimitive::StretchMinimal);
    left_->SetStyleName(QStringLiteral("callout_left"));
    left_->setZValue(2.0);
    connect(left_, SIGNAL(SignalClicked()), this, SLOT(OnLeft()));
    horizontal_->AddItem(left_, GraphicsPanelPrimitive::StretchPreferred);

    holder_ = new GraphicsPanelPrimitive(Qt::Horizontal, horizontal_);
    space_ = new CartoViewCalloutSpace(holder_);
    // Stacked behind its parent, the space leaves the mouse to holder_, whose events
    // sceneEventFilter sees first.
    space_->setFlag(QGraphicsItem::ItemStacksBehindParent, true);
    QGraphicsTarnWidget::ApplyTheme(space_, false);
    holder_->AddItem(space_, GraphicsPanelPrimitive::StretchExpanding);
    connect(space_, SIGNAL(SignalClicked()), this, SLOT(OnClick()));
    connect(space_, SIGNAL(SignalSecondaryClicked()), this, SLOT(OnClick()));
    // Qt installs a scene event filter only on an item that is already in a scene, so the callout
    // must be in one by the time it is built.
    holder_->installSceneEventFilter(this);
    horizontal_->AddItem(holder_, GraphicsPanelPrimitive::StretchExpanding);

    right_ = new GraphicsAdvButtonPrimitive(horizontal_, Qt::Horizontal, new GraphicsImagePrimitive,
                                            GraphicsPanelPrimitive::StretchMinimal);
    right_->SetStyleName(QStringLiteral("callout_right"));
    right_->setZValue(2.0);
    connect(right_, SIGNAL(SignalClicked()), this, SLOT(OnRight()));
    horizontal_->AddItem(right_, GraphicsPanelPrimitive::StretchPreferred);

    QGraphicsTarnWidget::ApplyTheme(this, false);
    // The identified object's place is where the callout points.
    std::string layer;
    uint32_t id = 0;
    if (Owner() && Owner()->View() && ActiveElement(layer, id)) {
        initialAnchor_ = *Owner()->View()->GetActivePoint();
        hasInitialAnchor_ = true;
    }
    // Starts in the state without an object, which hides both navigation buttons. The parts it
    // touches have all been created by now.
    SetActiveObject(System::IActiveObjectPtr());
}

// The element is stored before ShowItem, which reads it from target_. The answer is true even if
// there is no element or the item has no object; nothing is shown then.
bool CartoViewCallout::Init(const boost::shared_ptr<IMapElement>& element, int item)
{
    target_.element = element;
    if (element)
        setProperty("mapElementId", element->ElementId());
    ShowItem(item);
    return true;
}

// The index may be one step outside the range: with 3 items, 3 shows item 0 and -1 shows item 2.
// If the item has no object, the callout keeps its previous item, since itemIndex is written only
// after the check. The anchor is set before Relayout, which places the panel from the anchor's
// screen point.
void CartoViewCallout::ShowItem(int index)
{
    if (!target_.element)
        return;
    const int count = target_.element->ObjectCount();
    index = WrapItemIndex(index, count);
    System::IActiveObjectPtr object = target_.element->Object(index);
    if (!object)
        return;
    target_.itemIndex = index;
    if (boost::shared_ptr<CartoViewFrame> frame = System::NVComponentBase::Resolve<CartoViewFrame>())
        frame->FlyToElementObject(target_.element->ElementId(), target_.element->MarkerOfObject(index), false);
    if (System::ISpatialObjectPtr spatial = object->SpatialObject()) {
        const System::SpatialPoint p = spatial->GetCenter();
        SetAnchor(vxe::vector3d<vxe::fixed>(CartoViewWidget::ToEngine(p.x), CartoViewWidget::ToEngine(p.y),
                                            vxe::fixed()));
    }
    SetActiveObject(object);
    Relayout();
    update();
}

bool CartoViewCallout::HasNavigation() const
{
    return ActiveObject() && target_.element && target_.element->ObjectCount() > 1;
}

// The order matters. HasNavigation reads the active object, so the base class must have it first,
// and HasPrimaryAction depends on the space's content, so the space must have the object before
// the "Go to" button is decided. The two panels are laid out after the buttons' visibility has
// changed.
void CartoViewCallout::SetActiveObject(const System::IActiveObjectPtr& object)
{
    CartoViewDragableItem::SetActiveObject(object);
    target_.object = object;
    if (space_)
        space_->SetActiveObject(object);
    const bool nav = HasNavigation();
    if (left_)
        left_->setVisible(nav);
    if (right_)
        right_->setVisible(nav);
    if (horizontal_) {
        horizontal_->SetBackgroundVisible(nav);
        horizontal_->DoLayout();
    }
    if (vertical_)
        vertical_->DoLayout();
    // Without a touch screen the "Go to" button is made anew for each object. The signal is sent
    // even when no button was made, so listeners also learn that the earlier one is gone.
    if (!carto_callout_item::TouchScreen()) {
        goTo_ = nullptr;
        goToHolder_.reset();
        if (object && space_ && space_->HasPrimaryAction()) {
            System::ComponentEntry entry;
            entry.caption = tr("Go to", "caption");
            entry.shortCaption = tr("GO TO", "short caption");
            entry.contextNames = {"callout_actions"};
            goTo_ = new System::SimpleButton(this, SLOT(OnActivate()), entry);
            goToHolder_ = System::NVComponentBase::Register(goTo_);
        }
        emit SignalPopupItemChanged();
    }
}

// The callout's own size serves as the owner's size: in a callout 600 high the panel ends at 570
// at the latest.
void CartoViewCallout::Relayout()
{
    if (!vertical_)
        return;
    const QMargins padding = Padding();
    const QRectF geometry = CalloutPanelGeometry(
        AnchorScreenPoint(), size(), QMarginsF(padding), [this](int width) { return vertical_->SizeForWidth(width); });
    vertical_->setGeometry(geometry);
}

QPointF CartoViewCallout::DefaultAnchor() const
{
    // The owner's middle: the callout itself may not have its size yet when
    // it is anchored for the first time, and a corner of a tilted view can
    // look past the horizon, which would throw the map far away.
    const QSizeF area = Owner() ? Owner()->size() : size();
    return QPointF(area.width() * 0.5, area.height() * 0.5);
}

// Measures the arrow's picture on first use and keeps its width in spareA_ and its height in
// spareB_; a negative value means not measured yet. A failure is not remembered, so the next call
// tries again. The cast is needed because the result is cached from a const method.
bool CartoViewCallout::ArrowSize() const
{
    if (spareA_ >= 0 && spareB_ >= 0)
        return true;
    if (!arrow_)
        return false;
    boost::shared_ptr<System::IImageManager> images = System::NVComponentBase::Resolve<System::IImageManager>();
    if (!images)
        return false;
    arrowImage_ = images->GetPicture(arrow_->ImageName(), 0, 0, 0);
    if (arrowImage_.isNull())
        return false;
    CartoViewCallout* self = const_cast<CartoViewCallout*>(this);
    self->spareA_ = arrowImage_.width();
    self->spareB_ = arrowImage_.height();
    return true;
}

// The arrow's area is centred on the anchor's x and reaches down from its y: with the anchor at
// (200, 100), a 20 by 12 arrow covers x 190 to 210 and y 100 to 112. If the arrow cannot be
// measured, only the content space counts. The previous and next buttons are not part of the area
// tested.
bool CartoViewCallout::HitTest(const QPointF& point) const
{
    if (ArrowSize()) {
        const QPointF a = AnchorScreenPoint();
        if (QRectF(a.x() - spareA_ * 0.5, a.y(), spareA_, spareB_).contains(point))
            return true;
    }
    if (!space_)
        return false;
    const QPointF inSpace = space_->mapFromItem(this, point);
    return QRectF(0, 0, space_->size().width(), space_->size().height()).contains(inSpace);
}

// More than a question: it identifies at the point and, if an object is found, already shows it.
// After a refusal outside point mode, target_ holds neither element nor object.
bool CartoViewCallout::AcceptDrop(const QPointF& point) const
{
    return const_cast<CartoViewCallout*>(this)->Reidentify(point);
}

bool CartoViewCallout::Reidentify(const QPointF& point)
{
    System::IActiveObjectPtr candidate = Cartography::Reidentify(*this, target_, point);
    if (!candidate)
        return false;
    SetActiveObject(candidate);
    return true;
}

// While the view has an active element, the anchor is that element's active point and the given
// screen point is ignored, so a dropped callout points at the identified object and not at the
// exact drop position. Without one, the base class converts the point.
vxe::vector3d<vxe::fixed> CartoViewCallout::ScreenToAnchor(const QPointF& point) const
{
    std::string layer;
    uint32_t id = 0;
    CartoViewCallout* self = const_cast<CartoViewCallout*>(this);
    if (Owner() && Owner()->View() && self->ActiveElement(layer, id))
        return *Owner()->View()->GetActivePoint();
    return CartoViewDragableItem::ScreenToAnchor(point);
}

void CartoViewCallout::OnDragStarted()
{
    CartoViewDragableItem::OnDragStarted();
    if (horizontal_)
        horizontal_->SetBackgroundVisible(false);
    // With no object HasNavigation is false, so the previous and next buttons disappear for the
    // length of the drag; Reidentify supplies an object again on the drop.
    SetActiveObject(System::IActiveObjectPtr());
}

void CartoViewCallout::OnDragFinished()
{
    CartoViewDragableItem::OnDragFinished();
}

// The anchor is converted to the screen only now, with the view as it currently stands. The help
// waits until MoveTo has succeeded, so a callout that could not be placed does not use it up.
bool CartoViewCallout::Prepare()
{
    vxe::vector3d<vxe::fixed> anchor = hasInitialAnchor_ ? initialAnchor_ : AnchorMapPoint();
    if (!Owner() || !MoveTo(Owner()->MapToScreen(anchor)))
        return false;
    ShowHelpOnce();
    return true;
}

void CartoViewCallout::ShowHelpOnce()
{
    // The exchange stands last on purpose: a touch screen or a callout without navigation ends the
    // test earlier and leaves the flag set for a later callout. Once the flag is taken it stays
    // used, even if no CartoHelp is registered.
    if (carto_callout_item::TouchScreen() || !HasNavigation() || !carto_callout_item::g_helpPending.exchange(false))
        return;
    if (boost::shared_ptr<CartoHelp> help = System::NVComponentBase::Resolve<CartoHelp>())
        help->ShowHelp(QStringLiteral("callout_help"));
}

void CartoViewCallout::HideHelp()
{
    if (carto_callout_item::TouchScreen() || !HasNavigation())
        return;
    if (boost::shared_ptr<CartoHelp> help = System::NVComponentBase::Resolve<CartoHelp>())
        help->HideHelp(QStringLiteral("callout_help"));
}

// The keys obey the same conditions as a press on the button: a hidden or disabled button does not
// step. isVisibleTo judges visibility relative to the callout, so a hidden parent of the callout
// plays no part.
void CartoViewCallout::StepItem(GraphicsAdvButtonPrimitive* button, int delta)
{
    if (!button || !button->isVisibleTo(this) || !button->isEnabled())
        return;
    HideHelp();
    ShowItem(target_.itemIndex + delta);
}

// The raw keys are tried before the translated commands, so 7, 9, Return, Enter and Space act the
// same with and without a touch screen. They count as handled even when nothing could be stepped
// or clicked. The arrow commands belong to the callout only on a touch screen: left and right
// step, up and down are just consumed; otherwise they are answered with false and left to the
// caller.
bool CartoViewCallout::HandleKey(QKeyEvent* event)
{
    if (!event)
        return false;
    const bool touch = carto_callout_item::TouchScreen();
    switch (event->key()) {
    case Qt::Key_7:
        StepItem(left_, -1);
        return true;
    case Qt::Key_9:
        StepItem(right_, 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (space_)
            space_->Click();
        return true;
    default:
        break;
    }
    switch (System::TranslateKey(event)) {
    case System::KeyLeft:
        if (!touch)
            return false;
        StepItem(left_, -1);
        return true;
    case System::KeyRight:
        if (!touch)
            return false;
        StepItem(right_, 1);
        return true;
    case System::KeyUp:
    case System::KeyDown:
        return touch;
    case System::KeySelect:
        if (space_)
            space_->Click();
        return true;
    default:
        return false;
    }
}

void CartoViewCallout::OnClick() {}

void CartoViewCallout::OnLeft()
{
    ShowItem(target_.itemIndex - 1);
}

void CartoViewCallout::OnRight()
{
    ShowItem(target_.itemIndex + 1);
}

void CartoViewCallout::OnActivate()
{
    if (ActiveObject() && space_)
        space_->Click();
}

// Hands the holder's mouse events to the callout's own mouse handlers. A press or move is withheld
// from the holder only if the callout accepts it, while a release is always withheld.
bool CartoViewCallout::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched != holder_ ||
        (type != QEvent::GraphicsSceneMousePress && type != QEvent::GraphicsSceneMouseMove &&
         type != QEvent::GraphicsSceneMouseRelease))
        return false;
    QGraphicsSceneMouseEvent* received = static_cast<QGraphicsSceneMouseEvent*>(event);
    QGraphicsSceneMouseEvent copy(type);
    // The handlers expect positions in the callout's coordinates, but the event carries the
    // holder's.
    copy.setPos(mapFromItem(holder_, received->pos()));
    copy.setScenePos(received->scenePos());
    copy.setScreenPos(received->screenPos());
    copy.setButton(received->button());
    copy.setButtons(received->buttons());
    copy.setModifiers(received->modifiers());
    // A new Qt event starts out accepted; clearing the flag makes isAccepted tell whether a
    // handler took the event.
    copy.setAccepted(false);
    if (type == QEvent::GraphicsSceneMousePress) {
        mousePressEvent(&copy);
        return copy.isAccepted();
    }
    if (type == QEvent::GraphicsSceneMouseMove) {
        mouseMoveEvent(&copy);
        return copy.isAccepted();
    }
    mouseReleaseEvent(&copy);
    if (!copy.isAccepted() && space_ && scene()) {
        // A tap: it reaches the content as a click.
        const QPointF inSpace = space_->mapFromItem(holder_, received->pos());
        // Sent straight to the space, because normal delivery by position would meet holder_ in
        // front of it again. Both events carry the position in the space's coordinates, and they
        // name the left button whichever button was released.
        for (QEvent::Type step : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
            QGraphicsSceneMouseEvent click(step);
            click.setPos(inSpace);
            click.setScenePos(received->scenePos());
            click.setScreenPos(received->screenPos());
            click.setButton(Qt::LeftButton);
            click.setButtons(Qt::LeftButton);
            click.setButtonDownPos(Qt::LeftButton, inSpace);
            click.setButtonDownScenePos(Qt::LeftButton, received->scenePos());
            scene()->sendEvent(space_, &click);
        }
    }
    return true;
}

// ICalloutHost

void CartoViewCallout::IdentifyAt(int x, int y)
{
    if (Owner() && Owner()->View())
        Owner()->View()->PickAt(x, y, true);
}

bool CartoViewCallout::ActiveElement(std::string& layerCode, uint32_t& id)
{
    if (!Owner() || !Owner()->Port())
        return false;
    int picked = 0;
    vxe::rect<vxe::fixed> box;
    if (!Owner()->Port()->ActiveElement(layerCode, picked, box))
        return false;
    // The signed id is kept bit for bit, flag bits included; PickedObjectId strips them later, so
    // 0x8000002A names object 42.
    id = uint32_t(picked);
    return true;
}

boost::shared_ptr<IMapElement> CartoViewCallout::FindMapElementByTag(const std::string& tag)
{
    if (boost::shared_ptr<CartoViewFrame> frame = System::NVComponentBase::Resolve<CartoViewFrame>())
        return frame->FindMapElementByTag(tag.c_str());
    return boost::shared_ptr<IMapElement>();
}

} // namespace Cartography

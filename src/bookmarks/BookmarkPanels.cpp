/*
 * Makes the small widgets that show bookmarks and the buttons used by the item, removal and
 * name-edit screens. The factory lists the kinds it serves, and CreatePanel builds the matching
 * panel and binds the object to it through SetActiveObject. The icon and the removal row do not
 * draw the object themselves: each borrows a panel made for the object's or target's own type and
 * hands it back with ReleaseToFactory when the object changes or the host is destroyed.
 */
#include "bookmarks/BookmarkPanels.h"

#include "bookmarks/Bookmark.h"

namespace Mine {

// The id is created on the first call and stays the same for the rest of the run. CreatePanel
// compares kinds against it, so it must come from this function and not from a second Create().
const IGraphicsActiveObject::ClassId& DeletePanelClassId()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}

const IGraphicsActiveObject::ClassId& EditButtonClassId()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}

const IGraphicsActiveObject::ClassId& DeleteButtonClassId()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}

const IGraphicsActiveObject::ClassId& EditFrameButtonClassId()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}

GraphicsBookmarkPanel::GraphicsBookmarkPanel()
{
    SetStyleName(QStringLiteral("GraphicsBookmarkPanel"));
}

void GraphicsBookmarkPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    // A null object passes this test on purpose, so that binding null clears both texts.
    if (object == object_ && object)
        return;
    object_ = object;
    auto* bookmark = dynamic_cast<Bookmark*>(object.get());
    if (!bookmark) {
        SetTexts(QString(), QString());
        return;
    }
    // A bookmark may have no target or be its own target; the second line then stays empty and
    // does not repeat the bookmark itself.
    System::IActiveObject* real = bookmark->Target();
    SetTexts(bookmark->Caption(), real && real != bookmark ? real->Description() : QString());
}

GraphicsDeletePanel::GraphicsDeletePanel() : GraphicsPanelPrimitive(Qt::Horizontal)
{
    // Position 0 belongs to the inner panel or its placeholder and the check image follows it.
    // SetActiveObject relies on this order when it calls SetItemAt(0).
    AddItem(new GraphicsPlaceHolderPrimitive(), StretchExpanding);
    // The theme names the check picture (by state: "check", "check-checked").
    auto* check = new GraphicsImagePrimitive(QStringLiteral("check"));
    check->SetStyleName(QStringLiteral("GraphicsDeletePanel_check"));
    AddItem(check, StretchMinimal);
    SetStyleName(QStringLiteral("GraphicsDeletePanel"));
}

GraphicsDeletePanel::~GraphicsDeletePanel()
{
    DropInner();
}

void GraphicsDeletePanel::DropInner()
{
    if (!inner_)
        return;
    IGraphicsActiveObject* inner = inner_;
    // Cleared before the release, and the widget is swapped out below, so the row keeps no pointer
    // to a panel that its factory has taken back.
    inner_ = nullptr;
    // A placeholder takes the inner panel's place, so the check image keeps
    // its own.
    if (auto* tw = dynamic_cast<QGraphicsTarnWidget*>(inner->GetWidget()))
        ReplaceItem(tw, new GraphicsPlaceHolderPrimitive(), StretchExpanding);
    IGraphicsActiveObject::ReleaseToFactory(inner, false);
}

void GraphicsDeletePanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    // An inner panel is kept while the type stays the same and just gets the new object. Going
    // from one bookmark to another reuses it; going from a bookmark to another type drops it, and
    // a new one is created further down.
    if (!object || (inner_ && inner_->GetActiveObject() && inner_->GetActiveObject()->Type() != object->Type())) {
        if (inner_)
            DropInner();
        else
            SetItemAt(0, new GraphicsPlaceHolderPrimitive(), StretchExpanding);
    }
    object_ = object;
    if (!object)
        return;
    if (inner_) {
        inner_->SetActiveObject(object);
        return;
    }
    IGraphicsActiveObject* panel =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::ListPanel(), object, false);
    auto* widget = panel ? dynamic_cast<QGraphicsTarnWidget*>(panel->GetWidget()) : nullptr;
    // Without a usable widget the panel goes straight back and inner_ stays null. The row then
    // shows the placeholder beside the check image, while GetActiveObject still answers the
    // object.
    if (!widget) {
        if (panel)
            IGraphicsActiveObject::ReleaseToFactory(panel, false);
        return;
    }
    inner_ = panel;
    SetItemAt(0, widget, StretchExpanding);
}

MineEditButton::MineEditButton()
    : ActiveObjectButton(nullptr, ClickActionActivate, ClickActionEdit)
{
    SetStyleName(QStringLiteral("MineEditButton"));
}

MineEditFrameButton::MineEditFrameButton()
    : ActiveObjectButton(nullptr, ClickActionActivate, ClickActionNoAction)
{
    SetStyleName(QStringLiteral("MineEditFrameButton"));
}

MineDeleteButton::MineDeleteButton()
    : ActiveObjectButton(nullptr, ClickActionEmitSignal, ClickActionEmitSignal)
{
    // Replaces the secondary action passed to the constructor, which leaves the main press as the
    // one that signals.
    setSecondaryAction(ClickActionNoAction);
    SetCheckable(true);
    SetStyleName(QStringLiteral("MineDeleteButton"));
}

void MineDeleteButton::OnClick()
{
    ActiveObjectButton::OnClick();
    if (System::IActiveObjectPtr object = GetActiveObject())
        emit SignalObjectButtonClicked(object->Id());
}

GraphicsActiveObjectFactoryBookmark::GraphicsActiveObjectFactoryBookmark()
    : GraphicsActiveObjectFactoryBase("GraphicsActiveObjectFactoryBookmark")
{
}

BookmarkFavIcon::BookmarkFavIcon() = default;

BookmarkFavIcon::~BookmarkFavIcon()
{
    ReleaseWrapped();
}

System::IActiveObjectPtr BookmarkFavIcon::Bind(const System::IActiveObjectPtr& object)
{
    ReleaseWrapped();
    Bookmark* bookmark = dynamic_cast<Bookmark*>(object.get());
    // Null is the answer for an object of another class. A bookmark whose target or icon factory
    // is missing is still accepted below, with nothing wrapped.
    if (object && !bookmark)
        return System::IActiveObjectPtr();
    const System::IActiveObjectPtr target = bookmark ? bookmark->GetTarget() : System::IActiveObjectPtr();
    if (!target)
        return object;
    auto factory = GraphicsActiveObjectFactoryBase::FindFactory(PanelFamily::FavIcon(), target->Type(), false);
    if (!factory)
        return object;
    if (IGraphicsActiveObject* icon = factory->AcquirePanel(PanelFamily::FavIcon(), target)) {
        QGraphicsWidget* widget = icon->GetWidget();
        if (widget && widget != Wrapped())
            SetWrapped(widget);
        else if (!widget)
            IGraphicsActiveObject::ReleaseToFactory(icon, false);
    }
    return object;
}

void GraphicsActiveObjectFactoryBookmark::GetServedKinds(ServedKinds& kinds)
{
    kinds.push_back({PanelFamily::FavIcon(), Bookmark::ClassId()});
    kinds.push_back({PanelFamily::ListPanel(), Bookmark::ClassId()});
    // The entries with -1 hold for any object type, in step with CreatePanel, which tests the type
    // for the first two kinds alone. A kind added here needs its branch there.
    kinds.push_back({DeletePanelClassId(), -1});
    kinds.push_back({EditButtonClassId(), -1});
    kinds.push_back({EditFrameButtonClassId(), -1});
    kinds.push_back({DeleteButtonClassId(), -1});
}

IGraphicsActiveObject* GraphicsActiveObjectFactoryBookmark::CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                                                       const System::IActiveObjectPtr& object)
{
    IGraphicsActiveObject* panel = nullptr;
    if (object && object->Type() == Bookmark::ClassId() && kind == PanelFamily::FavIcon())
        panel = new BookmarkFavIcon();
    else if (object && object->Type() == Bookmark::ClassId() && kind == PanelFamily::ListPanel())
        panel = new GraphicsBookmarkPanel();
    else if (kind == DeletePanelClassId())
        panel = new GraphicsDeletePanel();
    else if (kind == EditButtonClassId())
        panel = new MineEditButton();
    else if (kind == EditFrameButtonClassId())
        panel = new MineEditFrameButton();
    else if (kind == DeleteButtonClassId())
        panel = new MineDeleteButton();
    // An unknown kind, or a bookmark kind asked for with a null or foreign object, leaves panel
    // null, and null is returned.
    if (panel)
        panel->SetActiveObject(object);
    return panel;
}

} // namespace Mine

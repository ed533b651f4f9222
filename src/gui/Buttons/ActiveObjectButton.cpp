/*
 * Shows one active object in a row built around widgets borrowed from the panel factories.
 * SetActiveObject brings the favourite icon, the corner icon and the list panel up to date in that
 * order, reusing a panel of the same type and swapping it otherwise; a placeholder fills the
 * content slot when no panel can be made. Presses on the row or its secondary button are resolved
 * against the per-class theme values and then either run an action or queue a panel method. The
 * row's own secondary settings are kept as defaults beside the values in force, so one class's
 * theme values do not carry over to the next.
 */
#include "gui/Buttons/ActiveObjectButton.h"

#include "System/GraphicsItems.h"

#include <QGraphicsSceneMouseEvent>
#include <QMetaEnum>

namespace {

// Gives null both for a missing panel and for a widget of another class, so callers can treat the
// two alike: neither can take a place in the row's layout.
QGraphicsTarnWidget* TarnWidget(IGraphicsActiveObject* panel)
{
    return panel ? qobject_cast<QGraphicsTarnWidget*>(panel->GetWidget()) : nullptr;
}

// The action a theme text names, or -1 when it names none.
int ActionOfKey(const QString& text)
{
    if (text.isEmpty())
        return -1;
    bool ok = false;
    // The text must be the enumerator's exact name: "ClickActionEdit" gives 4. Since the
    // enumerators start at 0, -1 cannot be mistaken for an action.
    const int value = QMetaEnum::fromType<ActiveObjectButton::ClickAction>().keyToValue(text.toLatin1().constData(), &ok);
    return ok ? value : -1;
}

QString ActionSubtype(int action)
{
    switch (action) {
    case ActiveObjectButton::ClickActionActivate:
        return QStringLiteral("ClickActionActivate");
    case ActiveObjectButton::ClickActionShowOnMap:
        return QStringLiteral("ClickActionShowOnMap");
    case ActiveObjectButton::ClickActionEdit:
        return QStringLiteral("ClickActionEdit");
    case ActiveObjectButton::ClickActionDelete:
        return QStringLiteral("ClickActionDelete");
    // No action and the signal action have no picture variant of their own, so they give the empty
    // subtype.
    default:
        return QString();
    }
}

bool SameType(const System::IActiveObjectPtr& a, const System::IActiveObjectPtr& b)
{
    // Two null objects do not count as the same type; callers handle null separately.
    return a && b && a->Type() == b->Type();
}

} // namespace

// ---------------------------------------------------------------------------

AOBGraphicsImagePrimitive::AOBGraphicsImagePrimitive(ActiveObjectButton* owner) : owner_(owner) {}

// Joins the subtype and the button state: with no subtype set, a row whose secondary action is
// delete and a base state of "x" give "ClickActionDelete-x". With an empty base state the subtype
// stands alone.
QString AOBGraphicsImagePrimitive::StateName() const
{
    QString base = subtype_;
    if (base.isEmpty() && owner_)
        base = ActionSubtype(owner_->secondaryAction());
    const QString state = GraphicsImagePrimitive::StateName();
    if (state.isEmpty())
        return base;
    return base + QLatin1Char('-') + state;
}

void AOBGraphicsImagePrimitive::SetImageName(const QString& name)
{
    GraphicsImagePrimitive::SetImageName(name);
    // The button's minimum size is computed from the picture, so a new picture has to trigger the
    // calculation again.
    if (owner_)
        owner_->RefreshSecondaryMinimumSize();
}

// ---------------------------------------------------------------------------

SecondaryButton::SecondaryButton() : GraphicsButtonPrimitive(nullptr)
{
}

void SecondaryButton::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // An ignored press is offered by the scene to the item underneath, which is how the row
    // receives it and runs its primary action.
    if (!TakesPresses()) {
        event->ignore();
        return;
    }
    GraphicsButtonPrimitive::mousePressEvent(event);
}

void SecondaryButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!TakesPresses()) {
        event->ignore();
        return;
    }
    GraphicsButtonPrimitive::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------

ActiveObjectButton::ActiveObjectButton(QGraphicsItem* parent, ClickAction primary, ClickAction secondary)
    : GraphicsButtonPrimitive(parent), primaryAction_(primary)
{
    System::RegisterActiveObjectMetaType();
    // The placeholder is added before the secondary button, so it holds the slot in front of it
    // that a list panel takes over later.
    SetPlaceholder(nullptr);
    secondaryButton_ = new SecondaryButton;
    secondaryPicture_ = new AOBGraphicsImagePrimitive(this);
    secondaryButton_->AddItem(secondaryPicture_, StretchExpanding);
    secondaryButton_->SetStyleName(QStringLiteral("ActiveObjectButton_SecondaryButton"));
    connect(secondaryButton_, &GraphicsButtonPrimitive::SignalClicked, this, &ActiveObjectButton::OnSecondaryClicked);
    // The default is stored separately because a per-class theme action later changes
    // secondaryAction_ alone.
    defaultSecondaryAction_ = secondary;
    ApplySecondaryAction(secondary);
    AddItem(secondaryButton_, StretchMinimal);
    // Needed as a call of its own: for ClickActionNoAction, the starting value of
    // secondaryAction_, ApplySecondaryAction returns before it gets to this step.
    UpdateSecondaryAcceptance();
    ApplyTheme(this, false);
}

ActiveObjectButton::~ActiveObjectButton()
{
    // While a list panel is shown the placeholder sits outside the row without a parent, so
    // nothing else would delete it. A placeholder with a parent is left to that parent.
    if (placeholder_ && !placeholder_->parentItem())
        System::DeleteGraphicsItem(placeholder_, false);
    if (QGraphicsWidget* widget = listPanel_ ? listPanel_->GetWidget() : nullptr)
        if (!widget->parentItem())
            IGraphicsActiveObject::ReleaseToFactory(listPanel_, false);
    // The corner icon floats outside the layout: it goes back to its pool.
    if (cornerIcon_)
        IGraphicsActiveObject::ReleaseToFactory(cornerIcon_, false);
    listPanel_ = nullptr;
    cornerIcon_ = nullptr;
    favIcon_ = nullptr;
}

const IGraphicsActiveObject::ClassId& ActiveObjectButton::CornerIconClassId()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}

QString ActiveObjectButton::secondaryImageName() const
{
    return secondaryPicture_ ? secondaryPicture_->ImageName() : QString();
}

void ActiveObjectButton::setSecondaryImageName(const QString& name)
{
    // Remembered so that the picture can be put back when a later object's class has no picture of
    // its own in the theme.
    defaultSecondaryImageName_ = name;
    if (secondaryPicture_)
        secondaryPicture_->SetImageName(name);
}

QString ActiveObjectButton::secondaryImageSubtype() const
{
    return secondaryPicture_ ? secondaryPicture_->StateName() : QString();
}

void ActiveObjectButton::setSecondaryImageSubtype(const QString& subtype)
{
    defaultSecondaryImageSubtype_ = subtype;
    if (secondaryPicture_) {
        secondaryPicture_->SetSubtype(subtype);
        secondaryPicture_->update();
    }
    RefreshSecondaryMinimumSize();
}

QString ActiveObjectButton::secondaryBackgroundName() const
{
    return secondaryButton_ ? secondaryButton_->BackgroundName() : QString();
}

void ActiveObjectButton::setSecondaryBackgroundName(const QString& name)
{
    if (secondaryButton_)
        secondaryButton_->SetBackgroundName(name);
}

void ActiveObjectButton::setPrimaryAction(ClickAction action)
{
    primaryAction_ = action;
    // Whether the secondary button takes presses depends on both actions, so a change of the
    // primary one matters as well.
    UpdateSecondaryAcceptance();
}

// Changes the row's default as well as the action in force. Per-class theme actions go through
// ApplySecondaryAction instead, which leaves the default alone.
void ActiveObjectButton::setSecondaryAction(ClickAction action)
{
    defaultSecondaryAction_ = action;
    ApplySecondaryAction(action);
}

void ActiveObjectButton::RefreshSecondaryMinimumSize()
{
    if (!secondaryPicture_ || !secondaryButton_)
        return;
    QGraphicsTarnWidget* button = qobject_cast<QGraphicsTarnWidget*>(secondaryPicture_->parentWidget());
    if (!button)
        return;
    const QSizeF picture = secondaryPicture_->ImageSize();
    const QMargins& m = button->Margins();
    // A 24 by 24 picture with margins of 4 on each side gives a minimum of 32 by 32.
    button->setMinimumSize(picture.width() + m.left() + m.right(), picture.height() + m.top() + m.bottom());
}

void ActiveObjectButton::ApplySecondaryAction(ClickAction action)
{
    // Visibility is set ahead of the early return, so that a row constructed without a secondary
    // action still hides its button.
    if (secondaryButton_)
        secondaryButton_->setVisible(action != ClickActionNoAction);
    if (action == secondaryAction_)
        return;
    secondaryAction_ = action;
    if (secondaryPicture_)
        secondaryPicture_->update();
    // The picture's state name can follow the action, so its size may change with it.
    RefreshSecondaryMinimumSize();
    UpdateSecondaryAcceptance();
    update();
}

void ActiveObjectButton::setFavIconEnabled(bool on)
{
    if (on == favIconEnabled_)
        return;
    favIconEnabled_ = on;
    if (!on) {
        if (favIcon_) {
            IGraphicsFavIcon* icon = favIcon_;
            // Forgotten before it is disposed of, so the row holds no pointer to an icon that is
            // already gone.
            favIcon_ = nullptr;
            if (QGraphicsTarnWidget* widget = TarnWidget(icon); widget && IndexOf(widget) >= 0)
                DeleteItem(widget);
            else
                IGraphicsActiveObject::ReleaseToFactory(icon, false);
        }
    } else {
        // Passing no old object is enough here: with favIcon_ null, UpdateFavIcon goes straight to
        // creating an icon for the current object.
        UpdateFavIcon(System::IActiveObjectPtr(), GetActiveObject());
    }
    DoLayout();
}

void ActiveObjectButton::SetPlaceholder(QGraphicsTarnWidget* placeholder)
{
    QGraphicsTarnWidget* next = placeholder ? placeholder : new GraphicsPlaceHolderPrimitive;
    if (next == placeholder_)
        return;
    QGraphicsTarnWidget* old = placeholder_;
    placeholder_ = next;
    const int index = IndexOf(old);
    // A placeholder now in the layout is exchanged in its slot. Otherwise the old one is deleted
    // directly, and the new one joins the layout only if no list panel occupies the slot.
    if (index >= 0) {
        SetItemAt(index, next, StretchExpanding);
        return;
    }
    System::DeleteGraphicsItem(old, false);
    if (!listPanel_)
        AddItem(next, StretchExpanding);
}

// The row stores no object of its own: the answer is whatever the list panel shows, hence null
// when no panel could be made for the object last set.
System::IActiveObjectPtr ActiveObjectButton::GetActiveObject() const
{
    return listPanel_ ? listPanel_->GetActiveObject() : System::IActiveObjectPtr();
}

void ActiveObjectButton::SetActiveObject(const System::IActiveObjectPtr& object)
{
    const System::IActiveObjectPtr old = GetActiveObject();
    if (old == object)
        return;
    // The favourite icon must come before the list panel: after a cleared row, KeepsPanelFor
    // compares the new type with panelClassId_, which UpdateListPanel overwrites. In the other
    // order an icon made for the previous type would be kept for the new one.
    UpdateFavIcon(old, object);
    UpdateCornerIcon(old, object);
    UpdateListPanel(old, object);
    DoLayout();
    // The corner icon is not part of the layout, so DoLayout does not position it.
    PlaceCornerIcon();
}

// Decides whether an existing panel can take the new object. Clearing the row keeps the panel, and
// panelClassId_ remembers its type: a row that showed type 7, was cleared and then gets another
// type 7 object reuses the panel, while type 8 needs a new one.
bool ActiveObjectButton::KeepsPanelFor(const System::IActiveObjectPtr& oldObject,
                                       const System::IActiveObjectPtr& newObject) const
{
    if (!newObject)
        return true;
    if (!oldObject)
        return newObject->Type() == panelClassId_;
    return SameType(oldObject, newObject);
}

void ActiveObjectButton::UpdateListPanel(const System::IActiveObjectPtr& oldObject,
                                         const System::IActiveObjectPtr& newObject)
{
    if (listPanel_) {
        if (KeepsPanelFor(oldObject, newObject)) {
            listPanel_->SetActiveObject(newObject);
            return;
        }
        IGraphicsActiveObject* panel = listPanel_;
        // Cleared first, so that from here on the row counts as having no panel until a new one is
        // accepted.
        listPanel_ = nullptr;
        QGraphicsTarnWidget* widget = TarnWidget(panel);
        const int index = IndexOf(widget);
        if (index >= 0 && placeholder_)
            SetItemAt(index, placeholder_, StretchPreferred); // the panel goes back to its factory
        else
            IGraphicsActiveObject::ReleaseToFactory(panel, false);
    }

    IGraphicsActiveObject* panel =
        newObject ? GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelClassId(), newObject, false) : nullptr;
    QGraphicsTarnWidget* widget = TarnWidget(panel);
    // A panel whose widget cannot go into the layout is returned at once, and the row continues as
    // if the factory had made none.
    if (panel && !widget) {
        IGraphicsActiveObject::ReleaseToFactory(panel, false);
        panel = nullptr;
    }

    if (!panel) {
        if (placeholder_ && IndexOf(placeholder_) < 0) {
            InsertItem(IndexOf(secondaryButton_), placeholder_, StretchExpanding);
            if (secondaryPicture_) {
                secondaryPicture_->SetSubtype(defaultSecondaryImageSubtype_);
                secondaryPicture_->SetImageName(defaultSecondaryImageName_);
            }
            RefreshSecondaryMinimumSize();
        }
    } else {
        // Must be set before the class values are read below: ClassProperty takes the object from
        // listPanel_ and gives an empty text without it.
        listPanel_ = panel;
        panelClassId_ = newObject->Type();
        if (placeholder_ && IndexOf(placeholder_) >= 0) {
            ReplaceItem(placeholder_, widget, StretchExpanding);
            // The placeholder is kept for later use. Without a parent it is also recognised by the
            // destructor as the row's to delete.
            placeholder_->setParentItem(nullptr);
        } else {
            // Inserting at the secondary button's index puts the panel directly in front of it,
            // behind a favourite icon if there is one.
            InsertItem(IndexOf(secondaryButton_), widget, StretchExpanding);
        }
        ApplyTheme(widget, false);

        // Starts from the row's defaults; each class value replaces its default only when the
        // theme supplies one.
        QString name = defaultSecondaryImageName_;
        QString subtype = defaultSecondaryImageSubtype_;
        const QString classImage = ClassProperty(QStringLiteral("secondaryImageName-"));
        if (!classImage.isEmpty())
            name = classImage;
        const QString classSubtype = ClassProperty(QStringLiteral("secondaryImageSubtype-"));
        if (!classSubtype.isEmpty())
            subtype = classSubtype;
        const int classAction = ActionOfKey(ClassProperty(QStringLiteral("secondaryAction-")));
        if (classAction >= 0)
            ApplySecondaryAction(ClickAction(classAction));
        if (secondaryPicture_) {
            secondaryPicture_->SetSubtype(subtype);
            secondaryPicture_->SetImageName(name);
        }
        RefreshSecondaryMinimumSize();
        // Puts the default back after a class that had its own action: with default ShowOnMap, a
        // class set to Delete followed by one without a value returns to ShowOnMap. A value naming
        // a panel method also lands here, as it is resolved only at the press.
        if (classAction < 0)
            setSecondaryAction(defaultSecondaryAction_);
    }
    // Both per-class actions may differ for the new object, so the comparison is made again even
    // if secondaryAction_ stayed the same.
    UpdateSecondaryAcceptance();
}

IGraphicsActiveObject::ClassId ActiveObjectButton::PanelClassId() const
{
    return PanelFamily::ListPanel();
}

void ActiveObjectButton::UpdateFavIcon(const System::IActiveObjectPtr& oldObject,
                                       const System::IActiveObjectPtr& newObject)
{
    if (!favIconEnabled_)
        return;
    if (!favIcon_) {
        favIcon_ = CreateFavIcon(newObject);
        if (QGraphicsTarnWidget* widget = TarnWidget(favIcon_))
            InsertItem(0, widget, StretchMinimal);
        return;
    }
    if (KeepsPanelFor(oldObject, newObject)) {
        favIcon_->SetActiveObject(newObject);
        return;
    }
    IGraphicsFavIcon* icon = CreateFavIcon(newObject);
    QGraphicsTarnWidget* replacement = TarnWidget(icon);
    // When the new object has no usable icon, an empty placeholder takes over the slot.
    if (!replacement)
        replacement = new GraphicsPlaceHolderPrimitive;
    QGraphicsTarnWidget* oldWidget = TarnWidget(favIcon_);
    if (IndexOf(oldWidget) >= 0)
        ReplaceItem(oldWidget, replacement, StretchMinimal);
    else
        InsertItem(0, replacement, StretchMinimal);
    // Released only after its widget has left the layout, so the layout never refers to a widget
    // that is back with the factory.
    IGraphicsActiveObject::ReleaseToFactory(favIcon_, false);
    favIcon_ = icon;
}

void ActiveObjectButton::UpdateCornerIcon(const System::IActiveObjectPtr& oldObject,
                                          const System::IActiveObjectPtr& newObject)
{
    if (SameType(oldObject, newObject) && oldObject->Id() == newObject->Id())
        return;
    // A new icon is made when an object arrives in an empty row or the type changes; another
    // object of the same type is handed to the existing icon below.
    if ((!oldObject && newObject) || (oldObject && newObject && oldObject->Type() != newObject->Type())) {
        if (cornerIcon_) {
            IGraphicsActiveObject::ReleaseToFactory(cornerIcon_, false);
            cornerIcon_ = nullptr;
        }
        cornerIcon_ = CreateCornerIcon(newObject);
    }
    if (cornerIcon_ && newObject) {
        if (QGraphicsWidget* widget = cornerIcon_->GetWidget())
            widget->setParentItem(this);
        cornerIcon_->SetActiveObject(newObject);
    }
}

IGraphicsFavIcon* ActiveObjectButton::CreateFavIcon(const System::IActiveObjectPtr& object)
{
    if (!object)
        return nullptr;
    IGraphicsActiveObject* panel =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::FavIcon(), object, false);
    IGraphicsFavIcon* icon = dynamic_cast<IGraphicsFavIcon*>(panel);
    // The factory returns the general panel interface; a panel that is not a favourite icon goes
    // straight back, and the caller gets null.
    if (panel && !icon)
        IGraphicsActiveObject::ReleaseToFactory(panel, false);
    return icon;
}

IGraphicsCornerIcon* ActiveObjectButton::CreateCornerIcon(const System::IActiveObjectPtr& object)
{
    if (!object)
        return nullptr;
    IGraphicsActiveObject* panel =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(CornerIconClassId(), object, false);
    IGraphicsCornerIcon* icon = dynamic_cast<IGraphicsCornerIcon*>(panel);
    if (panel && !icon)
        IGraphicsActiveObject::ReleaseToFactory(panel, false);
    return icon;
}

void ActiveObjectButton::PlaceCornerIcon()
{
    if (!cornerIcon_)
        return;
    // The rectangle is in row coordinates: offset (4, 2) and size 16 by 16 cover x 4 to 20 and y 2
    // to 18.
    if (QGraphicsWidget* widget = cornerIcon_->GetWidget())
        widget->setGeometry(QRectF(cornerIcon_->IconOffset(), cornerIcon_->IconSize()));
}

void ActiveObjectButton::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    GraphicsButtonPrimitive::resizeEvent(event);
    PlaceCornerIcon();
}

void ActiveObjectButton::ApplyStyle()
{
    GraphicsButtonPrimitive::ApplyStyle();
    if (QGraphicsWidget* widget = listPanel_ ? listPanel_->GetWidget() : nullptr) {
        ApplyTheme(widget, false);
        // The per-class actions are theme values too, so a new style can change whether the two
        // sides of the row do different things.
        UpdateSecondaryAcceptance();
    }
}

// Reads a property of the row whose name is the prefix plus the class name, such as
// "primaryAction-" followed by that name. An object that stands for another is looked up by its
// target's class. Empty when the property is unset or no object is shown.
QString ActiveObjectButton::ClassProperty(const QString& prefix) const
{
    if (!listPanel_ || !listPanel_->GetWidget())
        return QString();
    const System::IActiveObjectPtr object = listPanel_->GetActiveObject();
    if (!object)
        return QString();
    System::IActiveObject* target = object->Target();
    if (!target)
        target = object.get();
    const std::string className = System::ClassRegistry::GetClassName(target->Type());
    const QByteArray key = prefix.toLatin1() + QByteArray(className.data(), int(className.size()));
    return property(key.constData()).toString();
}

// A theme text naming an action replaces the row's own: own 2 with "ClickActionEdit" gives 4. A
// text listed in InvokableActions() is returned as a method, with own still in place as the
// action; other texts are ignored.
ActiveObjectButton::Resolved ActiveObjectButton::Resolve(const QString& prefix, int own) const
{
    Resolved resolved;
    resolved.action = own;
    const QString text = ClassProperty(prefix);
    const int action = ActionOfKey(text);
    if (action >= 0)
        resolved.action = action;
    else if (!text.isEmpty() && InvokableActions().contains(text))
        resolved.method = text;
    return resolved;
}

bool ActiveObjectButton::ResolveAndInvoke(const QString& prefix, int own, int* action)
{
    const Resolved resolved = Resolve(prefix, own);
    *action = resolved.action;
    if (resolved.method.isEmpty())
        return true;
    QGraphicsWidget* widget = listPanel_ ? listPanel_->GetWidget() : nullptr;
    // Queued, so the method runs from the event loop once the press has been handled. The call
    // fails when the widget has no such method, and the row's own action is used instead.
    if (widget && QMetaObject::invokeMethod(widget, resolved.method.toLatin1().constData(), Qt::QueuedConnection))
        return false;
    *action = own;
    return true;
}

void ActiveObjectButton::OnClick()
{
    int action = 0;
    // A queued panel method replaces the whole click, SignalClicked included. Without one the
    // signal goes out even when there is no action to run.
    if (!ResolveAndInvoke(QStringLiteral("primaryAction-"), primaryAction_, &action))
        return;
    emit SignalClicked();
    if (action != ClickActionNoAction)
        RunAction(action, false);
}

void ActiveObjectButton::OnSecondaryClicked()
{
    OnSecondaryClick();
}

void ActiveObjectButton::OnSecondaryClick()
{
    int action = 0;
    if (!ResolveAndInvoke(QStringLiteral("secondaryAction-"), secondaryAction_, &action))
        return;
    if (action != ClickActionNoAction)
        RunAction(action, true);
}

void ActiveObjectButton::RunAction(int action, bool secondary)
{
    // The action may release this row (a screen switch): keep the object.
    const System::IActiveObjectPtr object = GetActiveObject();
    switch (action) {
    case ClickActionEmitSignal:
        if (secondary)
            emit SignalSecondaryButtonClicked(object);
        else
            emit SignalButtonClicked(object);
        break;
    case ClickActionActivate:
        if (object)
            object->Activate();
        break;
    case ClickActionShowOnMap:
        if (object)
            object->ShowOnMap();
        break;
    case ClickActionEdit:
        // Objects that cannot be edited, and a null object, fail the cast and the press does
        // nothing; deleting works the same way.
        if (auto editable = boost::dynamic_pointer_cast<System::IEditableActiveObject>(object))
            editable->Edit();
        break;
    case ClickActionDelete:
        if (auto editable = boost::dynamic_pointer_cast<System::IEditableActiveObject>(object))
            editable->Delete();
        break;
    default:
        break;
    }
}

// Lets the secondary button take presses only where it would do something different from the row.
// Activate (2) against ShowOnMap (3) takes them; Activate on both sides lets them fall through to
// the row, with the same result. As soon as either side names a method, the method names are
// compared instead of the actions.
void ActiveObjectButton::UpdateSecondaryAcceptance()
{
    if (!secondaryButton_)
        return;
    const Resolved primary = Resolve(QStringLiteral("primaryAction-"), primaryAction_);
    const Resolved secondary = Resolve(QStringLiteral("secondaryAction-"), secondaryAction_);
    bool takes = false;
    if (!primary.method.isEmpty() || !secondary.method.isEmpty())
        takes = primary.method != secondary.method;
    else
        takes = primary.action != secondary.action;
    secondaryButton_->SetTakesPresses(takes);
}

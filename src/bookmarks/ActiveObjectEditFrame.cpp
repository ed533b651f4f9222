/*
 * Shows one editable object, lets the user rename it, and hands the result back to the object.
 * RestoreState turns the stable string in the state back into an object through the registered
 * factories and passes it to the widget, which fills the line edit and adds a button for the
 * target. SaveState writes the same property names that RestoreState reads. The frame holds the
 * object only between RestoreState and OnHidden, so Back, Save and SaveState have something to act
 * on only in that span.
 */
#include "bookmarks/ActiveObjectEditFrame.h"

#include "bookmarks/BookmarkPanels.h"
#include "System/ActiveObjectFactory.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"

#include <QCoreApplication>

ActiveObjectEditGraphicsWidget::ActiveObjectEditGraphicsWidget() : GraphicsListWidget(nullptr, Qt::Vertical, 0)
{
    SetStyleName(QStringLiteral("ActiveObjectEditGraphicsWidget"));
}

void ActiveObjectEditGraphicsWidget::SetObject(const boost::shared_ptr<System::IEditableActiveObject>& object)
{
    Clear();
    auto* panel = new GraphicsPanelPrimitive(Qt::Horizontal);
    panel->SetStyleName(QStringLiteral("edit_active_object_panel"));
    AddItem(panel);
    lineEdit_ = new GraphicsLineEdit(panel);
    lineEdit_->SetStyleName(QStringLiteral("edit_active_object_line_edit"));
    panel->AddItem(lineEdit_.data(), GraphicsPanelPrimitive::StretchPreferred);
    // The line edit is already in place here, so LineEdit() is usable even when there is no object
    // to show.
    if (!object)
        return;
    lineEdit_->SetText(object->Caption());
    System::IActiveObject* real = object->Target();
    if (!real)
        return;
    System::IActiveObjectPtr fresh;
    const QString key = real->Key();
    if (!key.isEmpty())
        fresh = System::CreateObjectFromStableString(key);
    // The stable string is tried first; type and id serve a target whose key is empty or no longer
    // restores.
    if (!fresh)
        fresh = System::CreateActiveObject(real->Type(), real->Id());
    if (!fresh)
        return;
    IGraphicsActiveObject* button =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(Mine::EditFrameButtonClassId(), fresh, false);
    // Only a MineEditFrameButton is shown; a button of another class goes back to the factory
    // instead of staying unowned.
    if (dynamic_cast<Mine::MineEditFrameButton*>(button))
        AddItem(button->GetWidget());
    else if (button)
        IGraphicsActiveObject::ReleaseToFactory(button, false);
}

ActiveObjectEditFrame::ActiveObjectEditFrame() : System::ScreenFrame("ActiveObjectEditFrame") {}

void ActiveObjectEditFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    // Bookmark::Edit finds this screen through this interface.
    RegisterInterface<System::IActiveObjectEditFrame>(this);
    System::ComponentEntry entry;
    entry.id = "edit_active_object_save";
    entry.caption = QCoreApplication::translate("ActiveObjectEditFrame", "Save", "caption");
    entry.shortCaption = QCoreApplication::translate("ActiveObjectEditFrame", "SAVE", "short caption");
    entry.key = "edit_active_object_save";
    entry.contextNames = {GetContextPanelName()};
    AddComponent(new System::SimpleButton(this, SLOT(OnSaveActiveObject()), entry));
}

QGraphicsWidget* ActiveObjectEditFrame::GetWidget()
{
    if (!widget_) {
        widget_ = new ActiveObjectEditGraphicsWidget();
        SetWidget(widget_.data());
    }
    return widget_.data();
}

bool ActiveObjectEditFrame::Back()
{
    // For a bookmark this drops it from the manager's list only if the store has no record of it.
    if (object_)
        object_->DiscardUnsaved();
    return false;
}

System::ScreenOptions ActiveObjectEditFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[3] = 2;
    options[7] = 2;
    return options;
}

void ActiveObjectEditFrame::RestoreState(const System::PropertyList& state)
{
    object_.reset();
    if (state.Has<QString>("editable_active_object_stable_string")) {
        const QString text = state.Get<QString>("editable_active_object_stable_string");
        for (const auto& factory : ResolveAll<System::IActiveObjectFactory>(std::string())) {
            // The first factory that returns an object ends the search, even if that object is not
            // editable; object_ is then null and caption, contexts and widget stay as they were.
            if (System::IActiveObjectPtr object = factory->Restore(text)) {
                object_ = boost::dynamic_pointer_cast<System::IEditableActiveObject>(object);
                break;
            }
        }
    }
    if (!object_)
        return;
    caption_ = state.GetOr<QString>("caption", QString());
    // Keeps repeated restores from piling up contexts: own panel plus "a", restored with "b",
    // becomes own panel plus "b".
    if (contextNames_.size() > 1) {
        contextNames_.clear();
        contextNames_.push_back(GetContextPanelName());
    }
    if (state.Has<std::string>("context"))
        contextNames_.push_back(state.Get<std::string>("context"));
    GetWidget();
    widget_->SetObject(object_);
}

void ActiveObjectEditFrame::SaveState(System::PropertyList& state)
{
    if (!object_)
        return;
    // The key carries the object's current name, not text typed but not yet saved.
    state.Set<QString>("editable_active_object_stable_string", object_->Key());
    state.Set<QString>("caption", caption_);
    state.Set<std::string>("context", contextNames_.empty() ? GetContextPanelName() : contextNames_.back());
}

void ActiveObjectEditFrame::OnShowing(const System::SwitchFrameContextPtr&)
{
    GetWidget();
}

void ActiveObjectEditFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    object_.reset();
}

void ActiveObjectEditFrame::OnSaveActiveObject()
{
    if (object_) {
        // An emptied line edit keeps the old name.
        if (widget_ && widget_->LineEdit() && !widget_->LineEdit()->Text().isEmpty())
            object_->SetName(widget_->LineEdit()->Text());
        object_->Save();
    }
    if (auto manager = GetScreenManager())
        manager->ShowPreviousFrame();
}

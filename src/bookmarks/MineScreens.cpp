#include "bookmarks/MineScreens.h"

#include "bookmarks/BookmarkPanels.h"
#include "System/ActiveObjectFactory.h"
#include "System/GraphicsItems.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QCoreApplication>

namespace Mine {

// ---------------------------------------------------------------------------
// The loader

ASyncMineItemsList::~ASyncMineItemsList()
{
    StopAndWait();
}

void ASyncMineItemsList::AddObjects(const QList<System::IActiveObjectPtr>& objects)
{
    QList<Request> requests;
    for (const System::IActiveObjectPtr& object : objects)
        requests.append(Request(object ? object->Type() : 0, object ? object->Id() : 0, boost::any(object)));
    AddRequests(requests);
    AddEndOfList();
}

System::IActiveObjectPtr ASyncMineItemsList::GetObject(const Request& request)
{
    System::IActiveObjectPtr object = System::ASyncActiveObjectLoader::GetObject(request);
    // The name is read here, on the worker, before the list shows the row.
    if (object)
        (void)object->Caption();
    return object;
}

// ---------------------------------------------------------------------------
// The list widget

MineGraphicsWidget::MineGraphicsWidget(bool removalMode)
    : GraphicsListWidget(nullptr, Qt::Vertical, 0)
    , removalMode_(removalMode)
{
    System::RegisterActiveObjectMetaType();
    connect(&loader_, SIGNAL(SignalNewObject(System::IActiveObjectPtr)), this,
            SLOT(OnNewObject(System::IActiveObjectPtr)));
    connect(&loader_, SIGNAL(SignalEOL()), this, SLOT(OnEOL()));
    SetStyleName(QStringLiteral("MineGraphicsWidget"));
}

MineGraphicsWidget::~MineGraphicsWidget()
{
    loader_.Cancel();
}

void MineGraphicsWidget::Empty()
{
    loader_.Cancel();
    Clear();
    itemClass_ = -2;
    selection_.clear();
}

int MineGraphicsWidget::Fill(const System::PropertyList& context)
{
    Empty();
    if (!context.Has<int>("subsection_obj_type_id") || (!removalMode_ && !context.Has<QString>("empty_text")))
        return 0;
    itemClass_ = context.Get<int>("subsection_obj_type_id");
    QList<System::IActiveObjectPtr> objects;
    if (System::IActiveObjectFactoryPtr factory = System::GetActiveObjectFactory(itemClass_)) {
        objects = factory->AllObjects(-1);
        loader_.AddObjects(objects);
    }
    if (!removalMode_ && objects.isEmpty()) {
        auto* text = new GraphicsTextPrimitive(context.Get<QString>("empty_text"),
                                               Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap);
        text->setFlag(QGraphicsItem::ItemIsFocusable, true);
        text->SetStyleName(QStringLiteral("MineGraphicsWidget_empty_text"));
        AddItem(text);
    }
    return objects.size();
}

void MineGraphicsWidget::OnNewObject(System::IActiveObjectPtr object)
{
    if (!object)
        return;
    IGraphicsActiveObject* panel = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(
        removalMode_ ? DeleteButtonClassId() : EditButtonClassId(), object, false);
    if (!panel)
        return;
    if (removalMode_) {
        if (auto* button = dynamic_cast<MineDeleteButton*>(panel)) {
            auto it = selection_.find(object->Id());
            button->SetChecked(it != selection_.end() && it->second);
            connect(button, SIGNAL(SignalObjectButtonClicked(System::ActiveObjectId)), this,
                    SLOT(OnSignalItemClicked(System::ActiveObjectId)), Qt::UniqueConnection);
        }
    }
    if (QGraphicsWidget* widget = panel->GetWidget())
        AddItem(widget);
}

void MineGraphicsWidget::OnSignalItemClicked(System::ActiveObjectId id)
{
    if (!removalMode_)
        return;
    auto it = selection_.find(id);
    if (it != selection_.end())
        it->second = !it->second;
    else
        selection_[id] = true;
    if (auto frame = System::NVComponentBase::Resolve<MineRemoveFrame>()) {
        frame->SetSelected(AnySelected());
        frame->UpdateControls();
    }
}

bool MineGraphicsWidget::AnySelected() const
{
    for (const auto& item : selection_)
        if (item.second)
            return true;
    return false;
}

int MineGraphicsWidget::RemoveSelected()
{
    if (!removalMode_)
        return 0;
    System::IActiveObjectFactoryPtr factory = System::GetActiveObjectFactory(itemClass_);
    if (!factory)
        return 0;
    int removed = 0;
    for (const auto& item : selection_) {
        if (!item.second)
            continue;
        System::IActiveObjectPtr object = factory->GetObject(itemClass_, item.first);
        if (auto* editable = dynamic_cast<System::IEditableActiveObject*>(object.get())) {
            editable->Delete();
            ++removed;
        }
    }
    return removed;
}

// ---------------------------------------------------------------------------
// The item list

MineItemsFrame::MineItemsFrame() : System::ScreenFrame("MineItemsFrame")
{
    contextNames_.push_back("mine_context");
}

void MineItemsFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    RegisterInterfaceAndNames<MineItemsFrame>(this, {"mine_items_frame"});
    RegisterNames(this, {"mine_items_frame"});
}

QGraphicsWidget* MineItemsFrame::GetWidget()
{
    if (!list_) {
        list_ = new MineGraphicsWidget(false);
        SetWidget(list_.data());
    }
    return list_.data();
}

System::ScreenOptions MineItemsFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[4] = 1;
    return options;
}

void MineItemsFrame::RestoreState(const System::PropertyList& state)
{
    pending_ = state;
    GetWidget();
}

bool MineItemsFrame::IsComplete(const System::PropertyList& p)
{
    return p.Has<int>("subsection_obj_type_id") && p.Has<QString>("caption") && p.Has<QString>("remove_caption") &&
           p.Has<QString>("empty_text");
}

void MineItemsFrame::OnShowing(const System::SwitchFrameContextPtr& context)
{
    GetWidget();
    const System::PropertyList& p = context ? context->parameters : pending_;
    if (IsComplete(p)) {
        context_.reset(new System::PropertyList(p));
        caption_ = p.Get<QString>("caption");
    }
    int count = 0;
    if (context_) {
        contextNames_.clear();
        contextNames_.push_back("mine_context");
        if (context_->Has<std::string>("subsection_context_category"))
            contextNames_.push_back(context_->Get<std::string>("subsection_context_category"));
        count = list_->Fill(*context_);
    }
    if (count == 0) {
        removeHolder_.reset();
        removeButton_ = nullptr;
    } else if (!removeHolder_) {
        System::ComponentEntry entry;
        entry.id = "mine_remove";
        entry.caption = QCoreApplication::translate("MineItemsFrame", "Remove", "caption");
        entry.shortCaption = QCoreApplication::translate("MineItemsFrame", "REMOVE", "short caption");
        entry.key = "mine_remove";
        entry.contextNames = {"mine_context"};
        removeButton_ = new System::SimpleButton(this, SLOT(OnButtonRemove()), entry);
        removeHolder_ = Register(removeButton_);
    }
}

void MineItemsFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    DisposeWidget();
    list_.clear();
}

void MineItemsFrame::SaveState(System::PropertyList& state)
{
    if (!context_ || !IsComplete(*context_))
        return;
    state.Set<int>("subsection_obj_type_id", context_->Get<int>("subsection_obj_type_id"));
    state.Set<QString>("caption", context_->Get<QString>("caption"));
    state.Set<QString>("remove_caption", context_->Get<QString>("remove_caption"));
    state.Set<QString>("empty_text", context_->Get<QString>("empty_text"));
    state.Set<int>("offset", list_ ? int(list_->Offset()) : 0);
    if (context_->Has<std::string>("subsection_context_category"))
        state.Set<std::string>("subsection_context_category",
                               context_->Get<std::string>("subsection_context_category"));
}

void MineItemsFrame::OnButtonRemove()
{
    if (!context_ || !context_->Has<int>("subsection_obj_type_id") || !context_->Has<QString>("remove_caption"))
        return;
    System::PropertyList p;
    p.Set<int>("subsection_obj_type_id", context_->Get<int>("subsection_obj_type_id"));
    p.Set<QString>("remove_caption", context_->Get<QString>("remove_caption"));
    p.Set<int>("offset", list_ ? int(list_->Offset()) : 0);
    auto frame = ResolveScreenFrame<MineRemoveFrame>(std::string());
    auto manager = GetScreenManager();
    if (frame && manager)
        manager->SwitchToFrame(frame, p, 1, QVariant());
}

// ---------------------------------------------------------------------------
// The removal screen

MineRemoveFrame::MineRemoveFrame() : System::ScreenFrame("MineRemoveFrame") {}

void MineRemoveFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    RegisterInterfaceAndNames<MineRemoveFrame>(this, {"out_of_history"});
    RegisterNames(this, {"out_of_history"});
    System::ComponentEntry entry;
    entry.id = "mine_remove_selected";
    entry.caption = QCoreApplication::translate("MineRemoveFrame", "Remove", "caption");
    entry.shortCaption = QCoreApplication::translate("MineRemoveFrame", "REMOVE", "short caption");
    entry.key = "mine_remove_selected";
    entry.contextNames = {GetContextPanelName()};
    AddComponent(new System::SimpleButton(this, SLOT(OnButtonRemove()), entry));
}

QGraphicsWidget* MineRemoveFrame::GetWidget()
{
    if (!list_) {
        list_ = new MineGraphicsWidget(true);
        SetWidget(list_.data());
    }
    return list_.data();
}

System::ScreenOptions MineRemoveFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[3] = 2;
    options[6] = selected_ ? 1 : 0;
    return options;
}

void MineRemoveFrame::UpdateControls()
{
    if (auto manager = GetScreenManager())
        manager->UpdateStyle(2);
}

void MineRemoveFrame::OnShowing(const System::SwitchFrameContextPtr& context)
{
    GetWidget();
    const System::PropertyList& p = context ? context->parameters : pending_;
    if (p.Has<QString>("remove_caption"))
        caption_ = p.Get<QString>("remove_caption");
    list_->Fill(p);
    selected_ = false;
}

void MineRemoveFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    if (list_)
        list_->Empty();
}

void MineRemoveFrame::OnButtonRemove()
{
    if (list_)
        list_->RemoveSelected();
    if (auto manager = GetScreenManager())
        manager->ShowPreviousFrame();
}

} // namespace Mine

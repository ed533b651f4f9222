/*
 * Fills two paged lists of rubrics and keeps them across screen switches. The root list is built
 * from a name scan of the first-level table; the sub-rubric list sends its loader one request
 * carrying the rubric, which the loader replaces with a request per third-level id. Loaded objects
 * come back through OnNewObject and become rows. Each frame remembers what it has loaded, in
 * loaded_ or rubricId_, and the data file's closing signal clears that memory, so the next showing
 * or restored state loads again.
 */
#include "directory/screens/RubricScreens.h"

#include "core/IDataFile.h"
#include "core/QueryCache.h"
#include "database/tarn_data_file.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "System/ActiveObjectFactory.h"

#include <QCoreApplication>

namespace Directory {

// ---------------------------------------------------------------------------

RubricListWidget::RubricListWidget(System::ScreenFrame* frame, QGraphicsItem* parent)
    : GraphicsObjectListPagedWidget(parent), frame_(frame)
{
}

void RubricListWidget::PostDeferredUpdateIfShown()
{
    if (frame_ && frame_->State() == System::IScreenFrame::StateShown)
        PostDeferredUpdate();
}

void RubricListWidget::OnNewObject(System::IActiveObjectPtr object)
{
    if (!object)
        return;
    CountReceived();
    SetBulkMode(true);
    AddObject(PanelFamily::Row(), object);
    // Rows are added in bulk, and a layout is forced once a page's worth has come in, with the
    // loading row first moved back below the new rows.
    if (BulkAddedCount() >= PageItemCount()) {
        if (QGraphicsWidget* loading = LoadingRow())
            MoveItemToEnd(loading);
        ForceLayout(true);
    }
    RemoveMoreItemButton();
}

Rubric0Widget::Rubric0Widget(System::ScreenFrame* frame) : RubricListWidget(frame)
{
    SetLoader(new ASyncActiveObjectPagedLoader(this));
    ApplyTheme(this, false);
}

System::IActiveObjectPtr ASyncRubric1r3Loader::GetObject(const Request& request)
{
    // The pointer form of any_cast gives null when the value holds anything else, so plain
    // type-and-id requests go to the base loader. A carried rubric with the ids 7 and 9 becomes
    // requests for 7, for 9 and the end mark; the null answer means that the rubric itself yields
    // no row.
    if (const boost::shared_ptr<Rubric1>* held = boost::any_cast<boost::shared_ptr<Rubric1>>(&request.value)) {
        if (!*held)
            return System::IActiveObjectPtr();
        QList<Request> requests;
        for (int id : (*held)->Rubric3Ids())
            requests.append(Request(Rubric3Type(), id));
        requests.append(EndOfList());
        AddRequests(requests, false);
        return System::IActiveObjectPtr();
    }
    return ASyncActiveObjectPagedLoader::GetObject(request);
}

Rubric1r3Widget::Rubric1r3Widget(System::ScreenFrame* frame) : RubricListWidget(frame)
{
    SetLoader(new ASyncRubric1r3Loader(this));
    ApplyTheme(this, false);
}

void Rubric1r3Widget::LoadRubric1(int id)
{
    // Clearing first means that an id the factory cannot resolve leaves an empty list, without the
    // former rubric's rows.
    Clear();
    boost::shared_ptr<System::IActiveObjectFactory> factory = System::GetActiveObjectFactory(Rubric1Type());
    boost::shared_ptr<Rubric1> rubric =
        factory ? boost::dynamic_pointer_cast<Rubric1>(factory->GetObject(Rubric1Type(), id)) : boost::shared_ptr<Rubric1>();
    if (!rubric)
        return;
    auto* caption = new GraphicsTextPrimitive(rubric->Caption(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap);
    caption->SetStyleName(QStringLiteral("Rubric1Caption"));
    AddItem(caption);
    QList<System::ASyncLoader::Request> requests;
    // The value must be stored as exactly a shared pointer to Rubric1, since the loader's any_cast
    // matches the stored type and not a base. The pointer also keeps the rubric alive while the
    // request waits.
    requests.append(System::ASyncLoader::Request(0, 0, boost::any(rubric)));
    if (Loader())
        Loader()->AddRequests(requests, true);
}

void Rubric1r3Widget::OnNewObject(System::IActiveObjectPtr object)
{
    // The first-level rubric already stands in the caption row, so it is dropped before it is
    // counted.
    if (boost::dynamic_pointer_cast<Rubric1>(object))
        return;
    RubricListWidget::OnNewObject(object);
}

// ---------------------------------------------------------------------------

namespace {

// The slot is looked up by name at run time, so a frame passed here has to declare
// OnDataFileChanged() as a slot.
void ConnectDataFile(QObject* frame)
{
    if (auto dataFile = System::NVComponentBase::Resolve<Core::IDataFile>())
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileAboutToClose()), frame,
                                 SLOT(OnDataFileChanged()));
}

void ScrollTo(GraphicsListPagedWidget* widget, const System::PropertyList& state)
{
    if (widget)
        widget->SetOffset(state.Has<int>("offset") ? state.Get<int>("offset") : 0);
}

} // namespace

Rubric0Frame::Rubric0Frame() : WidgetFrame("Rubric0Frame", 1)
{
    setObjectName(QStringLiteral("Rubric0Frame"));
}

void Rubric0Frame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<Rubric0Frame>(this);
    RegisterNames(this, {"rubrics_frame"});
    System::ComponentEntryEx entry;
    entry.id = "directory";
    entry.key = "1";
    entry.caption = QCoreApplication::translate("Directory::Rubric0Frame", "Directory", "caption");
    entry.shortCaption = QCoreApplication::translate("Directory::Rubric0Frame", "DIRECTORY", "short caption");
    entry.contextNames = {"main_menu"};
    entry.screenId = GetId();
    AddComponent(new System::ScreenActivatorButton(entry));
}

void Rubric0Frame::Activate()
{
    ConnectDataFile(this);
}

QString Rubric0Frame::GetCaption() const
{
    return QCoreApplication::translate("QObject", "Directory");
}

void Rubric0Frame::RestoreState(const System::PropertyList& state)
{
    // A saved offset is used only for a filled list; before the first fill, or without an offset,
    // the list starts at the top.
    if (loaded_ && widget_ && state.Has<int>("offset"))
        widget_->SetOffset(state.Get<int>("offset"));
    else if (widget_)
        widget_->SetOffset(0);
}

void Rubric0Frame::SaveState(System::PropertyList& state)
{
    if (widget_)
        state.Set<int>("offset", int(widget_->Offset()));
}

void Rubric0Frame::OnShowing(const System::SwitchFrameContextPtr&)
{
    // The list is filled once and kept while the screen comes and goes; OnDataFileChanged clears
    // loaded_ to have the next showing fill it again.
    if (!loaded_ && widget_) {
        FillList();
        loaded_ = true;
    }
}

void Rubric0Frame::OnShown(const System::SwitchFrameContextPtr&)
{
    if (widget_)
        widget_->PostDeferredUpdateIfShown();
}

void Rubric0Frame::FillList()
{
    if (!widget_)
        return;
    widget_->Clear();
    auto dataFile = Resolve<Core::IDataFile>();
    if (!dataFile || !dataFile->GetDataFile())
        return;
    Core::QueryCachePtr cache = dataFile->GetQueryCache();
    TarnData::table_directory* directory = cache ? cache->Directory() : nullptr;
    TarnData::tbl_rub1* table = directory ? directory->get_table<TarnData::tbl_rub1>() : nullptr;
    if (!table)
        return;
    QList<System::ASyncLoader::Request> requests;
    const int type = Rubric1Type();
    table->open_name_scan(
        [&requests, type](std::uint32_t row, const char16_t*) {
            // The row number serves as the rubric's id, which Request takes as an int, so a row
            // above INT32_MAX would not fit and is skipped.
            if (row <= std::uint32_t(INT32_MAX))
                requests.append(System::ASyncLoader::Request(type, int(row)));
            return true;
        },
        std::u16string());
    requests.append(System::ASyncLoader::EndOfList());
    if (widget_->Loader())
        widget_->Loader()->AddRequests(requests, true);
}

void Rubric0Frame::OnDataFileChanged()
{
    if (widget_) {
        widget_->Clear();
        loaded_ = false;
    }
}

// ---------------------------------------------------------------------------

Rubric1r3Frame::Rubric1r3Frame() : WidgetFrame("Rubric1r3Frame", 1)
{
    setObjectName(QStringLiteral("Rubric1r3Frame"));
}

void Rubric1r3Frame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<Rubric1r3Frame>(this);
    RegisterInterface<IRubric1r3Frame>(this);
}

void Rubric1r3Frame::Activate()
{
    ConnectDataFile(this);
}

QString Rubric1r3Frame::GetCaption() const
{
    return QCoreApplication::translate("QObject", "Directory");
}

void Rubric1r3Frame::RestoreState(const System::PropertyList& state)
{
    // Get raises before anything is changed when the id is missing. A different id loads the list
    // anew and ignores the saved offset; the same id keeps the rows and only scrolls.
    const int id = state.Get<int>("rubric1_id");
    if (id != rubricId_) {
        MadeWidget()->LoadRubric1(id);
        rubricId_ = id;
    } else if (widget_) {
        ScrollTo(widget_, state);
    }
}

void Rubric1r3Frame::SaveState(System::PropertyList& state)
{
    state.Set<int>("rubric1_id", rubricId_);
    if (widget_)
        state.Set<int>("offset", int(widget_->Offset()));
}

void Rubric1r3Frame::OnShown(const System::SwitchFrameContextPtr&)
{
    if (widget_)
        widget_->PostDeferredUpdateIfShown();
}

void Rubric1r3Frame::OnDataFileChanged()
{
    if (widget_) {
        QGraphicsWidget* old = widget_.data();
        widget_.clear();
        DisposeWidget();
        (void)old;
    }
    // With the id back at 0, restoring the same rubric no longer counts as already loaded and goes
    // through LoadRubric1 again.
    rubricId_ = 0;
}

} // namespace Directory

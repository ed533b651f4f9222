/*
 * Shows a group of mixed objects as a paged list and keeps the screen's state for its history
 * entry. The frame hands subject and members from its property list to the widget, which does
 * nothing when their digest is unchanged and otherwise rebuilds the subject row and queues a
 * request for each non-null member. The reference point is put back on restore and recorded on
 * hiding, so OnHiding has to run before SaveState for the saved copy to hold the current point.
 */
#include "directory/screens/ComplexGroupScreen.h"

#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Primitives/NumberedTextPanelPrimitive.h"
#include "System/Module.h"
#include "System/NearbyInterfaces.h"
#include "unicore/text_conv.h"

#include <QCoreApplication>
#include <QCryptographicHash>

namespace {

// SetContent styles the subject row with this name and UpdateGroupPositions recognises the row by
// it, so both must use the same constant.
const char* const kSubjectStyle = "ComplexGroupWidget-subject";

void AppendLittleEndian(QByteArray& bytes, int32_t value)
{
    // Unsigned shifts give the same bytes on any host, negative values included: 258 becomes 02 01
    // 00 00 and -1 becomes ff ff ff ff.
    const uint32_t v = uint32_t(value);
    const char word[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    bytes.append(word, 4);
}

struct Registration {
    Registration()
    {
        // The shell's module ("TarnMobile") enters this screen.
        System::Module::AddComponentCreator(
            "TarnMobile", 30, []() -> System::NVComponentBase* { return new ComplexGroupFrame(); });
    }
} registration;

} // namespace

// ---------------------------------------------------------------------------

ComplexGroupWidget::ComplexGroupWidget(System::ScreenFrame* frame)
    : RubricListWidget(frame), loader_(new ASyncComplexGroupList(this))
{
    SetLoader(loader_);
    SetOption(true);
    ApplyTheme(this, false);
    loader_->SetPageSize(PageItemCount());
}

QString ComplexGroupWidget::MakeContentKey(const QString& subject, const QList<System::IActiveObjectPtr>& members)
{
    QByteArray bytes = QByteArray::fromStdString(Core::ToNarrowString(subject.toStdU16String().c_str()));
    for (const System::IActiveObjectPtr& member : members) {
        // A null member still adds eight zero bytes, so a gap in the list changes the digest
        // input.
        AppendLittleEndian(bytes, member ? int32_t(member->Type()) : 0);
        AppendLittleEndian(bytes, member ? int32_t(member->Id()) : 0);
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md4).toHex());
}

void ComplexGroupWidget::SetContent(const QString& subject, const QList<System::IActiveObjectPtr>& members)
{
    const QString key = MakeContentKey(subject, members);
    // key_ starts empty while a digest has 32 digits, so the first call builds the list even
    // without members.
    if (key == key_)
        return;
    key_ = key;
    Clear();
    if (!members.isEmpty() && !subject.isEmpty()) {
        auto* row = new NumberedTextPanelPrimitive();
        row->SetStyleName(QString::fromLatin1(kSubjectStyle));
        row->SetTextAndNumber(subject, members.size());
        AddItem(row);
    }
    FeedLoader(members);
}

void ComplexGroupWidget::FeedLoader(const QList<System::IActiveObjectPtr>& members)
{
    loader_->Cancel();
    QList<System::ASyncLoader::Request> requests;
    for (const System::IActiveObjectPtr& member : members)
        if (member)
            requests.append(System::ASyncLoader::Request(0, 0, boost::any(member)));
    // The batch ends with a request that holds no member, so an empty group still hands the loader
    // one request.
    requests.append(System::ASyncLoader::Request(0, 0, boost::any(), true));
    loader_->AddRequests(requests, true);
}

void ComplexGroupWidget::UpdateGroupPositions(const QList<QGraphicsWidget*>& rows)
{
    bool first = true;
    for (int i = 0; i < rows.size(); ++i) {
        QGraphicsTarnWidget* row = qobject_cast<QGraphicsTarnWidget*>(rows.at(i));
        if (!row)
            continue;
        int mode = 0;
        if (row->objectName() == QLatin1String(kSubjectStyle)) {
            mode = 3;
        } else if (first) {
            mode = 1;
            first = false;
        }
        // Or-ed in, so a row can be first and last at once: a subject with three members gives 3,
        // 1, 0, 2, and a lone member without subject gives 3.
        if (i + 1 == rows.size())
            mode |= 2;
        row->SetBackgroundMode(mode);
    }
}

// ---------------------------------------------------------------------------

ComplexGroupFrame::ComplexGroupFrame() : WidgetFrame("ComplexGroupFrame") {}

void ComplexGroupFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterNames(this, {"complex_group_frame"});
}

QString ComplexGroupFrame::GetCaption() const
{
    // Presence alone decides, so a stored empty caption is shown as it is.
    if (state_.Has<QString>("caption"))
        return state_.Get<QString>("caption");
    return QCoreApplication::translate("ComplexGroupFrame", "Objects");
}

void ComplexGroupFrame::RestoreState(const System::PropertyList& state)
{
    typedef QList<System::IActiveObjectPtr> Members;
    if (!state.Has<Members>("complex_group")) {
        state_ = System::PropertyList();
        return;
    }
    MadeWidget()->SetContent(state.GetOr<QString>("subject", QString()), state.Get<Members>("complex_group"));
    state_ = state;
    // A state without this entry leaves the reference point now in force untouched.
    if (state_.Has<Cartography::IReferencePoint::Data>("refpoint"))
        if (auto point = Resolve<Cartography::IReferencePoint>())
            point->SetData(state_.Get<Cartography::IReferencePoint::Data>("refpoint"));
}

void ComplexGroupFrame::SaveState(System::PropertyList& state)
{
    state = state_;
}

void ComplexGroupFrame::OnShown(const System::SwitchFrameContextPtr&)
{
    if (widget_ && State() == StateShown)
        widget_->PostDeferredUpdate();
}

void ComplexGroupFrame::OnHiding(const System::SwitchFrameContextPtr&)
{
    auto point = Resolve<Cartography::IReferencePoint>();
    if (point && point->GetObject())
        state_.Set<Cartography::IReferencePoint::Data>("refpoint", point->GetData());
    else
        state_.Remove("refpoint");
}

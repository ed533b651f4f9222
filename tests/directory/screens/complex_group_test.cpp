// The building-complex screen: content key, subject row, row states, keeping
// the list on an identical restore and the reference point of its history.
#include "CardsTestSupport.h"
#include "directory/screens/ComplexGroupScreen.h"
#include "gui/Primitives/NumberedTextPanelPrimitive.h"
#include "System/ActiveObjectGroups.h"
#include "System/Module.h"

#include <QDir>
#include <QRegularExpression>

#include <QCryptographicHash>

using namespace CardsTest;

namespace {

// Drives the building-complex frame and its list widget from outside: a property list with
// members, subject and caption goes into the frame, the list's loader delivers rows
// asynchronously, and the tests read back rows, content key, caption and saved state. The fixture
// registers a fresh frame for each test and keeps it alive through component holders, so fakes
// added the same way can be found by the code under test. Two tests need no fixture: one
// recomputes the content key byte by byte, the other checks that a module of the shell's name
// creates the screen.
typedef QList<System::IActiveObjectPtr> Members;

class ComplexGroup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assignment inside the call keeps a raw pointer for the tests, while the holder keeps
        // the registration until TearDown.
        holders_.push_back(System::NVComponentBase::Register(frame_ = new ComplexGroupFrame()));
    }
    void TearDown() override
    {
        holders_.clear();
        // No event loop runs between tests, so objects queued for deferred deletion are destroyed
        // by hand here, after the holders have let go. A null receiver means the queue of every
        // object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class T>
    T* Add(T* component)
    {
        // The returned raw pointer is good only until TearDown clears the holders.
        holders_.push_back(System::NVComponentBase::Register(component));
        return component;
    }

    static System::PropertyList Context(const QString& subject, const Members& members, const QString& caption)
    {
        System::PropertyList state;
        state.Set<Members>("complex_group", members);
        state.Set<QString>("subject", subject);
        state.Set<QString>("caption", caption);
        return state;
    }

    // Restores the context and lets the loader deliver every member.
    ComplexGroupWidget* Show(const System::PropertyList& state)
    {
        frame_->SetParameters(state);
        ComplexGroupWidget* list = frame_->List();
        list->PostDeferredUpdate();
        // A single reading of zero passes may only mean that loading has not started yet, so the
        // wait is repeated five times, each after 10 ms of event processing.
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(10);
            // A list without a loader counts as finished. After 5 s the expectation fails, but the
            // helper still goes on and returns the list.
            EXPECT_TRUE(QTest::qWaitFor([list] { return !list->Loader() || list->Loader()->ActivePasses() == 0; }, 5000));
            QCoreApplication::processEvents();
        }
        list->ForceLayout(true);
        return list;
    }

    // In the expected values 1 marks the first row of a block, 2 the last, 0 a middle row and 3 a
    // row standing alone (1 | 2).
    static QList<int> Modes(ComplexGroupWidget* list)
    {
        QList<int> modes;
        for (QGraphicsWidget* row : list->Items())
            if (auto* tarn = qobject_cast<QGraphicsTarnWidget*>(row))
                modes.append(tarn->ModeWord());
        return modes;
    }

    // Stops at the first null record, which marks the end. Records without an object are skipped,
    // so a subject row adds no id.
    static QList<int> MemberIds(ComplexGroupWidget* list)
    {
        QList<int> ids;
        for (int i = 0; const GraphicsListPagedWidget::Record* r = list->RecordAt(i); ++i)
            if (r->object)
                ids.append(r->object->Id());
        return ids;
    }

    ComplexGroupFrame* frame_ = nullptr;
    std::vector<System::ComponentHolderPtr> holders_;
};

} // namespace

TEST(ComplexGroupKey, DigestOfWindows1251SubjectAndLittleEndianIds)
{
    const Members members = {MakeMember(1), MakeMember(0x01020304)};
    // Both members are made with the default type, so one value serves for the two.
    const int type = int(members[0]->Type());
    QByteArray bytes("\xc4\xee\xec", 3); // "Дом" in Windows-1251
    for (int id : {1, 0x01020304}) {
        // Each member adds type, then id, low byte first: 0x01020304 becomes 04 03 02 01. With
        // three subject bytes and two members of eight bytes, 19 bytes are hashed.
        for (uint32_t v : {uint32_t(type), uint32_t(id)})
            for (int shift = 0; shift < 32; shift += 8)
                bytes.append(char((v >> shift) & 0xff));
    }
    const QString expected = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md4).toHex());
    EXPECT_EQ(ComplexGroupWidget::MakeContentKey(QStringLiteral("Дом"), members), expected);
    EXPECT_EQ(expected.size(), 32);
    // The order of the members counts; the key does not depend on the objects' addresses.
    EXPECT_NE(ComplexGroupWidget::MakeContentKey(QStringLiteral("Дом"), {members[1], members[0]}), expected);
    EXPECT_EQ(ComplexGroupWidget::MakeContentKey(QStringLiteral("Дом"), {MakeMember(1), MakeMember(0x01020304)}),
              expected);
}

TEST_F(ComplexGroup, SubjectRowAndRowStates)
{
    struct Case {
        QString subject;
        int members;
        QList<int> modes;
        bool subjectRow;
    };
    // The subject row needs both a subject and at least one member. It stands alone (3), and the
    // members form their own block: three give 1, 0, 2, and a single one is first and last at
    // once, 3.
    const Case cases[] = {
        {QStringLiteral("Дом 5"), 3, {3, 1, 0, 2}, true},
        {QString(), 3, {1, 0, 2}, false},
        {QStringLiteral("Дом 5"), 1, {3, 3}, true},
        {QStringLiteral("Дом 5"), 0, {}, false},
    };
    // Counts members across all cases, not cases: the ids run 101, 202, 303, then 401, 502, 603,
    // then 701. No id repeats, so no case can be mistaken for the content already shown.
    int round = 0;
    for (const Case& c : cases) {
        Members members;
        for (int i = 1; i <= c.members; ++i)
            members.append(MakeMember(100 * ++round + i));
        ComplexGroupWidget* list = Show(Context(c.subject, members, QStringLiteral("Group")));
        EXPECT_EQ(Modes(list), c.modes) << c.subject.toStdString() << " " << c.members;
        QList<int> ids;
        for (const auto& m : members)
            ids.append(m->Id());
        EXPECT_EQ(MemberIds(list), ids);
        // The count is checked first because the last case leaves the list empty. Without a
        // subject, item 0 is a member row and the cast gives null.
        auto* first = list->Count() ? qobject_cast<NumberedTextPanelPrimitive*>(list->ItemAt(0)) : nullptr;
        EXPECT_EQ(first != nullptr, c.subjectRow);
        if (first) {
            EXPECT_EQ(first->objectName(), QStringLiteral("ComplexGroupWidget-subject"));
            EXPECT_EQ(first->TextItem()->Text(), c.subject);
            EXPECT_EQ(first->NumberItem()->Text(), QString::number(c.members));
        }
    }
    EXPECT_EQ(frame_->GetCaption(), QStringLiteral("Group"));
}

TEST_F(ComplexGroup, IdenticalRestoreKeepsTheListAnotherOrderRebuildsIt)
{
    const Members members = {MakeMember(1), MakeMember(2), MakeMember(3)};
    ComplexGroupWidget* list = Show(Context(QStringLiteral("S"), members, QStringLiteral("C")));
    // The row's address serves as its identity: a rebuilt list would have a new subject row.
    QGraphicsWidget* subject = list->ItemAt(0);
    list->SetOffset(0);
    const QString key = list->ContentKey();

    // The same content, even through new objects of the same ids: nothing is cleared.
    Show(Context(QStringLiteral("S"), {MakeMember(1), MakeMember(2), MakeMember(3)}, QStringLiteral("C")));
    EXPECT_EQ(list->ItemAt(0), subject);
    EXPECT_EQ(list->ContentKey(), key);
    EXPECT_EQ(MemberIds(list), QList<int>({1, 2, 3}));

    Show(Context(QStringLiteral("S"), {members[2], members[0], members[1]}, QStringLiteral("C")));
    EXPECT_NE(list->ContentKey(), key);
    EXPECT_EQ(MemberIds(list), QList<int>({3, 1, 2}));

    // Without members in the context the state empties and the list stays.
    System::PropertyList none;
    // The members key is absent here, unlike the empty member list in the row-state cases, which
    // does clear the rows.
    none.Set<QString>("caption", QStringLiteral("ignored"));
    frame_->SetParameters(none);
    EXPECT_FALSE(frame_->FrameState().Has<QString>("caption"));
    EXPECT_EQ(MemberIds(list), QList<int>({3, 1, 2}));
    EXPECT_FALSE(frame_->GetCaption().isEmpty());
}

TEST_F(ComplexGroup, HistoryEntryRestoresTheReferencePoint)
{
    FakeReferencePoint* point = Add(new FakeReferencePoint());
    const System::IActiveObjectPtr place = MakeMember(7, "test:place");
    point->SetPoint(place, 1500, 2);
    frame_->SetParameters(Context(QStringLiteral("S"), {MakeMember(1)}, QStringLiteral("C")));

    // Leaving records the point in force; the history entry keeps it.
    frame_->SetState(System::IScreenFrame::StateHiding, System::SwitchFrameContextPtr());
    System::PropertyList saved;
    frame_->SaveState(saved);
    ASSERT_TRUE(saved.Has<Cartography::IReferencePoint::Data>("refpoint"));

    // Moves the point elsewhere first; otherwise the checks below would pass even if restoring did
    // nothing.
    point->Set(MakeMember(8, "test:place"));
    frame_->SetParameters(saved);
    EXPECT_EQ(point->GetObject(), place);
    EXPECT_EQ(point->GetRadius(), 1500);
    EXPECT_EQ(point->GetKind(), 2);

    // Leaving without a reference object removes the recorded point.
    point->Set(System::IActiveObjectPtr());
    // The frame was just restored from an entry with a recorded point, so hiding must erase the
    // old value, not merely skip recording a new one.
    frame_->SetState(System::IScreenFrame::StateHiding, System::SwitchFrameContextPtr());
    System::PropertyList again;
    frame_->SaveState(again);
    EXPECT_FALSE(again.Has<Cartography::IReferencePoint::Data>("refpoint"));
    EXPECT_TRUE(again.Has<Members>("complex_group"));
}

TEST_F(ComplexGroup, GroupActivationFindsTheScreen)
{
    auto* screens = Add(new RecordingScreenManager());
    // The switch is expected to carry this object name, which shows that the group found the
    // registered frame instead of using a fixed name.
    frame_->setObjectName(QStringLiteral("complex group screen"));
    System::UntypedObjectsGroup group;
    group.AddObject(MakeMember(1));
    group.Activate();
    ASSERT_EQ(screens->switches.size(), 1u);
    EXPECT_EQ(screens->switches[0].screen, "complex group screen");
    EXPECT_EQ(screens->switches[0].state.Get<Members>("complex_group").size(), 1);
}

namespace {

// A module of the shell's name: what the shell's module enters, seen from
// below the shell.
class ShellNamedModule : public System::Module {
public:
    ShellNamedModule() : System::Module("TarnMobile") {}
    void Init() override { RegisterAddedComponents(); }
};

} // namespace

TEST(ComplexGroupLayering, TheShellsModuleEntersTheScreenWithoutTheScreensKnowingTheShell)
{
    // The screens' folder sits above the shell's in the program but does not
    // build on it: no file includes a header of the shell.
    QDir folder(QStringLiteral(KELO_SCREENS_SOURCE_DIR));
    const QStringList files = folder.entryList({QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files);
    // A wrong folder would give no files, and the loop below would then pass without checking
    // anything.
    ASSERT_FALSE(files.isEmpty());
    // The multiline option lets ^ match at every line start, not only at the start of the file.
    // Spaces around the # and both include forms are covered.
    const QRegularExpression shellInclude(QStringLiteral("^\\s*#\\s*include\\s*[\"<]shell/"),
                                          QRegularExpression::MultilineOption);
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_FALSE(shellInclude.match(QString::fromUtf8(file.readAll())).hasMatch()) << name.toStdString();
    }
    // The shell's module still makes the building-complex screen.
    ShellNamedModule module;
    module.Init();
    EXPECT_EQ(module.Components().size(), 1u);
    auto screen = System::NVComponentBase::Resolve<System::IScreenFrame>("complex_group_frame");
    EXPECT_TRUE(boost::dynamic_pointer_cast<ComplexGroupFrame>(screen));
    // Drops the local reference before the module releases its components, so that it does not
    // keep the frame alive past the flush of deferred deletions.
    screen.reset();
    module.ReleaseComponents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/*
 * Tests object groups, polling components and the translation of keys into command numbers. A test
 * that needs a screen manager registers a FakeScreenManager and keeps its holder in a local. A
 * group's Activate ends in the fake's SwitchToFrame, which records its arguments for the test to
 * read, while key translation depends on the fake's input state and on the focus in its scene.
 * Polling is driven by hand through Counter::Tick, so no test waits for a timer.
 */
#include "System/ActiveObjectGroups.h"
#include "System/ComponentBase.h"
#include "System/KeyCommands.h"
#include "System/Polling.h"
#include "testkit/screen_manager_stub.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace System;

namespace groups_polling_keys_test {
namespace {

class Obj : public ActiveObject<IActiveObject> {
public:
    explicit Obj(ActiveObjectId i) : i_(i) {}
    ActiveObjectType Type() const override { return ClassRegistry::GetClassId("test:group-member"); }
    ActiveObjectId Id() const override { return i_; }
    QString Kind() const override { return "obj"; }

private:
    ActiveObjectId i_;
};

class TestGroup : public ActiveObjectComplexGroup {
public:
    using ActiveObjectComplexGroup::ActiveObjectComplexGroup;
    ActiveObjectType Type() const override { return ClassRegistry::GetClassId("test:group"); }
    QString Kind() const override { return "group"; }
    QString Caption() const override { return "Caption"; }
};

class FakeScreenManager : public testkit::ScreenManagerStub {
public:
    FakeScreenManager() : testkit::ScreenManagerStub("FakeScreenManager") {}
    QGraphicsScene* GetScene() const override { return scene; }
    // Keeps the arguments of the last call and counts the calls. The parameters state and mode
    // hide the members of the same name, hence this->.
    void SwitchToFrame(IScreenFramePtr frame, const PropertyList& state, int mode, const QVariant& context) override
    {
        switched = frame;
        this->state = state;
        this->mode = mode;
        contextValid = context.isValid();
        ++switches;
    }
    QGraphicsScene* scene = nullptr;
    IScreenFramePtr switched;
    PropertyList state;
    int mode = 0;
    // Starts true, so that false after a switch proves that the call passed an invalid context.
    bool contextValid = true;
    int switches = 0;
};

class FakeFrame : public NVComponentBase, public IScreenFrame {
public:
    explicit FakeFrame(const std::string& id) : NVComponentBase("FakeFrame"), id_(id) {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterfaceAndNames<IScreenFrame>(this, {id_});
    }
    void Activate() override {}

private:
    std::string id_;
};

} // namespace

TEST(Groups, IdsMembersAndSort)
{
    TestGroup g1, g2;
    EXPECT_EQ(g2.Id(), g1.Id() + 1);
    TestGroup fixed(5);
    EXPECT_EQ(fixed.Id(), 5);
    TestGroup g3;
    EXPECT_EQ(g3.Id(), g2.Id() + 1); // a hand-given id leaves the counter alone
    EXPECT_EQ(TestGroup(-1).Id(), -1);

    EXPECT_EQ(g1.Count(), 0);
    EXPECT_TRUE(g1.Objects().isEmpty());
    EXPECT_TRUE(g1.Subject().isEmpty());
    g1.Sort([](const IActiveObjectPtr& a, const IActiveObjectPtr& b) { return a->Id() < b->Id(); });
    IActiveObjectPtr a(new Obj(3)), b(new Obj(1)), c(new Obj(2));
    g1.AddObject(a);
    // The same object added twice is held twice, so the sorted ids below end in 3, 3.
    g1.AddObject(a);
    EXPECT_EQ(g1.Count(), 2);
    g1.AddObject(b);
    g1.AddObject(c);
    g1.Sort([](const IActiveObjectPtr& x, const IActiveObjectPtr& y) { return x->Id() < y->Id(); });
    QList<int> ids;
    for (const IActiveObjectPtr& o : g1.Objects())
        ids << o->Id();
    EXPECT_EQ(ids, (QList<int>{1, 2, 3, 3}));
    g1.SetSubject("s");
    // A copy keeps the id instead of drawing a new one, and it shares the objects: its first is
    // the very pointer b.
    TestGroup copy(g1);
    EXPECT_EQ(copy.Id(), g1.Id());
    EXPECT_EQ(copy.Subject(), QStringLiteral("s"));
    EXPECT_EQ(copy.Objects().first(), b);
    EXPECT_EQ(g1.Key(), QStringLiteral("test:group|%1").arg(g1.Id()));
}

TEST(Groups, UntypedGroups)
{
    UntypedObjectsGroup u1;
    // A group of another class created in between must not use up an id of the untyped groups.
    TestGroup between;
    UntypedObjectsGroup u2;
    EXPECT_EQ(u2.Id(), u1.Id() + 1);
    EXPECT_GE(u1.Id(), QMetaType::type("System::UntypedObjectsGroup"));
    EXPECT_EQ(u1.Type(), UntypedObjectsGroup::GetClassIdRef());
    EXPECT_EQ(ClassRegistry::GetClassName(u1.Type()), "UntypedObjectsGroup");
    EXPECT_EQ(u1.Kind(), u1.Caption());
    EXPECT_EQ(u1.Kind(), QStringLiteral("Untyped objects"));
    EXPECT_EQ(u1.Key(), QStringLiteral("UntypedObjectsGroup|%1").arg(u1.Id()));
}

TEST(Groups, ActivateOpensGroupScreen)
{
    TestGroup g;
    IActiveObjectPtr a(new Obj(1));
    g.AddObject(a);
    g.Activate(); // no screen: nothing happens

    FakeScreenManager* manager = new FakeScreenManager;
    ComponentHolderPtr mh = NVComponentBase::Register(manager);
    g.Activate();
    EXPECT_EQ(manager->switches, 0); // still no group screen

    // Activate needs both a screen manager and a frame registered under this id. The first call
    // above lacked both and the second lacked the frame, so neither switched.
    FakeFrame* frame = new FakeFrame(kComplexGroupFrameId);
    ComponentHolderPtr fh = NVComponentBase::Register(frame);
    g.SetSubject("subject");
    g.Activate();
    ASSERT_EQ(manager->switches, 1);
    EXPECT_EQ(manager->switched.get(), static_cast<IScreenFrame*>(frame));
    EXPECT_EQ(manager->mode, 1);
    EXPECT_FALSE(manager->contextValid);
    EXPECT_EQ(manager->state.Get<QList<IActiveObjectPtr>>("complex_group"), QList<IActiveObjectPtr>{a});
    EXPECT_EQ(manager->state.Get<QString>("subject"), QStringLiteral("subject"));
    EXPECT_EQ(manager->state.Get<QString>("caption"), QStringLiteral("Caption"));
    // Drops the manager's pointer to the frame before the holders go out of scope.
    manager->switched.reset();
}

namespace {

// Poll compares the reading with the one of the poll before. As last starts at -1, the first poll
// answers true for a reading such as 5.
class Counter : public PollingComponent {
public:
    Counter() : PollingComponent("Counter") {}
    void Initialize() override { RegisterComponent(); }
    bool Poll() override
    {
        ++polls;
        const bool changed = reading != last;
        last = reading;
        return changed;
    }
    int GetInterval() override { return 10; }
    int polls = 0;
    int reading = 0;
    int last = -1;
    // Runs the slot at once in the calling thread instead of waiting for the timer. The slot is
    // looked up by name at run time, so if OnTimer were renamed this would still compile but no
    // longer reach it.
    void Tick() { QMetaObject::invokeMethod(this, "OnTimer", Qt::DirectConnection); }
};

} // namespace

TEST(Polling, ReadsOnlyWhileSomebodyListens)
{
    Counter c;
    int changes = 0;
    c.reading = 5;
    c.Activate();
    EXPECT_EQ(c.polls, 1);            // the first reading at activation...
    EXPECT_TRUE(c.Timer().isActive());
    // GetInterval counts in seconds, the timer in milliseconds: 10 becomes 10000.
    EXPECT_EQ(c.Timer().interval(), 10000);
    c.Tick();
    EXPECT_EQ(c.polls, 1);            // ...and nobody listens: no reading

    QObject l1, l2;
    QObject::connect(&c, &PollingComponent::SignalChanged, &l1, [&] { ++changes; });
    QMetaObject::Connection second = QObject::connect(&c, &PollingComponent::SignalChanged, &l2, [] {});
    EXPECT_EQ(c.Listeners(), 2);
    c.Tick();                         // equal to the activation reading: never announced
    EXPECT_EQ(c.polls, 2);
    EXPECT_EQ(changes, 0);
    c.reading = 6;
    c.Tick();
    EXPECT_EQ(changes, 1);
    c.Tick();
    EXPECT_EQ(changes, 1);

    QObject::disconnect(second);
    EXPECT_EQ(c.Listeners(), 1);
    c.Tick();
    // The reading at activation and four ticks with a listener make 5; the tick before anybody
    // connected added none.
    EXPECT_EQ(c.polls, 5);
    {
        // A listener that goes away without disconnecting stops the polling too.
        QObject gone;
        QObject::connect(&c, &PollingComponent::SignalChanged, &gone, [] {});
    }
    // The lambda cannot be named again, so the null slot drops every connection from this signal
    // to l1.
    QObject::disconnect(&c, &PollingComponent::SignalChanged, &l1, nullptr);
    EXPECT_EQ(c.Listeners(), 0);
    c.Tick();
    EXPECT_EQ(c.polls, 5);
}

namespace {

int Key(int key, const QString& text = QString(), bool autoRepeat = false)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
    return TranslateKeyEvent(&e);
}

} // namespace

TEST(KeyCommands, TableAndStates)
{
    FakeScreenManager* manager = new FakeScreenManager;
    ComponentHolderPtr holder = NVComponentBase::Register(manager);
    QGraphicsScene scene;
    manager->scene = &scene;

    // A key code of 0 leaves the text alone to decide. Cyrillic letters act as the Latin letter on
    // the same key of a Russian keyboard: U+043C gives 10 like V, U+0442 gives 11 like N. Longer
    // text matches nothing: "vn" gives 0, though v alone gives 10 and n alone 11.
    struct Case { int key; const char16_t* text; int command; } cases[] = {
        {Qt::Key_Left, u"", 1}, {Qt::Key_Right, u"", 2}, {Qt::Key_Up, u"", 3}, {Qt::Key_Down, u"", 4},
        {Qt::Key_Escape, u"", 7}, {Qt::Key_Close, u"", 7}, {Qt::Key_F1, u"", 7}, {Qt::Key_Context1, u"", 7},
        {Qt::Key_F2, u"", 8}, {Qt::Key_Context2, u"", 8}, {Qt::Key_TopMenu, u"", 9}, {Qt::Key_Menu, u"", 9},
        {Qt::Key_7, u"7", 10}, {Qt::Key_V, u"v", 10}, {Qt::Key_V, u"V", 10}, {0, u"\u043c", 10},
        {Qt::Key_9, u"9", 11}, {Qt::Key_N, u"n", 11}, {0, u"\u0442", 11},
        {Qt::Key_F3, u"", 12}, {Qt::Key_3, u"3", 12}, {0, u"\u043d", 12},
        {Qt::Key_F4, u"", 13}, {Qt::Key_Search, u"", 13}, {Qt::Key_1, u"1", 13}, {Qt::Key_R, u"r", 13},
        {0, u"\u041a", 13}, // capital Cyrillic ka
        {Qt::Key_Return, u"\r", 14}, {Qt::Key_Enter, u"", 14}, {Qt::Key_Select, u"", 14}, {Qt::Key_Space, u" ", 14},
        {Qt::Key_2, u"2", 0}, {Qt::Key_A, u"a", 0}, {0, u"vn", 0}, {Qt::Key_Shift, u"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Key(c.key, QString::fromUtf16(c.text)), c.command) << std::hex << c.key;

    // In this input state the menu keys give 7 instead of the 9 in the table, while Escape stays
    // at 7.
    manager->inputState = 2;
    EXPECT_EQ(Key(Qt::Key_Menu), 7);
    EXPECT_EQ(Key(Qt::Key_TopMenu), 7);
    EXPECT_EQ(Key(Qt::Key_Escape), 7);
    manager->inputState = 0;

    // Auto-repeat: arrows keep going, the others act once.
    EXPECT_EQ(Key(Qt::Key_Right, QString(), true), 2);
    EXPECT_EQ(Key(Qt::Key_Select, QString(), true), 0);
    EXPECT_EQ(Key(Qt::Key_Escape, QString(), true), 0);
    EXPECT_EQ(Key(Qt::Key_7, "7", true), 0);

    // A focused line edit keeps digits and letters; space, enter, arrows and
    // soft keys keep their commands.
    QGraphicsProxyWidget* proxy = scene.addWidget(new QLineEdit);
    scene.setFocusItem(proxy);
    // Without the focus on the proxy the checks below would only repeat the plain table, where
    // these three characters give 13, 10 and 12.
    ASSERT_EQ(scene.focusItem(), proxy);
    EXPECT_EQ(Key(Qt::Key_1, "1"), 0);
    EXPECT_EQ(Key(Qt::Key_V, "v"), 0);
    EXPECT_EQ(Key(0, QString(QChar(0x043D))), 0);
    EXPECT_EQ(Key(Qt::Key_Space, " "), 14);
    EXPECT_EQ(Key(Qt::Key_Return, "\r"), 14);
    EXPECT_EQ(Key(Qt::Key_Left), 1);
    EXPECT_EQ(Key(Qt::Key_F2), 8);
    // Another proxied widget does not count.
    QGraphicsProxyWidget* button = scene.addWidget(new QPushButton);
    scene.setFocusItem(button);
    EXPECT_EQ(Key(Qt::Key_1, "1"), 13);
    // The scene is declared after the holder and so destroyed before it. Clearing the pointer
    // keeps the manager from holding a scene that is gone.
    manager->scene = nullptr;
}

TEST(KeyCommands, WithoutScreenManager)
{
    // With no manager to ask for an input state or a focused item, the commands are those of the
    // plain table.
    EXPECT_EQ(Key(Qt::Key_Menu), 9);
    EXPECT_EQ(Key(Qt::Key_1, "1"), 13);
    EXPECT_EQ(TranslateKey(nullptr), 0);
}

}  // namespace groups_polling_keys_test

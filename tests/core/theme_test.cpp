// Theme trees, theme entries and styling of graphics widgets.
#include "core/SettingsFormat.h"
#include "core/Theme.h"

#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QTextCodec>

#include <gtest/gtest.h>

// Q_OBJECT gives the class a meta-object of its own, so className() returns this name; without it
// the widget would report the name of its base. At global scope that name has no namespace prefix.
class GraphicsButtonPrimitive : public QGraphicsWidget
{
    Q_OBJECT
public:
    using QGraphicsWidget::QGraphicsWidget;
};

class GraphicsListWidget : public QGraphicsWidget
{
    Q_OBJECT
public:
    using QGraphicsWidget::QGraphicsWidget;
};

// Has its own class name while inheriting from the button, which separates styling by exact class
// from styling by inheritance.
class SpecialButton : public GraphicsButtonPrimitive
{
    Q_OBJECT
public:
    using GraphicsButtonPrimitive::GraphicsButtonPrimitive;
};

namespace {

// Parses the file anew on each call, so callers get independent trees. KELO_TEST_DATA_DIR has to
// expand to a string literal, as it is joined with the file name at compile time.
Core::ThemePtr LoadTestTheme()
{
    return Core::ThemePtr(new Core::Theme(QStringLiteral(KELO_TEST_DATA_DIR "/Theme.conf"), SettingsFormat::Register(),
                                          QTextCodec::codecForName("UTF-8")));
}

// The current theme is shared static state. The destructor clears it even when an assertion leaves
// the test early; it sets null and does not bring back an earlier theme.
struct CurrentThemeGuard
{
    explicit CurrentThemeGuard(const Core::ThemePtr& theme) { Core::Theme::SetCurrent(theme); }
    ~CurrentThemeGuard() { Core::Theme::SetCurrent(Core::ThemePtr()); }
};

} // namespace

TEST(Theme, BuildsTheTree)
{
    QSettings::SettingsMap keys;
    keys["top"] = 1;                  // no group: skipped
    keys["css/A>spacing"] = 2;        // nothing between ">" and the name: skipped
    keys[">x/y"] = 2;                 // empty left side: skipped
    keys["css/A/b"] = 3;
    keys["css/A/inv"] = QVariant();   // "@Invalid()": not stored
    // The path before ">" leads through css and L to n; B becomes a selector child of n, c a plain
    // child of B, and the last part, d, names the value.
    keys["css/L/n>B/c/d"] = 4;
    // Empty parts between slashes are dropped, so this is value k in group g.
    keys["//g//k"] = 5;
    const Core::Theme theme(keys);
    const Core::Theme::KeyNode* root = theme.Root().get();
    EXPECT_TRUE(root->values.isEmpty());
    ASSERT_TRUE(theme.Css());
    const Core::Theme::KeyNode* a = theme.Find("css/A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->values.keys(), QStringList{ "b" });
    EXPECT_TRUE(a->selectorChildren.isEmpty());
    const Core::Theme::KeyNode* n = theme.Find("css/L/n");
    ASSERT_TRUE(n);
    ASSERT_TRUE(n->selectorChildren.contains("B"));
    // After the selector part the path goes on in the plain children.
    EXPECT_TRUE(n->selectorChildren["B"]->values.isEmpty());
    ASSERT_TRUE(n->selectorChildren["B"]->children.contains("c"));
    EXPECT_EQ(n->selectorChildren["B"]->children["c"]->values["d"].toInt(), 4);
    EXPECT_EQ(theme.Find("g")->values["k"].toInt(), 5);
    EXPECT_EQ(theme.Root()->children.keys(), (QStringList{ "css", "g" }));

    // A file that cannot be found still yields a theme with a usable root node; just the css
    // branch is null.
    const Core::Theme missing(QStringLiteral("/nonexistent/Theme.conf"), SettingsFormat::Register(), nullptr);
    EXPECT_FALSE(missing.Css());
    EXPECT_TRUE(missing.Root()->children.isEmpty());
}

TEST(Theme, SelectorsStyleGraphicsWidgets)
{
    // Declared before the scene and so destroyed after it: the widgets go away while the theme
    // pointer is still set up.
    CurrentThemeGuard guard(LoadTestTheme());
    QGraphicsScene scene;

    GraphicsListWidget* list = new GraphicsListWidget;
    scene.addItem(list);
    GraphicsListWidget* results = new GraphicsListWidget;
    results->setObjectName("results");
    scene.addItem(results);

    GraphicsButtonPrimitive* plain = new GraphicsButtonPrimitive;
    scene.addItem(plain);
    GraphicsButtonPrimitive* ok = new GraphicsButtonPrimitive;
    ok->setObjectName("okButton");
    scene.addItem(ok);
    // A child joins the scene of its parent item, so it needs no addItem call. The parent is what
    // sets these two buttons apart from plain.
    GraphicsButtonPrimitive* inList = new GraphicsButtonPrimitive(list);
    GraphicsButtonPrimitive* inResults = new GraphicsButtonPrimitive(results);
    SpecialButton* special = new SpecialButton;
    scene.addItem(special);
    QGraphicsWidget* base = new QGraphicsWidget;
    base->setObjectName("styled");
    scene.addItem(base);

    for (QGraphicsWidget* w : std::initializer_list<QGraphicsWidget*>{ plain, ok, inList, inResults, special, base })
        Core::Theme::GetValue(w, false);

    // Same class, four contexts: 4 by class alone, 8 through the object name, 6 inside a list, 7
    // inside the list named results. QGraphicsWidget declares no spacing, so it is read back as a
    // dynamic property.
    EXPECT_EQ(plain->property("spacing").toInt(), 4);
    EXPECT_EQ(plain->property("margins").value<QMargins>(), QMargins(2, 3, 2, 3));
    EXPECT_EQ(ok->property("spacing").toInt(), 8);
    EXPECT_EQ(inList->property("spacing").toInt(), 6);
    EXPECT_EQ(inResults->property("spacing").toInt(), 7);
    EXPECT_FALSE(special->property("spacing").isValid()); // nothing from the base class
    EXPECT_DOUBLE_EQ(base->opacity(), 0.25);               // a declared property, the named value wins

    // Named-only: only the values of the object name's group.
    GraphicsButtonPrimitive* okAgain = new GraphicsButtonPrimitive;
    okAgain->setObjectName("okButton");
    scene.addItem(okAgain);
    // The margins reached plain without an object name, so they stay unset here, while the name's
    // spacing of 8 arrives.
    Core::Theme::GetValue(okAgain, true);
    EXPECT_EQ(okAgain->property("spacing").toInt(), 8);
    EXPECT_FALSE(okAgain->property("margins").isValid());
    GraphicsButtonPrimitive* unnamed = new GraphicsButtonPrimitive;
    scene.addItem(unnamed);
    Core::Theme::GetValue(unnamed, true);
    EXPECT_FALSE(unnamed->property("spacing").isValid());

    // Without a current theme nothing happens.
    Core::Theme::SetCurrent(Core::ThemePtr());
    GraphicsButtonPrimitive* none = new GraphicsButtonPrimitive;
    scene.addItem(none);
    Core::Theme::GetValue(none, false);
    EXPECT_FALSE(none->property("spacing").isValid());
}

TEST(Theme, ThemeEntries)
{
    Core::ThemeIniEntry fonts(LoadTestTheme(), "fonts");
    bool exists = true;
    EXPECT_EQ(fonts.StringValue("title/family", "x", &exists), "Sans Serif");
    EXPECT_TRUE(exists);
    EXPECT_EQ(fonts.IntValue("title/sizePx", 0), 14);
    EXPECT_EQ(fonts.IntValue("title/missing", 9, &exists), 9);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(fonts.Contains("title"));
    EXPECT_EQ(fonts.Value("title", 5).toInt(), 5); // a group is no value
    // An empty key stands for the current group itself, which exists here; the entry on a missing
    // path below answers false.
    EXPECT_TRUE(fonts.Contains(""));
    // The write is refused with false, and the later read still gives 14.
    EXPECT_FALSE(fonts.SetInt("title/sizePx", 1));
    EXPECT_EQ(fonts.ChildGroups(), QStringList{ "title" });

    fonts.BeginGroup("title");
    EXPECT_EQ(fonts.ChildKeys(), (QStringList{ "color", "family", "sizePx" }));
    EXPECT_EQ(fonts.Value("color").value<QColor>(), QColor(0x20, 0x30, 0x40));
    fonts.EndGroup();
    EXPECT_EQ(fonts.IntValue("title/sizePx", 0), 14);
    fonts.EndGroup(); // the opened group: the root is current now
    // Reads now start at the root, so the path needs its "fonts/" prefix: the group given to the
    // constructor is closed like one from BeginGroup.
    EXPECT_EQ(fonts.IntValue("fonts/title/sizePx", 0), 14);

    Core::ThemeIniEntry missing(LoadTestTheme(), "nothing/here");
    EXPECT_EQ(missing.IntValue("a", 3, &exists), 3);
    EXPECT_FALSE(exists);
    EXPECT_FALSE(missing.Contains(""));
    EXPECT_TRUE(missing.ChildKeys().isEmpty());
}

TEST(Theme, SizeClass)
{
    // The smaller side decides: up to 300 gives size300, up to 400 size400, above that size500. So
    // 800x480 is judged by 480, and a default QSize, -1 by -1, falls in the smallest class.
    EXPECT_EQ(Core::SizeClassFor(QSize(240, 320)), "size300");
    EXPECT_EQ(Core::SizeClassFor(QSize(320, 320)), "size400");
    EXPECT_EQ(Core::SizeClassFor(QSize(480, 640)), "size500");
    EXPECT_EQ(Core::SizeClassFor(QSize(800, 480)), "size500");
    EXPECT_EQ(Core::SizeClassFor(QSize()), "size300");
    // The limits belong to the smaller class.
    EXPECT_EQ(Core::SizeClassFor(QSize(300, 500)), "size300");
    EXPECT_EQ(Core::SizeClassFor(QSize(301, 500)), "size400");
    EXPECT_EQ(Core::SizeClassFor(QSize(640, 400)), "size400");
    EXPECT_EQ(Core::SizeClassFor(QSize(640, 401)), "size500");
    Core::DetermineSizeClass("size400");
    EXPECT_EQ(Core::SizeClassName, "size400");
    Core::DetermineSizeClass(QString());
    EXPECT_FALSE(Core::SizeClassName.isEmpty());
}

#include "theme_test.moc"

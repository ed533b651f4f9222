// Modal dialogs: the panel-button protocol and its order, frame refresh
// requests, content ownership, the glass box's layout and animation, the
// message dialog's lines; and the favourite icons of the object kinds.
#include "GuiTestSupport.h"

#include "gui/Basic/ImageManager.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "gui/Primitives/FavIcons.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "testkit/screen_manager_stub.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QPointer>

#include <functional>
#include <memory>

using namespace GuiTest;

namespace {

// Drives the modal dialogs and the object icons directly and compares what they emit, own and lay
// out with fixed expectations. Two small recorders do the watching: one is registered as the
// screen manager and collects refresh requests, the other writes the button hook into the same
// list as lambdas tied to the dialog's signals, so one comparison covers the order of all of them.
// Ownership is checked by letting dialogs go out of scope while a guarded pointer still refers to
// their content. The icon test needs its theme and image manager in place before the first icon is
// built.
class FrameWatcher : public testkit::ScreenManagerStub {
public:
    FrameWatcher() : testkit::ScreenManagerStub("screen_manager", 3) {}
    void UpdateModalDialog(System::IModalDialog* dialog, int flags) override { updates.append(qMakePair(dialog, flags)); }
    // Requests in call order. The dialog pointers are only compared by address, not followed.
    QList<QPair<System::IModalDialog*, int>> updates;
};

class RecordingDialog : public ModalDialogBase {
public:
    using ModalDialogBase::ModalDialogBase;
    // Owned by the test, and it must be set before the first button click, because OnButton
    // dereferences it without a check.
    QStringList* log = nullptr;

protected:
    // The enum value goes into the text as a number, so the left button logs "OnButton(0)" and the
    // right one "OnButton(1)".
    void OnButton(PanelButton button) override { *log << QStringLiteral("OnButton(%1)").arg(button); }
};

// Each close flag acts on its own button only. Where the flag is set, the close request comes
// before the button's signal, and the virtual hook runs last.
TEST(ModalDialogs, PanelButtonsCloseFirstThenSignalThenHook)
{
    struct Case {
        bool closeOnLeft, closeOnRight;
        System::IModalDialog::PanelButton button;
        QStringList expected;
    };
    // The last row is the cross check: closeOnLeft is true but the right button is pressed, so no
    // "close" entry may appear.
    const Case cases[] = {
        {false, false, System::IModalDialog::LeftButton, {"LeftBtn", "OnButton(0)"}},
        {true, false, System::IModalDialog::LeftButton, {"close", "LeftBtn", "OnButton(0)"}},
        {false, true, System::IModalDialog::RightButton, {"close", "RightBtn", "OnButton(1)"}},
        {true, false, System::IModalDialog::RightButton, {"RightBtn", "OnButton(1)"}},
    };
    for (const Case& c : cases) {
        QStringList log;
        // A new dialog for each case keeps connections from piling up. The log is declared before
        // it and so outlives it, which the lambdas holding the log by reference rely on.
        RecordingDialog dialog(QStringLiteral("Title"), QStringLiteral("L"), QStringLiteral("R"), c.closeOnLeft,
                               c.closeOnRight);
        dialog.log = &log;
        QObject::connect(&dialog, &ModalDialogBase::SignalWantClose, [&](System::IModalDialog* d) {
            EXPECT_EQ(d, &dialog);
            log << "close";
        });
        QObject::connect(&dialog, &ModalDialogBase::LeftBtn, [&] { log << "LeftBtn"; });
        QObject::connect(&dialog, &ModalDialogBase::RightBtn, [&] { log << "RightBtn"; });
        // Functor connections without a context object run directly inside the emit, so the log is
        // complete when this call returns.
        dialog.EmitButtonClicked(c.button);
        EXPECT_EQ(log, c.expected);
    }
    // This dialog has no log, so no button may be clicked on it; it serves only to read back
    // constructor values and defaults.
    RecordingDialog dialog(QStringLiteral("Title"), QStringLiteral("L"), QStringLiteral("R"), false, false);
    EXPECT_EQ(dialog.Caption(), QStringLiteral("Title"));
    EXPECT_EQ(dialog.ButtonText(System::IModalDialog::LeftButton), QStringLiteral("L"));
    EXPECT_EQ(dialog.ButtonText(System::IModalDialog::RightButton), QStringLiteral("R"));
    EXPECT_TRUE(dialog.IsButtonEnabled(System::IModalDialog::RightButton));
    EXPECT_EQ(dialog.ContentWidget(), nullptr);
    EXPECT_TRUE(dialog.BackgroundName().isEmpty());
    EXPECT_EQ(ModalDialogBase::CancelText(), QStringLiteral("Cancel"));
    EXPECT_EQ(ModalDialogBase::ApplyText(), QStringLiteral("Apply"));
    EXPECT_EQ(ModalDialogBase::BackText(), QStringLiteral("Back"));
    EXPECT_EQ(ModalDialogBase::OkText(), QStringLiteral("OK"));
}

TEST(ModalDialogs, ButtonTextsAskTheFrameToRefresh)
{
    FrameWatcher* watcher = new FrameWatcher;
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(watcher);
    System::NVComponentBase::Resolve<System::IScreenManager>();
    MessageDlg dialog(QString(), QStringLiteral("a"), QString(), QStringLiteral("L"), QString(), true, true);
    dialog.SetLeftText(QStringLiteral("Back"));
    dialog.SetRightText(QStringLiteral("Go"));
    // Exactly two requests, one for each setter: building the dialog with the left text "L" must
    // not ask for a refresh. It is an ASSERT because at(0) below needs an entry.
    ASSERT_EQ(watcher->updates.size(), 2);
    // The cast makes the pair's type equal to the recorded one; without it the pair would hold a
    // MessageDlg pointer.
    EXPECT_EQ(watcher->updates.at(0), qMakePair(static_cast<System::IModalDialog*>(&dialog), 0xFFFF));
    EXPECT_EQ(dialog.ButtonText(System::IModalDialog::RightButton), QStringLiteral("Go"));
}

// The content must die with its dialog in two situations: after a frame has shown it and let it
// go, and while a frame still holds it.
TEST(ModalDialogs, ContentBelongsToTheDialogWhereverItIsShown)
{
    QGraphicsScene scene;
    QGraphicsWidget* frame = new QGraphicsWidget;
    scene.addItem(frame);
    // Lives outside both blocks and turns null when the widget is destroyed, so it can be tested
    // after the dialog is gone.
    QPointer<QGraphicsWidget> content;
    {
        auto dialog = std::make_unique<GlassDlg>(GlassDlg::LoadingCaption(), QStringLiteral("Wait"), QString(),
                                                 QString(), QString(), false, false);
        content = dialog->ContentWidget();
        ASSERT_FALSE(content.isNull());
        EXPECT_EQ(content->parent(), dialog.get());
        // Shown in a frame (which becomes its parent), then the frame goes
        // first and lets it go.
        content->setParentItem(frame);
        // Without a parent item the content is still a top-level item of the scene, so removeItem
        // has to follow before it is free of both frame and scene.
        content->setParentItem(nullptr);
        scene.removeItem(content);
        dialog->SetBackgroundName(QStringLiteral("glass"));
        EXPECT_EQ(dialog->BackgroundName(), QStringLiteral("glass"));
    }
    EXPECT_TRUE(content.isNull());
    // Deleted while a frame still shows it: it leaves the frame.
    {
        MessageDlg dialog(QString(), QStringLiteral("a"), QStringLiteral("b"), QString(), QString(), true, true);
        content = dialog.ContentWidget();
        content->setParentItem(frame);
    }
    EXPECT_TRUE(content.isNull());
    // The frame must not keep a pointer to the deleted content, since the scene later destroys the
    // frame together with its children.
    EXPECT_TRUE(frame->childItems().isEmpty());
}

// The dialog templates create the content widget themselves; the TP form also takes arguments for
// the content's constructor ahead of the usual dialog arguments.
TEST(ModalDialogs, TemplatesMakeTheirContent)
{
    ModalDialogT<GraphicsListWidget> choices(QStringLiteral("Choose"), QString(), QString(), true, true);
    ASSERT_NE(choices.Widget(), nullptr);
    EXPECT_EQ(choices.Widget()->Orientation(), Qt::Vertical);
    ModalDialogT<QGraphicsTarnWidget> plain(QStringLiteral("T"), QString(), QString(), true, true);
    ASSERT_NE(plain.Widget(), nullptr);
    // Widget() and ContentWidget() lead to the same object, the first with its concrete type. That
    // is why the background name set on the dialog can be read from the widget below.
    EXPECT_EQ(plain.ContentWidget(), plain.Widget());
    plain.SetBackgroundName(QStringLiteral("box"));
    EXPECT_EQ(plain.Widget()->BackgroundName(), QStringLiteral("box"));
    // The leading nullptr is the content's QGraphicsItem parent. Even with no parent item the
    // content ends up with the dialog as its QObject parent.
    ModalDialogTP<GraphicsTextPrimitive, QGraphicsItem*> owned(nullptr, QStringLiteral("T"), QString(), QString(), true,
                                                               true);
    ASSERT_NE(owned.Widget(), nullptr);
    EXPECT_EQ(owned.Widget()->parent(), &owned);
}

TEST(ModalDialogs, GlassBoxLayoutAndAnimation)
{
    GlassDlg dialog(GlassDlg::ErrorCaption(), QStringLiteral("Something went wrong"), QString(), QString(),
                    QStringLiteral("OK"), false, true);
    GlassDlgWidget* widget = dialog.Widget();
    ASSERT_NE(widget, nullptr);
    GraphicsTextPrimitive* text = widget->TextPrimitive();
    EXPECT_EQ(text->TextFlags(), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignHCenter);
    EXPECT_EQ(widget->Animation(), nullptr);
    // Four different margins make a swapped side show up in the geometry. They are set before the
    // resize, so the layout below has to include them.
    text->SetMargins(QMargins(4, 2, 6, 3));
    widget->resize(240, 200);
    const qreal textHeight = text->SizeForWidth(QGraphicsTarnWidget::MaxLength).height();
    ASSERT_GT(textHeight, 0);
    // With a 240 by 200 box the text starts at x = 4 and is 240 - 4 - 6 = 230 wide. Its top is
    // half a text height above the middle line at 100, and its bottom is always 200 - 3 = 197.
    EXPECT_EQ(text->geometry(), QRectF(4, 100 - textHeight * 0.5, 230, 100 + textHeight * 0.5 - 3));

    // An animation sits in the middle, the text under it.
    dialog.OnChangeAnimation(QStringLiteral("Loading"));
    QPointer<GraphicsAnimationPrimitive> animation = widget->Animation();
    ASSERT_FALSE(animation.isNull());
    EXPECT_EQ(animation->objectName(), QStringLiteral("Loading"));
    const QSizeF a = animation->effectiveSizeHint(Qt::PreferredSize);
    // The point (120, 100) is the middle of the 240 by 200 box, so the animation is centred at its
    // preferred size.
    EXPECT_EQ(animation->geometry(), QRectF(120 - a.width() / 2, 100 - a.height() / 2, a.width(), a.height()));
    // The text starts 2 below the animation's lower edge: an animation 40 high would end at 120
    // and put the text at 122.
    EXPECT_EQ(text->geometry().top(), 100 + a.height() / 2 + 2);
    // The same name changes nothing; an empty one removes it.
    dialog.SetAnimation(QStringLiteral("Loading"));
    // The same pointer shows that the running animation was kept and not replaced by an equal one.
    EXPECT_EQ(widget->Animation(), animation.data());
    dialog.SetAnimation(QString());
    EXPECT_EQ(widget->Animation(), nullptr);
    // No event loop runs here, so deferred deletions are delivered by hand; an object released
    // with deleteLater would otherwise still be alive at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(animation.isNull());
    // With the animation gone the text returns to the middle without another resize.
    EXPECT_EQ(text->geometry().top(), 100 - textHeight * 0.5);

    dialog.OnTextChange(QStringLiteral("Done"));
    EXPECT_EQ(text->Text(), QStringLiteral("Done"));
    // A glass box made with an animation has it from the start.
    GlassDlg loading(GlassDlg::LoadingCaption(), QStringLiteral("Wait"), QStringLiteral("Loading"), QString(),
                     QString(), false, false);
    ASSERT_NE(loading.Widget()->Animation(), nullptr);
}

// The second line is kept even when its text is empty, so a later text goes into the existing
// primitive and the row count stays at two.
TEST(ModalDialogs, MessageDialogKeepsBothLinesAndChangesThemInPlace)
{
    MessageDlg dialog(QStringLiteral("Update"), QStringLiteral("Downloading"), QString(), ModalDialogBase::CancelText(),
                      QString(), true, true);
    MessageDlgWidget* widget = dialog.Widget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->FirstLine()->objectName(), QStringLiteral("text1"));
    EXPECT_EQ(widget->SecondLine()->objectName(), QStringLiteral("text2"));
    // Visibility is asked relative to the widget, so it does not matter whether the widget itself
    // is on screen.
    EXPECT_TRUE(widget->SecondLine()->isVisibleTo(widget));
    EXPECT_EQ(widget->Count(), 2);
    GraphicsTextPrimitive* second = widget->SecondLine();
    dialog.OnText2Change(QStringLiteral("42%"));
    dialog.OnText1Change(QStringLiteral("Installing"));
    EXPECT_EQ(widget->SecondLine(), second);
    EXPECT_EQ(second->Text(), QStringLiteral("42%"));
    EXPECT_EQ(widget->FirstLine()->Text(), QStringLiteral("Installing"));
}

TEST(FavIcons, EachKindTakesThePictureOfItsClass)
{
    QTemporaryDir dir;
    // Unequal sides, so that swapped width and height would be noticed in ImageSize.
    QImage image(12, 10, QImage::Format_ARGB32);
    image.fill(Qt::green);
    image.save(dir.path() + "/kind.png");
    const QString picture = dir.path() + "/kind.png";
    // Factories delay the construction: the table is written first, but the icons are made only
    // once the theme and the image manager exist.
    typedef std::function<GraphicsFavIconBase*()> Make;
    const System::IActiveObjectPtr none;
    // The name is used twice, as the expected class name and as part of the theme key, so it must
    // include the namespace exactly as the meta object reports it.
    const std::vector<std::pair<const char*, Make>> kinds = {
        {"Directory::OrganizationFavIcon", [] { return new Directory::OrganizationFavIcon; }},
        {"Directory::RubricFavIcon", [] { return new Directory::RubricFavIcon; }},
        {"Directory::StationFavIcon", [] { return new Directory::StationFavIcon; }},
        {"Cartography::BuildingFavIcon", [&] { return new Cartography::BuildingFavIcon(nullptr, none); }},
        {"Cartography::MapPointFavIcon", [] { return new Cartography::MapPointFavIcon; }},
        {"Cartography::StoppingPlatformFavIcon", [] { return new Cartography::StoppingPlatformFavIcon; }},
        {"Cartography::RailroadStationFavIcon", [] { return new Cartography::RailroadStationFavIcon; }},
        {"Cartography::CityFavIcon", [] { return new Cartography::CityFavIcon; }},
        {"Cartography::TerritoryFavIcon", [] { return new Cartography::TerritoryFavIcon; }},
        {"Cartography::RoadFavIcon", [] { return new Cartography::RoadFavIcon; }},
        {"Cartography::StreetFavIcon", [] { return new Cartography::StreetFavIcon; }},
    };
    QSettings::SettingsMap keys;
    // Every kind but the last has a picture in the theme.
    for (size_t i = 0; i + 1 < kinds.size(); ++i)
        keys.insert(QStringLiteral("css/%1/imageName").arg(QLatin1String(kinds[i].first)), picture);
    ScopedTheme theme(keys);
    System::ComponentHolderPtr images = System::NVComponentBase::Register(new System::ImageManager(QString()));
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].first);
        std::unique_ptr<GraphicsFavIconBase> icon(kinds[i].second());
        // A class that lacks its own Q_OBJECT would report its base class here, and a theme lookup
        // by class name would then miss its key.
        EXPECT_STREQ(icon->metaObject()->className(), kinds[i].first);
        const bool themed = i + 1 < kinds.size();
        EXPECT_EQ(icon->ImageName(), themed ? picture : QString());
        EXPECT_EQ(icon->ImageSize(), themed ? QSizeF(12, 10) : QSizeF(0, 0));
        icon->SetActiveObject(System::IActiveObjectPtr());
        EXPECT_FALSE(icon->GetActiveObject());
    }
    // By now every icon has been destroyed at the end of its loop pass. The picture cache is
    // cleared through a static call, so that pictures from this test's temporary folder do not
    // stay in it.
    images.reset();
    System::DrawnPictureCache::Clear();
}

} // namespace

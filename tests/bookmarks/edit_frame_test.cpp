// The name-edit screen over the bookmark manager and the real settings store.
#include "BookmarksTestSupport.h"

#include "bookmarks/ActiveObjectEditFrame.h"
#include "bookmarks/BookmarkPanels.h"

#include <QGraphicsScene>

using namespace BookmarksTest;

namespace edit_frame_test {

// The row panel of a place: its name and address.
class PlacePanel : public DoubleLineTextPanelPrimitive, public IGraphicsListPanel {
public:
    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    // A null object is allowed: both lines are then set to empty strings, so no text of the
    // earlier place stays behind.
    void SetActiveObject(const System::IActiveObjectPtr& object) override
    {
        object_ = object;
        SetTexts(object ? object->Caption() : QString(), object ? object->Description() : QString());
    }
    QGraphicsWidget* GetWidget() override { return this; }

private:
    System::IActiveObjectPtr object_;
};

class PlacePanelFactory : public GraphicsActiveObjectFactoryBase {
public:
    PlacePanelFactory() : GraphicsActiveObjectFactoryBase("PlacePanelFactory") {}

protected:
    // The pair ties the list panel family to the places' class id, so a request for a list panel
    // of a place is answered by this factory.
    void GetServedKinds(ServedKinds& kinds) override { kinds.push_back({PanelFamily::ListPanel(), Place::ClassId()}); }
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId&, const System::IActiveObjectPtr& object) override
    {
        auto* panel = new PlacePanel();
        // The panel is bound before it is handed out, so its caller gets it with both lines
        // already filled.
        panel->SetActiveObject(object);
        return panel;
    }
};

class EditFrameTest : public BookmarksFixture {
protected:
    void SetUp() override
    {
        BookmarksFixture::SetUp();
        manager_ = AddManager();
        Add(new Mine::GraphicsActiveObjectFactoryBookmark);
        Add(new PlacePanelFactory);
        frame_ = Add(new ActiveObjectEditFrame);
    }
    void TearDown() override
    {
        // Clearing the scene deletes the items still in it, the screen's widget among them, while
        // the fixture's components still exist.
        scene_.clear();
        // No event loop runs here and processEvents() leaves deleteLater() requests alone, so the
        // pending ones are carried out by hand before the fixture goes down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BookmarksFixture::TearDown();
    }
    // Bookmarks the place and opens the screen as the switch asks.
    void OpenFor(int place)
    {
        // A test may call this more than once. Without the clearing, the second call would count
        // the first call's switch too and fail the size check below.
        screens_->switches.clear();
        manager_->AddAndEditBookmark(MakePlace(place));
        ASSERT_EQ(screens_->switches.size(), 1u);
        ASSERT_EQ(screens_->switches[0].frame.get(), static_cast<System::IScreenFrame*>(frame_));
        // The fixture's screen manager only records the switch, so the test plays it itself with
        // the recorded parameters.
        Open(screens_->switches[0].parameters);
    }
    void Open(const System::PropertyList& p)
    {
        QGraphicsWidget* widget = frame_->GetWidget();
        // The screen keeps one widget over all visits, so it is added to the scene on the first
        // one only.
        if (!widget->scene())
            scene_.addItem(widget);
        widget->setGeometry(0, 0, 240, 320);
        // The parameters go in before the states 0 and 1 that bring the screen up. Leave() ends
        // the visit with 2 and 3.
        frame_->RestoreState(p);
        frame_->SetState(0, System::SwitchFrameContextPtr());
        frame_->SetState(1, System::SwitchFrameContextPtr());
    }
    void Leave()
    {
        frame_->SetState(2, System::SwitchFrameContextPtr());
        frame_->SetState(3, System::SwitchFrameContextPtr());
    }
    // Presses the screen's "SAVE" button.
    void PressSave()
    {
        // The button is looked up by the screen's context panel name, not through the screen, so
        // this also checks that exactly one entry is registered under that name.
        auto buttons = System::NVComponentBase::ResolveList<System::ISimpleButton>(frame_->GetContextPanelName());
        ASSERT_EQ(buttons.size(), 1u);
        EXPECT_EQ(buttons.front()->ShortCaption(), QStringLiteral("SAVE"));
        buttons.front()->Click();
    }
    QStringList Names()
    {
        QStringList names;
        for (const auto& b : manager_->GetBookmarks())
            names << b->Caption();
        return names;
    }

    Mine::BookmarkManager* manager_ = nullptr;
    ActiveObjectEditFrame* frame_ = nullptr;
    QGraphicsScene scene_{0, 0, 240, 320};
};

} // namespace edit_frame_test

using namespace edit_frame_test;

TEST_F(EditFrameTest, SaveStoresTheTypedNameAndGoesBack)
{
    OpenFor(4);
    EXPECT_EQ(frame_->GetCaption(), QStringLiteral("Bookmarks"));
    ASSERT_TRUE(frame_->EditWidget()->LineEdit());
    EXPECT_EQ(frame_->EditWidget()->LineEdit()->Text(), QStringLiteral("Place 4"));
    // Below the line: the target's button.
    ASSERT_EQ(frame_->EditWidget()->Count(), 2);
    auto* target = dynamic_cast<Mine::MineEditFrameButton*>(frame_->EditWidget()->ItemAt(1));
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->GetActiveObject());
    EXPECT_EQ(target->GetActiveObject()->Key(), QStringLiteral("bm_place|4"));

    // The name holds two awkward parts: "%1" is a place marker for QString::arg, and "|" separates
    // the fields of a stable string.
    frame_->EditWidget()->LineEdit()->SetText(QStringLiteral("Dentist %1 | late"));
    PressSave();
    EXPECT_EQ(screens_->backs, 1);
    Leave();
    EXPECT_FALSE(frame_->Edited());
    EXPECT_EQ(Names(), QStringList{"Dentist %1 | late"});
    const QString key = Group()->ChildGroups().value(0);
    // In the store the bar becomes a space, so "1 | l" turns into "1", three spaces and "l", and
    // the field count stays right. The manager's caption, checked above, keeps the bar.
    EXPECT_TRUE(Group()->StringValue(key + QStringLiteral("/StableString")).contains(QStringLiteral("|Dentist %1   late|")));

    // Opened again and saved with an empty field: the old name stays.
    OpenFor(4);
    frame_->EditWidget()->LineEdit()->SetText(QString());
    PressSave();
    Leave();
    // A list of exactly one name also shows that opening place 4 again made no second bookmark.
    EXPECT_EQ(Names(), QStringList{"Dentist %1 | late"});
}

TEST_F(EditFrameTest, BackDiscardsOnlyWhatWasNeverSaved)
{
    OpenFor(5);
    // The outcome is checked after Leave(), so the test does not fix which of the two steps drops
    // the bookmark.
    EXPECT_FALSE(frame_->Back());
    Leave();
    EXPECT_TRUE(Names().isEmpty());
    // The bookmark must be gone from the settings as well as from the manager's list.
    EXPECT_TRUE(Group()->ChildGroups().isEmpty());

    OpenFor(6);
    PressSave();
    Leave();
    OpenFor(6);
    frame_->EditWidget()->LineEdit()->SetText(QStringLiteral("not kept"));
    EXPECT_FALSE(frame_->Back());
    Leave();
    // Place 6 was saved before its second visit, so going back loses the typed text but not the
    // bookmark.
    EXPECT_EQ(Names(), QStringList{"Place 6"});
}

TEST_F(EditFrameTest, ContextsThatNameNothingLeaveTheScreenAsItWas)
{
    OpenFor(7);
    System::PropertyList saved;
    frame_->SaveState(saved);
    EXPECT_EQ(saved.GetOr<QString>("caption", QString()), QStringLiteral("Bookmarks"));
    EXPECT_EQ(saved.GetOr<std::string>("context", std::string()), frame_->GetContextPanelName());

    System::PropertyList nothing;
    frame_->RestoreState(nothing);
    EXPECT_FALSE(frame_->Edited());
    EXPECT_EQ(frame_->GetCaption(), QStringLiteral("Bookmarks"));
    PressSave(); // only goes back
    EXPECT_EQ(screens_->backs, 1);

    // An extra context name is added, and dropped again at the next visit.
    System::PropertyList withContext = saved;
    // This replaces the context name copied from the saved state; the object and the caption stay
    // as saved.
    withContext.Set<std::string>("context", "extra_context");
    frame_->RestoreState(withContext);
    ASSERT_TRUE(frame_->Edited());
    EXPECT_EQ(frame_->ContextNames().back(), "extra_context");
    frame_->RestoreState(saved);
    EXPECT_EQ(frame_->ContextNames().size(), 2u) << "own name and the saved one";
    System::PropertyList plain;
    // The object is named by its key alone, with neither caption nor context.
    plain.Set<QString>("editable_active_object_stable_string", frame_->Edited()->Key());
    frame_->RestoreState(plain);
    // Each restore starts the context names afresh: two with a saved context, one without.
    EXPECT_EQ(frame_->ContextNames().size(), 1u);
    // A missing caption empties the old one only when the list names an object. The empty list
    // above named none and left "Bookmarks" standing.
    EXPECT_TRUE(frame_->GetCaption().isEmpty());
}

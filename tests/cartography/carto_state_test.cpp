// The map screen's state: what it writes when it is left and how it
// applies a state from the history or from a caller.
#include "cartography/carto_state.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace carto_state_test {

using namespace Cartography;

// Drives SaveMapState and RestoreMapState against a fake screen and compares the calls they make,
// in order, and the keys they leave in a property list. A round trip sets the fake's popup,
// callout or selection, saves, clears the recorded calls and restores from the same list. Saved
// states must come back without a refit, while a request built by a caller fits the view. Pos
// serves as the position type that the host interface is instantiated with.
struct Pos {
    double x = 0, y = 0;
    int scale = 0;
};

// Records every call as a line of text.
class FakeScreen : public IStateHost<Pos> {
public:
    bool HasWidget() override { return widget; }
    Pos StateCenter() override { return center; }
    // The scale is not part of the text; a test that cares about it reads it from the saved list.
    void SetStateCenter(const Pos& p) override { calls << QStringLiteral("center %1 %2").arg(p.x).arg(p.y); }
    bool IsPopupOpen() override { return popup != 0; }
    bool OpenCallout(CalloutState& c) override
    {
        // Another popup counts as open but yields no callout, and the caller's struct is then left
        // untouched.
        if (popup != 2)
            return false;
        c = callout;
        return true;
    }
    void ClosePopup(bool animate) override
    {
        calls << QStringLiteral("close %1").arg(animate);
        // From here on the fake reports no open popup, as a real screen would after closing.
        popup = 0;
    }
    QList<MapObject> GetSelectedMapObjects() override { return selected; }
    void ClearSelection(bool redraw) override { calls << QStringLiteral("clear %1").arg(redraw); }
    void SelectObjects(const QList<System::IActiveObjectPtr>& objects, bool fit) override
    {
        calls << QStringLiteral("select %1 fit %2").arg(objects.size()).arg(fit);
    }
    void ShowMapObject(const std::string& layer, int id, bool fit, bool callout) override
    {
        calls << QStringLiteral("show %1 %2 fit %3 callout %4").arg(QString::fromStdString(layer)).arg(id).arg(fit).arg(callout);
    }
    void ShowMapObjects(const QList<MapObject>& objects, bool fit) override
    {
        calls << QStringLiteral("show %1 fit %2").arg(objects.size()).arg(fit);
    }
    void RestoreLastPosition() override { calls << QStringLiteral("last position"); }
    void ShowDynamicObjectCallout(int oid, const std::string& layer, const CalloutPoint& p) override
    {
        // Of the anchor only x is recorded, enough to see that it survived the round trip.
        calls << QStringLiteral("dynamic %1 %2 %3").arg(oid).arg(QString::fromStdString(layer)).arg(p.x.toFloat());
    }
    void OpenElementCallout(const QString& tag, int type, int id, bool fit) override
    {
        calls << QStringLiteral("element %1 %2 %3 fit %4").arg(tag).arg(type).arg(id).arg(fit);
    }

    bool widget = true;
    int popup = 0; // 1 another popup, 2 a callout
    CalloutState callout;
    // The values a saved state is expected to hold and to bring back.
    Pos center{10, 20, 3000};
    QList<MapObject> selected;
    QStringList calls;
};

// Objects of one layer with the ids 1 to n; for n = 0 the list is empty.
QList<MapObject> Objects(int n)
{
    QList<MapObject> list;
    for (int i = 0; i < n; ++i)
        list.append(MapObject{i + 1, "UMLRHOUS"});
    return list;
}

TEST(MapState, LeavingWithAnElementCalloutStoresItAndReturningReopensItWithoutRefit)
{
    FakeScreen screen;
    screen.popup = 2;
    screen.callout.fromElement = true;
    screen.callout.elementTag = QStringLiteral("dyn:inf:fil");
    screen.callout.objectId = 42;
    screen.callout.objectType = 1005;
    System::PropertyList pending;
    // Leftovers of an earlier request. The selection and the callout key must be dropped in favour
    // of what the screen shows now, while the unrelated rout_index has to pass through.
    pending.Set<QList<MapObject>>("carto_view_select_map_objects", Objects(1));
    pending.Set<int>("callout_mapoid", 9);
    pending.Set<int>("rout_index", 3);
    System::PropertyList saved;
    SaveMapState(screen, pending, saved);
    EXPECT_EQ(screen.calls, QStringList{QStringLiteral("close 0")});
    EXPECT_TRUE(saved.Get<bool>("history"));
    EXPECT_EQ(saved.Get<Pos>("carto_view_select_position").scale, 3000);
    EXPECT_FALSE(saved.Get<bool>("carto_view_need_scale"));
    EXPECT_FALSE(saved.Get<bool>("carto_view_need_callaut"));
    EXPECT_FALSE(saved.Has<QList<MapObject>>("carto_view_select_map_objects"));
    EXPECT_FALSE(saved.Has<int>("callout_mapoid"));
    EXPECT_EQ(saved.Get<int>("rout_index"), 3); // the caller's own keys stay
    EXPECT_EQ(saved.Get<QString>("callout_map_element_tag"), QStringLiteral("dyn:inf:fil"));
    EXPECT_EQ(saved.Get<int>("callout_obj_id"), 42);
    EXPECT_EQ(saved.Get<int>("callout_obj_type"), 1005);

    // Drops the close recorded while saving, so the list below holds the calls of the restore
    // alone.
    screen.calls.clear();
    bool restoreLast = false;
    RestoreMapState(screen, saved, restoreLast);
    // The centre is set before the callout is reopened. In the text the type 1005 comes before the
    // id 42.
    EXPECT_EQ(screen.calls, (QStringList{QStringLiteral("center 10 20"),
                                         QStringLiteral("element dyn:inf:fil 1005 42 fit 0")}));
}

TEST(MapState, AMapObjectCalloutAndASelectionAreKeptAndReselectedWithoutRefit)
{
    FakeScreen screen;
    screen.popup = 2;
    screen.callout.mapObject = true;
    screen.callout.mapOid = 4000900;
    screen.callout.layerCode = "UMLRHOUS";
    screen.callout.anchor = CalloutPoint(1.5f, 2.0f, 0.0f);
    System::PropertyList saved;
    SaveMapState(screen, System::PropertyList(), saved);
    EXPECT_EQ(saved.Get<int>("callout_mapoid"), 4000900);
    EXPECT_EQ(saved.Get<std::string>("callout_layer"), "UMLRHOUS");
    screen.calls.clear();
    bool restoreLast = false;
    RestoreMapState(screen, saved, restoreLast);
    EXPECT_EQ(screen.calls, (QStringList{QStringLiteral("center 10 20"), QStringLiteral("dynamic 4000900 UMLRHOUS 1.5")}));

    FakeScreen selecting;
    // No popup is open on this screen, which is what lets the selection be stored.
    selecting.selected = Objects(2);
    System::PropertyList two;
    SaveMapState(selecting, System::PropertyList(), two);
    EXPECT_TRUE(selecting.calls.isEmpty()); // nothing to close
    EXPECT_EQ(two.Get<QList<MapObject>>("carto_view_select_map_objects").size(), 2);
    RestoreMapState(selecting, two, restoreLast);
    EXPECT_EQ(selecting.calls, (QStringList{QStringLiteral("center 10 20"), QStringLiteral("show 2 fit 0")}));
}

TEST(MapState, APointMenuIsClosedAndLeavesNoCalloutKeys)
{
    FakeScreen screen;
    screen.popup = 1;
    screen.selected = Objects(1); // not stored while a popup is open
    System::PropertyList saved;
    SaveMapState(screen, System::PropertyList(), saved);
    EXPECT_EQ(screen.calls, QStringList{QStringLiteral("close 0")});
    // Has is asked for both types because a key stored under another type counts as absent; the
    // tag is a string and the ids are integers.
    for (const char* key : {"callout_map_element_tag", "callout_obj_id", "callout_obj_type", "callout_mapoid"})
        EXPECT_FALSE(saved.Has<int>(key) || saved.Has<QString>(key)) << key;
    EXPECT_FALSE(saved.Has<QList<MapObject>>("carto_view_select_map_objects"));

    FakeScreen gone;
    // Without a widget there is no state to read, so saving must leave the list as it was, even
    // without the history mark.
    gone.widget = false;
    System::PropertyList untouched;
    SaveMapState(gone, System::PropertyList(), untouched);
    EXPECT_FALSE(untouched.Has<bool>("history"));
}

TEST(MapState, ACallersRequestFitsAndOnlyTheFirstStateAfterALoadRestoresTheLastPosition)
{
    FakeScreen screen;
    System::PropertyList one;
    one.Set<QList<MapObject>>("carto_view_select_map_objects", Objects(1));
    bool restoreLast = true;
    RestoreMapState(screen, one, restoreLast);
    // A single object is shown by layer and id together with its callout; several go through the
    // list call, as with the three at the end. The popup is closed and the old selection cleared
    // first.
    EXPECT_EQ(screen.calls, (QStringList{QStringLiteral("close 0"), QStringLiteral("clear 1"),
                                         QStringLiteral("show UMLRHOUS 1 fit 1 callout 1")}));
    // The flag is used up by the first restore even though the request decided the view and the
    // last position was not restored.
    EXPECT_FALSE(restoreLast);

    screen.calls.clear();
    restoreLast = true;
    RestoreMapState(screen, System::PropertyList(), restoreLast);
    EXPECT_TRUE(screen.calls.contains(QStringLiteral("last position")));
    screen.calls.clear();
    // The call before cleared the flag, so the same empty state no longer goes back to the last
    // position.
    RestoreMapState(screen, System::PropertyList(), restoreLast);
    EXPECT_FALSE(screen.calls.contains(QStringLiteral("last position")));

    // A bare position is honoured only when nothing else was asked for.
    System::PropertyList position;
    position.Set<Pos>("carto_view_select_position", Pos{5, 6, 0});
    screen.calls.clear();
    RestoreMapState(screen, position, restoreLast);
    EXPECT_EQ(screen.calls.last(), QStringLiteral("center 5 6"));
    // The list is empty, yet its key is present. That alone makes it a request, so the position
    // set above is passed over.
    position.Set<QList<System::IActiveObjectPtr>>("carto_view_select_objects", QList<System::IActiveObjectPtr>());
    screen.calls.clear();
    RestoreMapState(screen, position, restoreLast);
    EXPECT_EQ(screen.calls.last(), QStringLiteral("select 0 fit 1"));
    EXPECT_FALSE(screen.calls.contains(QStringLiteral("center 5 6")));
    // A key of another type counts as absent.
    System::PropertyList wrong;
    // Read as a bool this 0 would mean no fitting. It is stored as an int, so it is ignored and
    // the three objects are still fitted.
    wrong.Set<int>("carto_view_need_scale", 0);
    wrong.Set<QList<MapObject>>("carto_view_select_map_objects", Objects(3));
    screen.calls.clear();
    RestoreMapState(screen, wrong, restoreLast);
    EXPECT_EQ(screen.calls.last(), QStringLiteral("show 3 fit 1"));
}

} // namespace carto_state_test

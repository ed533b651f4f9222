// The map help indicator: how long a help shows, what restarts and what
// hides it, and a widget made while a help shows.
#include "cartography/map_help.h"
#include "screen_doubles.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace map_help_test {

using Cartography::CartoHelp;

// Each test drives a newly registered CartoHelp directly through ShowHelp, HideHelp and OnTimeout.
// The outcome is read from its timer, from CurrentHelp and from two spied signals, one carrying
// the picture's name and one telling that the shown state changed. Expiry is brought on by calling
// OnTimeout by hand, so no test waits out a real timeout.
class MapHelpTest : public ::testing::Test {
protected:
    MapHelpTest() { help = registry.Add(new CartoHelp); }
    screen_doubles::Registry registry;
    CartoHelp* help = nullptr;
};

TEST_F(MapHelpTest, IsFoundByItsOwnTypeAsAnIndicatorAtTheBottomEdge)
{
    EXPECT_EQ(System::NVComponentBase::Resolve<CartoHelp>().get(), help);
    // Lookup goes by the concrete type alone; asking for the general indicator interface must not
    // return it.
    EXPECT_FALSE(System::NVComponentBase::Resolve<System::IIndicator>());
    EXPECT_STREQ(help->Name(), "CartoHelp");
    EXPECT_EQ(help->Placement()->alignment, 0x48u);
    EXPECT_FALSE(help->IsActive());
}

TEST_F(MapHelpTest, AHelpLastsFifteenSecondsAndTheSameHelpIsNotProlonged)
{
    QSignalSpy images(help, SIGNAL(SignalChangeImage(QString)));
    QSignalSpy status(help, SIGNAL(SignalStatusChanged()));
    help->ShowHelp(QStringLiteral("zoom_help"));
    EXPECT_TRUE(help->IsActive());
    EXPECT_TRUE(help->Timer().isActive());
    EXPECT_EQ(help->Timer().interval(), 15000);
    EXPECT_TRUE(help->Timer().isSingleShot());
    ASSERT_EQ(images.count(), 1);
    EXPECT_EQ(images.at(0).at(0).toString(), QStringLiteral("zoom_help"));
    EXPECT_EQ(status.count(), 1);

    // After 60 ms about 14940 of the 15000 ms remain, so the 14950 limit below tells a timer left
    // running from one started again.
    QTest::qWait(60);
    help->ShowHelp(QStringLiteral("zoom_help"));
    EXPECT_LE(help->Timer().remainingTime(), 14950);
    EXPECT_EQ(images.count(), 1);
    EXPECT_EQ(status.count(), 1);

    // Another help switches the picture and starts the time again.
    help->ShowHelp(QStringLiteral("callout_help"));
    EXPECT_GT(help->Timer().remainingTime(), 14950);
    EXPECT_EQ(images.count(), 2);
    EXPECT_EQ(help->CurrentHelp(), QStringLiteral("callout_help"));

    // The end of the time hides it; the picture stays as it was.
    help->OnTimeout();
    EXPECT_FALSE(help->IsActive());
    EXPECT_FALSE(help->Timer().isActive());
    EXPECT_TRUE(help->CurrentHelp().isEmpty());
    EXPECT_EQ(images.count(), 2);
    // Three changes: the first show, the switch and the timeout. The repeated show added none.
    EXPECT_EQ(status.count(), 3);
}

TEST_F(MapHelpTest, HidingAnotherHelpChangesNothingAndAnEmptyNameHidesAny)
{
    help->ShowHelp(QStringLiteral("zoom_help"));
    // Attached after ShowHelp, so the count starts at zero and covers only the hides.
    QSignalSpy status(help, SIGNAL(SignalStatusChanged()));
    help->HideHelp(QStringLiteral("callout_help"));
    EXPECT_TRUE(help->IsActive());
    EXPECT_EQ(status.count(), 0);
    help->HideHelp(QString());
    EXPECT_FALSE(help->IsActive());
    EXPECT_EQ(status.count(), 1);
}

TEST_F(MapHelpTest, TheThemeSetsTheTimeAndAWidgetMadeWhileShowingShowsTheHelpAtOnce)
{
    // The property is in seconds and the timer in milliseconds, so 5 becomes 5000. It is set
    // before ShowHelp, which starts the timer.
    help->setProperty("showTimeout", 5);
    help->ShowHelp(QStringLiteral("zoom_help"));
    EXPECT_EQ(help->Timer().interval(), 5000);

    QSignalSpy status(help, SIGNAL(SignalStatusChanged()));
    QGraphicsWidget* widget = help->CreateWidget(nullptr);
    auto* image = qobject_cast<Cartography::CartoHelpGraphicsWidget*>(widget);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->ImageName(), QStringLiteral("zoom_help"));
    // The spy missed the earlier ShowHelp, so this one signal comes from making the widget.
    EXPECT_EQ(status.count(), 1);
    EXPECT_FALSE(image->isVisible());
    EXPECT_FALSE(image->isEnabled());
    EXPECT_EQ(image->zValue(), 3.0);
    EXPECT_EQ(image->acceptedMouseButtons(), Qt::NoButton);

    help->ShowHelp(QStringLiteral("callout_help"));
    EXPECT_EQ(image->ImageName(), QStringLiteral("callout_help"));
    // Made without a parent and put in no scene, so the test has to delete it.
    delete widget;
}

} // namespace map_help_test

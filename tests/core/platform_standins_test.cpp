// The platform stand-ins the core services run on: variant dates, device
// keys of the registry store, free space and storage cards.
#include "platform/disk_space.h"
#include "platform/registry.h"
#include "platform/special_folders.h"
#include "platform/variant_time.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

TEST(PlatformStandIns, VariantDates)
{
    struct Case { QDate date; double day; };
    // Day 0 is 30 December 1899; the last two entries are the ends of the accepted range, years
    // 100 and 9999.
    const Case cases[] = {
        { QDate(1899, 12, 30), 0 }, { QDate(1899, 12, 31), 1 }, { QDate(1900, 1, 1), 2 },
        { QDate(1899, 12, 29), -1 }, { QDate(2011, 4, 1), 40634 }, { QDate(2011, 4, 7), 40640 },
        { QDate(100, 1, 1), -657434 }, { QDate(9999, 12, 31), 2958465 },
    };
    for (const Case& c : cases) {
        // No case has day -99, so a call that leaves its output alone shows up.
        double v = -99;
        ASSERT_TRUE(platform::DateToVariantTime(c.date, v)) << c.date.toString().toStdString();
        EXPECT_EQ(v, c.day) << c.date.toString().toStdString();
        QDateTime back;
        ASSERT_TRUE(platform::VariantTimeToDateTime(c.day, back));
        EXPECT_EQ(back.date(), c.date);
        EXPECT_EQ(back.time(), QTime(0, 0));
    }
    double v = 0;
    EXPECT_FALSE(platform::DateToVariantTime(QDate(), v));
    EXPECT_FALSE(platform::DateToVariantTime(QDate(99, 12, 31), v));

    // Fractions are the time of day; before the epoch they count away from zero.
    ASSERT_TRUE(platform::DateTimeToVariantTime(QDateTime(QDate(1900, 1, 1), QTime(18, 0)), v));
    EXPECT_DOUBLE_EQ(v, 2.75);
    ASSERT_TRUE(platform::DateTimeToVariantTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0)), v));
    // The whole part is day -1 and the quarter is taken away from it: -1 - 0.25, not -1 + 0.25 =
    // -0.75.
    EXPECT_DOUBLE_EQ(v, -1.25);
    QDateTime t;
    ASSERT_TRUE(platform::VariantTimeToDateTime(-1.25, t));
    EXPECT_EQ(t, QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    ASSERT_TRUE(platform::VariantTimeToDateTime(40640.5, t));
    EXPECT_EQ(t, QDateTime(QDate(2011, 4, 7), QTime(12, 0)));
    // The fraction is a hair under 24 hours; rounded it becomes a full day, which has to carry the
    // date from day 1 to day 2.
    ASSERT_TRUE(platform::VariantTimeToDateTime(1.9999999999, t)); // rounds into the next day
    EXPECT_EQ(t, QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    // 3e6 lies beyond 2958465, the last day of year 9999.
    EXPECT_FALSE(platform::VariantTimeToDateTime(3e6, t));
    EXPECT_FALSE(platform::VariantTimeToDateTime(std::nan(""), t));
}

TEST(PlatformStandIns, DeviceKeysAndFreeSpace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The scoped object makes this store the one platform::Registry() returns. It is declared
    // after dir, so it is destroyed before the folder is removed.
    platform::ScopedRegistry registry(platform::MakeFileRegistry(dir.filePath("reg")));
    EXPECT_EQ(platform::Registry()->RootFolder(), dir.filePath("reg"));
    QVariant value;
    EXPECT_FALSE(registry->ReadMachineKey("Hardware\\DeviceMap\\Touch", "DriverName", value));
    ASSERT_TRUE(registry->WriteMachineKey("Hardware\\DeviceMap\\Touch", "DriverName", "a.so"));
    EXPECT_TRUE(registry->ReadMachineKey("Hardware\\DeviceMap\\Touch", "DriverName", value));
    EXPECT_EQ(value.toString(), "a.so");
    // The result tells whether the key exists, the variant whether the name does: an unknown name
    // under a known key succeeds with an invalid variant.
    EXPECT_TRUE(registry->ReadMachineKey("Hardware\\DeviceMap\\Touch", "Other", value));
    EXPECT_FALSE(value.isValid());
    // Writing to Touch was enough to make its parent exist as a key too.
    EXPECT_TRUE(registry->ReadMachineKey("Hardware\\DeviceMap", "", value)); // a key with sub-keys
    registry->RemoveMachineKey("Hardware\\DeviceMap\\Touch");
    EXPECT_FALSE(registry->ReadMachineKey("Hardware\\DeviceMap\\Touch", "DriverName", value));

    EXPECT_GT(platform::DiskSpace()->FreeBytes(dir.path()), 0u);
    // A path that does not exist counts as 0 bytes free rather than an error.
    EXPECT_EQ(platform::DiskSpace()->FreeBytes(dir.filePath("no/such")), 0u);
    // The storage cards are folders that exist.
    for (const QString& card : platform::SpecialFolders()->StorageCards())
        EXPECT_TRUE(QDir(card).exists()) << card.toStdString();
}

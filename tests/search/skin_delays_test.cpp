// The typing delays of the result list as our skin sets them: the list reads
// them from the packed theme of every size class, and they are those of a
// search on a phone, a few hundred milliseconds after the last key, a one
// letter text a little longer.
#include "core/SettingsFormat.h"
#include "core/Theme.h"
#include "search/SearchWidgetList.h"
#include "testkit/skin_pack.h"

#include <QTextCodec>
#include <QTimer>

#include <gtest/gtest.h>

namespace skin_delays_test {
namespace {

class SkinDelays : public testkit::SkinClassTest {
protected:
    void SetUp() override
    {
        const QString path = QStringLiteral("tarnmobile:/") + SizeClass() + QStringLiteral("/TarnMobile/Theme.conf");
        theme_.reset(new Core::Theme(path, SettingsFormat::Register(), QTextCodec::codecForName("UTF-8")));
        Core::Theme::SetCurrent(theme_);
    }
    void TearDown() override { Core::Theme::SetCurrent(Core::ThemePtr()); }

    Core::ThemePtr theme_;
};

TEST_P(SkinDelays, TheListWaitsTheSkinsDelaysAfterTheLastKey)
{
    Search::SearchWidgetList list{std::set<int>()};
    // Not the list's own fallbacks (1.5 s and 3 s): the skin's values reach it.
    EXPECT_GE(list.SearchDelay(), 100);
    EXPECT_LE(list.SearchDelay(), 400);
    EXPECT_GE(list.SearchDelayOneChar(), list.SearchDelay());
    EXPECT_LE(list.SearchDelayOneChar(), 600);
    const struct {
        const char* text;
        int delay;
    } cases[] = {
        {"м", list.SearchDelayOneChar()},
        {"ма", list.SearchDelay()},
        {"магазин", list.SearchDelay()},
        {"л", list.SearchDelayOneChar()},
    };
    for (const auto& c : cases) {
        list.Find(QString::fromUtf8(c.text));
        EXPECT_TRUE(list.Timer()->isActive()) << c.text;
        EXPECT_EQ(list.Timer()->interval(), c.delay) << c.text;
    }
    list.Timer()->stop();
}

INSTANTIATE_TEST_SUITE_P(Classes, SkinDelays, testkit::SkinSizeClasses());

} // namespace
} // namespace skin_delays_test

// Pictures: the low-memory registry, picture collections and their
// variants, the drawn-picture cache and the picture file search.
#include "GuiTestSupport.h"

#include "gui/Basic/ImageManager.h"
#include "gui/Basic/LowMemory.h"
#include "gui/Resources/ResourceArchive.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>

#include <gmock/gmock.h>

#include <vector>

using namespace GuiTest;
using System::IMemoryManagment;
using System::PictureInfo;

namespace {

// Handler double that writes the level of each call into a vector owned by the test. The test has
// to set calls before a pass reaches the handler, since OnLowMemory writes through it directly.
struct Recorder : IMemoryManagment::LowMemoryHandler {
    std::vector<int>* calls = nullptr;
    bool unregisterSelf = false;
    bool OnLowMemory(int level) override
    {
        calls->push_back(level);
        // Both registrations go during the first call, so the one at level 5 disappears while the
        // pass is still busy with level 2.
        if (unregisterSelf) {
            IMemoryManagment::UnregisterHandler(this, 2);
            IMemoryManagment::UnregisterHandler(this, 5);
        }
        // Returning false lets the pass go on: the test sees level 5 called after level 2 has
        // returned false.
        return false;
    }
};

TEST(LowMemory, LevelsAreCalledInOrderOncePerPass)
{
    std::vector<int> calls;
    Recorder handler;
    handler.calls = &calls;
    // Levels 0 and 10 are refused without an error; the loop below finds the handler in none of
    // the level sets.
    IMemoryManagment::RegisterHandler(&handler, 0);
    IMemoryManagment::RegisterHandler(&handler, 10);
    for (const auto& level : IMemoryManagment::Instance())
        EXPECT_EQ(level.count(&handler), 0u);
    IMemoryManagment::RegisterHandler(&handler, 5);
    IMemoryManagment::RegisterHandler(&handler, 2);
    // The repeated registration at level 2 must not add a second call, so the pass gives 2, 5 and
    // not 2, 2, 5.
    IMemoryManagment::RegisterHandler(&handler, 2);
    IMemoryManagment::ReleaseTo(9);
    EXPECT_EQ(calls, (std::vector<int>{2, 5}));

    // Unregistering from inside the pass: the pass runs on its copy.
    calls.clear();
    handler.unregisterSelf = true;
    IMemoryManagment::ReleaseTo(9);
    EXPECT_EQ(calls, (std::vector<int>{2, 5}));
    calls.clear();
    // This third pass shows that the removals made inside the second one did take effect, although
    // that pass still called level 5.
    IMemoryManagment::ReleaseTo(9);
    EXPECT_EQ(calls, (std::vector<int>{}));
    // The handler has already removed itself from both levels, so these calls must also cope with
    // a handler that is no longer registered.
    IMemoryManagment::UnregisterHandler(&handler, 2);
    IMemoryManagment::UnregisterHandler(&handler, 5);
    IMemoryManagment::UnregisterHandler(&handler, 3); // not there: nothing happens
}

// Writes a PNG of one colour, creating missing parent folders first because QImage::save does not.
// A failed ASSERT_TRUE returns from this helper alone; the calling test records the failure and
// runs on.
void SaveImage(const QString& path, QSize size, QColor color)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// Fixture with a temporary folder of pictures. Each stateless variant has its own colour, so a
// test can tell from one pixel which file was drawn.
class PictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The drawn-picture cache is static and outlives a test, so it is cleared on both sides;
        // the Count() checks rely on starting from zero.
        System::DrawnPictureCache::Clear();
        folder = dir.path() + QStringLiteral("/pics");
        SaveImage(folder + "/pic-16x16.png", {16, 16}, Qt::red);
        SaveImage(folder + "/pic-24x24.png", {24, 24}, Qt::green);
        SaveImage(folder + "/pic-32x32.png", {32, 32}, Qt::blue);
        // The name carries a state but no size, so the 10x12 expected for this variant has to come
        // from the image itself.
        SaveImage(folder + "/pic-pressed.png", {10, 12}, Qt::yellow);
        SaveImage(folder + "/pic-pressed-8x8.png", {8, 8}, Qt::cyan);
        SaveImage(folder + "/pic-bad-0x5.png", {8, 8}, Qt::cyan);
    }
    void TearDown() override { System::DrawnPictureCache::Clear(); }

    QTemporaryDir dir;
    QString folder;
};

TEST_F(PictureTest, VariantChoiceFollowsTheRequestedSize)
{
    System::PictureCollection pictures(folder + "/pic.png", QString());
    EXPECT_EQ(pictures.GetMinimumSize(QString()), QSize(16, 16));
    EXPECT_EQ(pictures.GetMaximumSize(QString()), QSize(32, 32));
    EXPECT_EQ(pictures.GetMinimumSize(QStringLiteral("pressed")), QSize(8, 8));
    EXPECT_EQ(pictures.GetMaximumSize(QStringLiteral("pressed")), QSize(10, 12));
    // Each row asks for a state and size and names the variant expected back. A chosen size of
    // -1x-1 stands for no picture at all, and the loop reads the negative width as "the image must
    // be null".
    const struct {
        QString state;
        QSize request;
        QSize chosen;
        int flags;
    } cases[] = {
        {QString(), {20, 20}, {16, 16}, 0},   // the largest that fits
        {QString(), {10, 10}, {16, 16}, 0},   // none fits: the first
        {QString(), {0, 0}, {16, 16}, 0},     // no size: the smallest
        {QString(), {100, 30}, {24, 24}, 0},  // both sides must fit
        {QString(), {500, 500}, {32, 32}, 0},
        {"pressed", {9, 9}, {8, 8}, 0},
        {"pressed", {40, 40}, {10, 12}, 0},   // size read from the file
        {"checked", {20, 20}, {16, 16}, 0},   // no such state: stateless
        {"checked", {20, 20}, {-1, -1}, 8},   // ... unless flag 8
    };
    for (const auto& c : cases) {
        PictureInfo info;
        const QImage image = pictures.GetPicture(c.state, c.request, c.flags, &info);
        EXPECT_EQ(info.size, c.chosen) << c.state.toStdString() << " " << c.request.width();
        EXPECT_EQ(image.isNull(), c.chosen.width() < 0);
        if (!image.isNull()) {
            EXPECT_EQ(image.size(), c.chosen); // returned unscaled
            EXPECT_TRUE(info.found);
            EXPECT_EQ(info.relativePath, folder + "/" + QFileInfo(info.path).fileName());
        }
    }

    // 10x20 and 20x10 cover the same area: each is its own variant, and
    // where both fit the first in size order (the narrower) stays chosen.
    SaveImage(folder + "/shape-10x20.png", {10, 20}, Qt::red);
    SaveImage(folder + "/shape-20x10.png", {20, 10}, Qt::blue);
    System::PictureCollection shaped(folder + "/shape.png", QString());
    // Both shapes cover 200 pixels, so neither is larger by area; minimum and maximum both report
    // the narrower one.
    EXPECT_EQ(shaped.GetMinimumSize(QString()), QSize(10, 20));
    EXPECT_EQ(shaped.GetMaximumSize(QString()), QSize(10, 20));
    const struct {
        QSize request, chosen;
    } shapes[] = {
        {{20, 20}, {10, 20}}, {{20, 15}, {20, 10}}, {{15, 20}, {10, 20}}, {{30, 30}, {10, 20}},
        {{20, 10}, {20, 10}}, {{10, 20}, {10, 20}}, {{20, 15}, {20, 10}},
    };
    // A request of 20x15 is too low for 10x20 and so gets 20x10, while 20x20 holds both and gets
    // 10x20. The 20x15 row is repeated to show that the requests in between do not change the
    // answer.
    for (const auto& c : shapes) {
        PictureInfo info;
        const QImage image = shaped.GetPicture(QString(), c.request, 0, &info);
        EXPECT_EQ(info.size, c.chosen) << c.request.width() << "x" << c.request.height();
        EXPECT_EQ(image.size(), c.chosen) << c.request.width() << "x" << c.request.height();
    }
    // Drawn at both shapes, they are two entries of the drawn-picture cache.
    shaped.Draw(nullptr, QString(), QRectF(0, 0, 20, 10), 0);
    shaped.Draw(nullptr, QString(), QRectF(0, 0, 10, 20), 0);
    // Draw was given no painter and still filled the cache, so drawing without a target can be
    // used to look at the keys. A key joins name, state and requested size with bars; the empty
    // state leaves two bars side by side.
    EXPECT_EQ(System::DrawnPictureCache::Count(), 2);
    EXPECT_TRUE(System::DrawnPictureCache::Contains(folder + "/shape.png||20x10|2"));
    EXPECT_TRUE(System::DrawnPictureCache::Contains(folder + "/shape.png||10x20|2"));
}

TEST_F(PictureTest, AFileIsDecodedOnce)
{
    System::PictureCollection pictures(folder + "/pic.png", QString());
    pictures.GetPicture(QString(), 20, 20, 0);
    // The count is taken after the first request, so the test does not depend on how many loads
    // that one needed. Requests for 20, 16 and 17 all choose the 16x16 file.
    const int loads = pictures.LoadCount();
    pictures.GetPicture(QString(), 20, 20, 0);
    pictures.GetPicture(QString(), 16, 16, 0);
    pictures.GetPicture(QString(), 17, 17, 0); // same variant, other request size
    EXPECT_EQ(pictures.LoadCount(), loads);
    // Braces are needed here: with parentheses the line would declare a function instead of an
    // object.
    System::PictureCollection empty{QString(), QString()};
    EXPECT_TRUE(empty.GetPicture(QString(), 10, 10, 0).isNull());
}

TEST_F(PictureTest, OverrideFolderWinsOverThePackWhichWinsOverNothing)
{
    const QString pack = MakePack(dir, QStringLiteral("skin.nvres"),
                                  {{QStringLiteral("/skinx/icon.png"), PngBytes({4, 4}, Qt::red)},
                                   {QStringLiteral("/skinx/icon-8x8.png"), PngBytes({8, 8}, Qt::green)}});
    ASSERT_TRUE(Resources::ResourceTarnMobile::RegisterResource(pack, QString()));
    const QString overrideRoot = dir.path() + QStringLiteral("/nvres");
    // Same name and size as the red picture in the pack but blue, so the pixel colour tells which
    // source answered.
    SaveImage(overrideRoot + "/skinx/icon.png", {4, 4}, Qt::blue);

    System::ImageManager manager(overrideRoot);
    PictureInfo info;
    QImage image = manager.GetPicture(QStringLiteral(":/skinx/icon.png"), 4, 4, 0, &info);
    // Fatal on purpose, because the next line reads a pixel and a null image has none.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::blue));
    EXPECT_EQ(info.relativePath, QStringLiteral("/skinx/icon.png"));
    // The override folder has no 8x8 variant, so the choice falls to the pack's green one. The
    // winner is thus settled per file and size, not for the whole name.
    image = manager.GetPicture(QStringLiteral(":/skinx/icon.png"), 8, 8, 0, &info);
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::green));
    EXPECT_EQ(info.path, QStringLiteral("tarnmobile:/skinx/icon-8x8.png"));

    // The manager keeps one collection per name until level 9.
    EXPECT_EQ(manager.GetPictureCollection(QStringLiteral(":/skinx/icon.png")),
              manager.GetPictureCollection(QStringLiteral(":/skinx/icon.png")));
    EXPECT_EQ(manager.CollectionCount(), 1);
    // The result tells whether anything was released: level 8 leaves the collections alone, level
    // 9 drops the one held, and a second level 9 finds nothing left.
    EXPECT_FALSE(manager.OnLowMemory(8));
    EXPECT_TRUE(manager.OnLowMemory(9));
    EXPECT_EQ(manager.CollectionCount(), 0);
    EXPECT_FALSE(manager.OnLowMemory(9));
    // The pack file lies in the fixture's temporary folder, so its registration is taken back
    // before that folder is removed.
    EXPECT_TRUE(Resources::ResourceTarnMobile::UnregisterResource(QFileInfo(pack).absoluteFilePath(), QString()));
}

TEST_F(PictureTest, DrawnPicturesAreCachedByKey)
{
    System::PictureCollection pictures(folder + "/pic.png", QString());
    QImage canvas(64, 64, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    pictures.Draw(&painter, QString(), QRectF(4, 4, 20, 20), 0);
    const int loads = pictures.LoadCount();
    // The key holds the size but not the position, so the same size at another place reuses the
    // first entry and loads nothing.
    pictures.Draw(&painter, QString(), QRectF(30, 30, 20, 20), 0);
    EXPECT_EQ(pictures.LoadCount(), loads);
    EXPECT_EQ(System::DrawnPictureCache::Count(), 1);
    EXPECT_TRUE(System::DrawnPictureCache::Contains(folder + "/pic.png||20x20|2"));
    // The fraction is kept in the key: 24.5 wide is a separate entry from a width of 24 or 25.
    pictures.Draw(&painter, QString(), QRectF(0, 40, 24.5, 24), 0);
    EXPECT_EQ(System::DrawnPictureCache::Count(), 2);
    EXPECT_TRUE(System::DrawnPictureCache::Contains(folder + "/pic.png||24.5x24|2"));
    pictures.Draw(&painter, QString(), QRectF(0, 0, 0, 24), 0); // nothing
    pictures.Draw(&painter, QStringLiteral("checked"), QRectF(0, 0, 5, 5), 8); // null: not kept
    EXPECT_EQ(System::DrawnPictureCache::Count(), 2);
    painter.end();
    // Drawn at the rectangle's top-left corner, at the picture's own size.
    EXPECT_EQ(QColor(canvas.pixel(4, 4)), QColor(Qt::red));
    // The 16x16 variant drawn at 4 ends at 4 + 16 - 1 = 19, and the one drawn at 30 ends at 45.
    // Pixel 47 is inside the 20x20 rectangle but must stay white, which shows that the picture is
    // not stretched.
    EXPECT_EQ(QColor(canvas.pixel(19, 19)), QColor(Qt::red));
    EXPECT_EQ(QColor(canvas.pixel(45, 45)), QColor(Qt::red));
    EXPECT_EQ(QColor(canvas.pixel(47, 47)), QColor(Qt::white));

    // A picture too large for the budget empties the cache first.
    pictures.Draw(nullptr, QString(), QRectF(0, 0, 1024, 1024), 0);
    // Room is made for the requested rectangle, not for the small picture kept: 1024 x 1024 x 4
    // bytes is twice the budget, so the two earlier entries go.
    EXPECT_EQ(System::DrawnPictureCache::Count(), 1); // the 32x32 variant, just drawn

    System::ImageManager manager{QString()};
    // Level 7 empties the drawn-picture cache and reports true; the repeat finds it empty and
    // reports false.
    EXPECT_TRUE(manager.OnLowMemory(7));
    EXPECT_EQ(System::DrawnPictureCache::Count(), 0);
    EXPECT_FALSE(manager.OnLowMemory(7));
}

TEST_F(PictureTest, MakingRoomKeepsTheRecentEntriesThatFit)
{
    const QImage mib(512, 512, QImage::Format_ARGB32);    // 1 MiB
    const QImage quarter(256, 256, QImage::Format_ARGB32); // 0.25 MiB
    // Inserted oldest first, while the keys count from the newest: "first" is the most recent
    // entry.
    System::DrawnPictureCache::Insert(QStringLiteral("third"), quarter);
    System::DrawnPictureCache::Insert(QStringLiteral("second"), mib);
    System::DrawnPictureCache::Insert(QStringLiteral("first"), mib);
    // With 262144 bytes asked for, 2097152 - 262144 = 1835008 may stay. "first" takes 1048576,
    // "second" would bring that to 2097152 and is dropped, and "third" fits at 1310720. An entry
    // that does not fit therefore does not end the search through older ones.
    System::DrawnPictureCache::MakeRoom(256 * 256 * 4);
    EXPECT_TRUE(System::DrawnPictureCache::Contains(QStringLiteral("first")));
    EXPECT_FALSE(System::DrawnPictureCache::Contains(QStringLiteral("second")));
    EXPECT_TRUE(System::DrawnPictureCache::Contains(QStringLiteral("third")));
    EXPECT_EQ(System::DrawnPictureCache::Bytes(), 1048576 + 262144);
    System::DrawnPictureCache::MakeRoom(System::DrawnPictureCache::Budget + 1);
    EXPECT_EQ(System::DrawnPictureCache::Count(), 0);

    // Entries that fill the budget exactly stay; a byte more does not fit.
    const QImage whole(1024, 512, QImage::Format_ARGB32); // the budget itself
    // The rows below are worked out for a budget of 2097152 bytes, so a changed budget has to stop
    // the test here.
    ASSERT_EQ(whole.sizeInBytes(), System::DrawnPictureCache::Budget);
    const struct {
        QList<QImage> entries; // oldest first
        qint64 room;
        int kept;
    } cases[] = {
        {{mib, mib}, 0, 2},
        {{mib, mib}, 4, 1},
        {{mib, quarter}, 1048576 - 262144, 2},
        {{mib, quarter}, 1048576 - 262144 + 4, 1},
        {{whole}, 0, 1},
        {{whole}, 4, 0},
        {{}, System::DrawnPictureCache::Budget, 0},
        {{quarter}, System::DrawnPictureCache::Budget - 262144, 1},
        {{quarter}, System::DrawnPictureCache::Budget, 0},
    };
    // In the third row 1310720 bytes of entries plus 786432 of room make exactly 2097152, and both
    // stay; 4 bytes more and the older, larger entry goes.
    for (const auto& c : cases) {
        System::DrawnPictureCache::Clear();
        int n = 0;
        for (const QImage& image : c.entries)
            System::DrawnPictureCache::Insert(QString::number(n++), image);
        System::DrawnPictureCache::MakeRoom(c.room);
        EXPECT_EQ(System::DrawnPictureCache::Count(), c.kept) << c.entries.size() << " " << c.room;
    }
}

TEST_F(PictureTest, PictureFileSearch)
{
    // The pictures are 2x2 whatever their names say, so the sizes expected below can come only
    // from the names.
    const QString icons = dir.path() + QStringLiteral("/icons");
    for (const char* name : {"16x16.png", "32x32.png", "pressed-24x24.png", "8x8.gif"})
        SaveImage(icons + "/" + name, {2, 2}, Qt::red);
    const QString buttons = dir.path() + QStringLiteral("/buttons");
    for (const char* name : {"btn.png", "btn-16x16.png", "btn-32x32.png", "btn-pressed.png", "btn-pressed-20x20.png"})
        SaveImage(buttons + "/" + name, {2, 2}, Qt::red);
    const QString empty = dir.path() + QStringLiteral("/empty");
    QDir().mkpath(empty);

    // Each row is one search with the path and size it must report. An unsized file such as
    // btn.png counts as 1x1 here, and an empty folder still yields a default.png path although no
    // such file exists.
    const struct {
        QString name;
        QString state;
        int maxW, maxH, flags;
        QString expected;
        QSize size;
    } cases[] = {
        {"::raw", "", 1, 1, 0, "::raw", {-1, -1}},
        {icons, "", 20, 20, 0, icons + "/16x16.png", {16, 16}},
        {icons, "", 100, 100, 0, icons + "/32x32.png", {32, 32}},
        {icons, "pressed", 30, 30, 0, icons + "/pressed-24x24.png", {24, 24}},
        {empty, "", 30, 30, 0, empty + "/default.png", {-1, -1}},
        {buttons + "/btn.png", "", 40, 40, 0, buttons + "/btn-32x32.png", {32, 32}},
        {buttons + "/btn.png", "", 10, 10, 0, buttons + "/btn.png", {1, 1}},
        {buttons + "/btn.png", "pressed", 30, 30, 0, buttons + "/btn-pressed-20x20.png", {20, 20}},
        {buttons + "/btn.png", "pressed", 10, 10, 8, buttons + "/btn-pressed.png", {1, 1}},
        {buttons + "/none.png", "", 10, 10, 0, "", {-1, -1}},
    };
    for (const auto& c : cases) {
        PictureInfo info;
        // The "::" name is handed back unchanged and is searched with a null info, which covers
        // callers that want just the path.
        const QString found = System::FindPictureFile(QString(), c.name, c.state, c.maxW, c.maxH, c.flags,
                                                      c.name.startsWith("::") ? nullptr : &info);
        EXPECT_EQ(found, c.expected) << c.name.toStdString() << " " << c.state.toStdString();
        if (!c.name.startsWith("::")) {
            EXPECT_EQ(info.size, c.size) << c.name.toStdString();
            EXPECT_EQ(info.found, c.expected.endsWith(".png") && !c.expected.endsWith("default.png"));
        }
    }
    PictureInfo info;
    System::FindPictureFile(QString(), icons, QStringLiteral("pressed"), 30, 30, 0, &info);
    // For a folder name, the relative path starts with the folder's own name.
    EXPECT_EQ(info.relativePath, QStringLiteral("/icons/pressed-24x24.png"));
    EXPECT_EQ(info.state, QStringLiteral("pressed"));
}

} // namespace

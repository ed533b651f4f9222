// The web opener: which addresses reach the desktop, and in which form.
#include "gui/Basic/WebOpener.h"

#include <QDesktopServices>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Takes the desktop's requests in place of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Addresses in order of arrival, as QUrl writes them. The list is cleared before each case, so
    // an entry belongs to that case alone.
    QStringList opened;

public slots:
    // setUrlHandler finds this by its name, "Open", at run time, so it has to stay a slot that
    // takes a QUrl.
    void Open(const QUrl& url) { opened << url.toString(); }
};

} // namespace

TEST(WebOpener, OpensOnlyWebAddresses)
{
    UrlCatcher catcher;
    // The refused schemes are caught as well: an address let through by mistake then shows up in
    // the list instead of starting a desktop program.
    for (const char* scheme : {"http", "https", "file", "mailto", "javascript", "ftp"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "Open");
    System::WebOpenerWin opener;

    const struct {
        const char* address;
        const char* opened; // nullptr: refused
    } cases[] = {
        {"www.example.org", "http://www.example.org"},
        {"example.org/menu?x=1", "http://example.org/menu?x=1"},
        {"http://example.org", "http://example.org"},
        {"HTTPS://example.org/a", "https://example.org/a"},
        {"  example.org ", "http://example.org"},
        {"", nullptr},
        {"   ", nullptr},
        {"-n", nullptr},
        {"--new-window http://x.org", nullptr},
        {"file:///etc/passwd", nullptr},
        {"mailto:me@example.org", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.org", nullptr},
        {"http://", nullptr},
    };
    for (const auto& c : cases) {
        catcher.opened.clear();
        const bool ok = opener.OpenUrl(QString::fromUtf8(c.address));
        EXPECT_EQ(ok, c.opened != nullptr) << c.address;
        // The whole list is compared, so an address opened twice fails too.
        if (c.opened)
            EXPECT_EQ(catcher.opened, QStringList(QString::fromUtf8(c.opened))) << c.address;
        else
            EXPECT_TRUE(catcher.opened.isEmpty()) << c.address;
    }
    // OpenText passes the address on unchanged; a local file is no web address.
    catcher.opened.clear();
    EXPECT_TRUE(opener.OpenText(QStringLiteral("example.org")));
    EXPECT_FALSE(opener.OpenFile(QStringLiteral("/tmp/page.html")));
    EXPECT_EQ(catcher.opened, QStringList(QStringLiteral("http://example.org")));

    // Handlers are registered for the whole process and point at catcher, a local, so they must go
    // before it does. The checks above are all EXPECTs, so a failed one still gets here.
    for (const char* scheme : {"http", "https", "file", "mailto", "javascript", "ftp"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

#include "web_opener_test.moc"

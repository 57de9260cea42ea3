/*
 * Tests the url_launcher channel's canLaunch and launch methods through PluginHarness, sending
 * each address under the "url" key of a map argument. OpenedUrls is registered for every scheme in
 * kSchemes, so an accepted launch lands in its list and a refused one must leave the list empty.
 * The cases are one https address, a table of refused addresses that must answer false from both
 * methods, and a non-text argument that must give the bad-args error code.
 */
#include "plugin_harness.h"
#include "url_launcher_plugin.h"

#include <QDesktopServices>
#include <QList>
#include <QUrl>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::engine::MethodResponse;
using velmora::plugins::UrlLauncherPlugin;

namespace {

// Stands in for the desktop's handlers, so a test opens nothing and sees what would be opened.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Every scheme that appears in the test addresses, refused ones included, so a refused address
    // that got through would be recorded rather than missed.
    static constexpr const char* kSchemes[] = {"https", "http", "file", "javascript", "ftp", "mailto", "data"};

    OpenedUrls()
    {
        for (const char* scheme : kSchemes) {
            // The handler is called by slot name, so "open" has to stay declared under public
            // slots, with Q_OBJECT and the moc include at the end of the file.
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // Undoes each registration made in the constructor, so the handlers do not outlive this
    // recorder.
    ~OpenedUrls() override
    {
        for (const char* scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    // Each address handed to a handler, in order of arrival.
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

class UrlLauncherTest : public ::testing::Test {
protected:
    UrlLauncherTest() { harness.registerPlugin<UrlLauncherPlugin>(); }

    // The address may be any Value, so a non-text one can be sent as well.
    MethodResponse call(const char* method, const Value& url)
    {
        return harness.call(QStringLiteral("url_launcher"), QString::fromLatin1(method), ValueMap{{QStringLiteral("url"), url}});
    }

    PluginHarness harness;
    // Declared after harness, so it is built after the plugin is registered and destroyed before
    // the harness.
    OpenedUrls opened;
};

TEST_F(UrlLauncherTest, anHttpsAddressCanBeLaunchedAndIsHandedToTheDesktop)
{
    const QString address = QStringLiteral("https://platform.example.com/account/api-keys");
    const MethodResponse can = call("canLaunch", address);
    ASSERT_TRUE(can.isSuccess());
    EXPECT_EQ(can.result, Value(true));
    // canLaunch only answers; the empty list shows it opened nothing.
    EXPECT_TRUE(opened.urls.isEmpty());

    const MethodResponse launched = call("launch", address);
    ASSERT_TRUE(launched.isSuccess());
    EXPECT_EQ(launched.result, Value(true));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first(), QUrl(address));
}

TEST_F(UrlLauncherTest, addressesOtherThanHttpOrHttpsAreRefusedAndNeverOpened)
{
    // Besides other schemes, these include https with no host or an empty host, a bare path, text
    // with no scheme, and the empty string.
    const char* const refused[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://example.com/file",
        "mailto:someone@example.com",
        "data:text/html,<script>1</script>",
        "https://",
        "https:///no-host",
        "/usr/bin/xdg-open",
        "example.com; rm -rf ~",
        "",
    };
    for (const char* address : refused) {
        SCOPED_TRACE(address);
        // Both methods must refuse every address with a false answer, not an error.
        for (const char* method : {"canLaunch", "launch"}) {
            const MethodResponse response = call(method, QString::fromUtf8(address));
            ASSERT_TRUE(response.isSuccess());
            EXPECT_EQ(response.result, Value(false));
        }
    }
    EXPECT_TRUE(opened.urls.isEmpty());

    // The scheme is matched without regard to case, as addresses allow.
    EXPECT_EQ(call("canLaunch", QStringLiteral("HTTP://example.com")).result, Value(true));
}

TEST_F(UrlLauncherTest, aUrlThatIsNotATextIsABadArgument)
{
    // An integer under "url" is the wrong type and gives the bad-args error code.
    const MethodResponse response = call("launch", 42);
    EXPECT_EQ(response.errorCode, QStringLiteral("bad-args"));
    EXPECT_TRUE(opened.urls.isEmpty());
}

}  // namespace

#include "url_launcher_test.moc"

/*
 * Tests WebDavClient against a real WebDAV server started once for the suite. Each test works in a
 * folder named after itself and reaches the server through a client made on first use. The tests
 * cover plain reads and writes, conditional writes keyed by ETag, authentication, certificate
 * trust, and the server going away and coming back. An address check runs without a server. A
 * scripted HTTPS server produces what the real server cannot easily be made to do, such as a full
 * disk or a dropped connection, and records the requests that went over the wire.
 */
#include "webdav_client.h"

#include <https_chat_server.h>
#include <webdav_server.h>

#include <QThread>

#include <gtest/gtest.h>

namespace velmora::sync {
namespace {

using Kind = WebDavError::Kind;
using velmora::testing::WebDavServer;

class WebDavClientTest : public ::testing::Test {
protected:
    // Static: one server for all tests of the suite, deleted once after the last.
    static void SetUpTestSuite() { server_ = new WebDavServer; }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server_->isRunning()) << server_->errorString().toStdString();
        // The folder is named after the test, so tests never see each other's objects. makeFolder
        // must succeed, which needs a name not yet on the server.
        folder_ = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(client().makeFolder(folder_).ok());
    }

    WebDavAccount account() const
    {
        return {server_->baseUrl(), server_->user(), server_->password(), server_->caFile()};
    }
    // Made on first use, after SetUp has checked that the server runs. Every test keeps this one
    // client.
    WebDavClient& client()
    {
        if (!client_)
            client_ = std::make_unique<WebDavClient>(account());
        return *client_;
    }
    QString at(const QString& name) const { return folder_ + QLatin1Char('/') + name; }
    // Reads the ETag from a listing. Returns empty when listing fails or the name is absent.
    QByteArray etagOf(const QString& name)
    {
        auto listed = client().list(folder_);
        if (!listed.ok())
            return {};
        for (const WebDavEntry& entry : listed.value())
            if (entry.name == name)
                return entry.etag;
        return {};
    }

    static WebDavServer* server_;
    std::unique_ptr<WebDavClient> client_;
    QString folder_;
};

WebDavServer* WebDavClientTest::server_ = nullptr;

TEST_F(WebDavClientTest, WritesListsReadsAndRemovesObjects)
{
    // No ETag means create only. The scripted test shows it sent as If-None-Match: *.
    ASSERT_TRUE(client().put(at("one"), "first body", std::nullopt).ok());
    ASSERT_TRUE(client().put(at("two"), QByteArray(5000, 'x'), std::nullopt).ok());

    auto listed = client().list(folder_);
    ASSERT_TRUE(listed.ok()) << listed.error().message.toStdString();
    ASSERT_EQ(listed.value().size(), 2);
    std::map<QString, WebDavEntry> byName;
    for (const WebDavEntry& entry : listed.value())
        byName[entry.name] = entry;
    // "first body" is 10 bytes long.
    EXPECT_EQ(byName["one"].size, 10);
    EXPECT_EQ(byName["two"].size, 5000);
    EXPECT_FALSE(byName["one"].etag.isEmpty());
    EXPECT_FALSE(byName["one"].isFolder);

    auto read = client().get(at("one"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().body, "first body");

    ASSERT_TRUE(client().remove(at("one")).ok());
    // Once removed, get and a second remove both report NotFound, and so does listing a folder
    // that does not exist.
    EXPECT_TRUE(client().get(at("one")).failedWith(Kind::NotFound));
    EXPECT_TRUE(client().remove(at("one")).failedWith(Kind::NotFound));
    EXPECT_TRUE(client().list(folder_ + QStringLiteral("/missing")).failedWith(Kind::NotFound));
}

TEST_F(WebDavClientTest, NoWriteReplacesAVersionItHasNotSeen)
{
    ASSERT_TRUE(client().put(at("c"), "device A", std::nullopt).ok());
    // A new object only where nothing is.
    EXPECT_TRUE(client().put(at("c"), "device B", std::nullopt).failedWith(Kind::PreconditionFailed));
    // A wrong ETag refuses both the write and the remove, and the body written first is kept.
    EXPECT_TRUE(client().put(at("c"), "device B", QByteArray("\"not-the-etag\"")).failedWith(Kind::PreconditionFailed));
    EXPECT_TRUE(client().remove(at("c"), QByteArray("\"not-the-etag\"")).failedWith(Kind::PreconditionFailed));
    EXPECT_EQ(client().get(at("c")).value().body, "device A");
}

// Apache marks the ETag of a file changed within the last second weak, and If-Match compares
// strongly: a write right after another is refused although nothing else changed. The caller sees
// 412 and can read the object to tell that case from a real change.
TEST_F(WebDavClientTest, WeakEtagOfAFreshWriteGivesPreconditionFailed)
{
    ASSERT_TRUE(client().put(at("w"), "version 1", std::nullopt).ok());
    const QByteArray fresh = etagOf("w");
    ASSERT_TRUE(fresh.startsWith("W/")) << fresh.toStdString();
    EXPECT_TRUE(client().put(at("w"), "version 2", fresh).failedWith(Kind::PreconditionFailed));
    EXPECT_EQ(client().get(at("w")).value().body, "version 1");

    // Waits over a second so the server reports a strong ETag. That ETag then matches, and the
    // conditional write succeeds.
    QThread::msleep(1100);
    const QByteArray settled = etagOf("w");
    ASSERT_FALSE(settled.startsWith("W/")) << settled.toStdString();
    auto written = client().put(at("w"), "version 2", settled);
    EXPECT_TRUE(written.ok()) << written.error().message.toStdString();
    EXPECT_EQ(client().get(at("w")).value().body, "version 2");
}

TEST_F(WebDavClientTest, WrongPasswordIsRefusedWithoutShowingIt)
{
    WebDavAccount wrong = account();
    wrong.password = QStringLiteral("not-the-password-42");
    WebDavClient refused(wrong);
    auto listed = refused.list(folder_);
    ASSERT_TRUE(listed.failedWith(Kind::Unauthorized));
    // The error message must never contain the password that was sent.
    EXPECT_FALSE(listed.error().message.contains(wrong.password));
    EXPECT_TRUE(refused.put(at("x"), "body", std::nullopt).failedWith(Kind::Unauthorized));
}

TEST_F(WebDavClientTest, CertificateOfAnotherAuthorityIsRefused)
{
    WebDavAccount untrusted = account();
    untrusted.caFile.clear();  // the system's authorities never signed the test server
    EXPECT_TRUE(WebDavClient(untrusted).list(folder_).failedWith(Kind::Connection));
}

TEST_F(WebDavClientTest, ServerAwayIsAConnectionErrorAndBackLater)
{
    ASSERT_TRUE(client().put(at("kept"), "still here", std::nullopt).ok());
    // The same client must fail while the server is stopped and then work again after a restart,
    // without being recreated.
    server_->stop();
    EXPECT_TRUE(client().list(folder_).failedWith(Kind::Connection));
    EXPECT_TRUE(client().put(at("other"), "body", std::nullopt).failedWith(Kind::Connection));
    ASSERT_TRUE(server_->start()) << server_->errorString().toStdString();
    auto read = client().get(at("kept"));
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    EXPECT_EQ(read.value().body, "still here");
}

TEST_F(WebDavClientTest, SecondFolderLevelAndExistingFolder)
{
    EXPECT_TRUE(client().makeFolder(at("inner")).ok());
    // A second makeFolder of an existing folder fails.
    EXPECT_FALSE(client().makeFolder(at("inner")).ok());  // already there
    ASSERT_TRUE(client().put(at("inner/x"), "deep", std::nullopt).ok());
    auto listed = client().list(folder_);
    ASSERT_TRUE(listed.ok());
    // The listing is one level deep: it shows inner, but not inner/x.
    ASSERT_EQ(listed.value().size(), 1);
    EXPECT_TRUE(listed.value()[0].isFolder);
    EXPECT_EQ(listed.value()[0].name, "inner");
}

struct AddressCase {
    const char* address;
    bool accepted;
};

TEST(WebDavAddress, HttpsEverywhereHttpOnlyOnThisMachine)
{
    const AddressCase cases[] = {
        {"https://dav.example.org/remote.php/dav/files/me/", true},
        {"http://127.0.0.1:8080/dav", true},
        {"http://localhost/dav", true},
        {"http://[::1]:9000/", true},
        {"http://dav.example.org/dav", false},
        {"http://192.168.1.10/dav", false},
        {"ftp://127.0.0.1/dav", false},
        {"dav.example.org", false},
        {"", false},
    };
    for (const AddressCase& c : cases) {
        const auto error = WebDavClient::checkAddress(QString::fromUtf8(c.address));
        EXPECT_EQ(!error.has_value(), c.accepted) << c.address;
        if (error) {
            EXPECT_EQ(error->kind, Kind::InsecureAddress);
        }
    }
}

// What Apache cannot easily be made to do: a full disk, a connection that drops.
TEST(WebDavScriptedServer, FullServerAndDroppedConnection)
{
    using velmora::testing::HttpsChatServer;
    using velmora::testing::ScriptedReply;
    HttpsChatServer server;
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    WebDavClient client({QStringLiteral("https://127.0.0.1:%1/dav/").arg(server.port()), "u", "secret-pw",
                         server.caFile()});

    // A 507 reply maps to InsufficientStorage and keeps the status code in the error.
    server.setReply(ScriptedReply::answer(507, "", "text/plain"));
    auto full = client.put("obj", QByteArray(64 * 1024, 's'), std::nullopt);
    ASSERT_TRUE(full.failedWith(Kind::InsufficientStorage));
    EXPECT_EQ(full.error().status, 507);

    server.setReply(ScriptedReply::closeConnection());
    EXPECT_TRUE(client.put("obj", QByteArray(64 * 1024, 's'), std::nullopt).failedWith(Kind::Connection));

    // A 207 reply whose body is HTML, not a listing, is Malformed.
    server.setReply(ScriptedReply::answer(207, "<html>not a listing</html>", "text/html"));
    EXPECT_TRUE(client.list("").failedWith(Kind::Malformed));

    // What went over the wire: conditional writes, a depth-1 listing, basic auth.
    const auto requests = server.requests();
    // The first request is the first PUT, sent create-only with basic authentication. The last
    // request is the listing, sent as PROPFIND with Depth 1.
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/dav/obj");
    EXPECT_EQ(requests[0].header("If-None-Match"), "*");
    EXPECT_TRUE(requests[0].header("Authorization").startsWith("Basic "));
    EXPECT_EQ(requests.last().method, "PROPFIND");
    EXPECT_EQ(requests.last().header("Depth"), "1");
}

}  // namespace
}  // namespace velmora::sync

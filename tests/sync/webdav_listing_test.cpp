/*
 * Tests parseFolderListing, which turns a WebDAV multistatus answer into the entries that sit
 * directly inside one folder. Each parameterised case builds an answer with the multistatus and
 * response helpers and names the folder that was asked for. It then compares the parsed list, in
 * order, with the expected WebDavEntry values. A separate test feeds answers that are not a whole
 * multistatus and expects no value and a non-empty error.
 */
#include "webdav_listing.h"

#include <gtest/gtest.h>

namespace velmora::sync {
namespace {

// Binds the given prefix to the DAV: namespace on the root, so the prefix can vary without
// touching the response fragments.
QByteArray multistatus(const QByteArray& responses, const QByteArray& prefix = "D")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + prefix + ":multistatus xmlns:" + prefix
        + "=\"DAV:\">" + responses + "</" + prefix + ":multistatus>";
}

// Builds a response with a single propstat whose status defaults to 200 OK. The props go in raw,
// so they must already carry the D prefix.
QByteArray response(const QByteArray& href, const QByteArray& props, const QByteArray& status = "HTTP/1.1 200 OK")
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props + "</D:prop><D:status>"
        + status + "</D:status></D:propstat></D:response>";
}

// Per the cases, this gives an entry with this weak etag, length 3 and the collection flag false,
// because the resourcetype is empty.
const QByteArray fileProps = "<D:getetag>W/\"3-5f\"</D:getetag><D:getcontentlength>3</D:getcontentlength><D:resourcetype/>";
// There is no content length here, and the cases expect -1 for it and the collection flag set.
const QByteArray folderProps = "<D:resourcetype><D:collection/></D:resourcetype><D:getetag>\"f\"</D:getetag>";

struct ListingCase {
    const char* name;
    QByteArray answer;
    QString folder;
    QList<WebDavEntry> expected;
};

class FolderListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(FolderListing, ListsOnlyTheFoldersMembersWithWhatTheServerSaid)
{
    const ListingCase& c = GetParam();
    QString error;
    // The error is filled only for the refused answers; here it is streamed out when the parse
    // fails, so a failing case shows why.
    const auto entries = parseFolderListing(c.answer, c.folder, &error);
    ASSERT_TRUE(entries.has_value()) << error.toStdString();
    // Whole lists are compared, so both the order of entries and every field of each entry matter.
    EXPECT_EQ(*entries, c.expected);
}

// For example, WholeAddressesAndEncodedNames asks for "/v" without a trailing slash and gives
// absolute hrefs. The folder itself still drops out, "a%20b" becomes "a b", and "sub/" loses its
// slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderListing,
    ::testing::Values(
        ListingCase{"FolderItselfLeftOut",
                    multistatus(response("/v/", folderProps) + response("/v/a1", fileProps)),
                    "/v/",
                    {{"a1", "W/\"3-5f\"", 3, false}}},
        ListingCase{"WholeAddressesAndEncodedNames",
                    multistatus(response("https://h.example/v", folderProps)
                                + response("https://h.example/v/a%20b", fileProps)
                                + response("https://h.example/v/sub/", folderProps)),
                    "/v",
                    {{"a b", "W/\"3-5f\"", 3, false}, {"sub", "\"f\"", -1, true}}},
        ListingCase{"OtherNamespacePrefix",
                    "<?xml version=\"1.0\"?><x:multistatus xmlns:x=\"DAV:\"><x:response><x:href>/v/b</x:href>"
                    "<x:propstat><x:prop><x:getetag>\"e\"</x:getetag><x:getcontentlength>10</x:getcontentlength>"
                    "</x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response></x:multistatus>",
                    "/v/",
                    {{"b", "\"e\"", 10, false}}},
        // A property the server could not give comes in a propstat of its own, not 2xx.
        ListingCase{"FailedPropstatIgnored",
                    multistatus("<D:response><D:href>/v/c</D:href>"
                                "<D:propstat><D:prop><D:getetag>\"ok\"</D:getetag></D:prop>"
                                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                                "<D:propstat><D:prop><D:getcontentlength>99</D:getcontentlength></D:prop>"
                                "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>"),
                    "/v/",
                    {{"c", "\"ok\"", -1, false}}},
        ListingCase{"DeeperAndForeignPathsLeftOut",
                    multistatus(response("/v/sub/deep", fileProps) + response("/elsewhere/x", fileProps)
                                + response("/v/d", fileProps)),
                    "/v/",
                    {{"d", "W/\"3-5f\"", 3, false}}},
        ListingCase{"EmptyFolder", multistatus(response("/v/", folderProps)), "/v/", {}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

TEST(FolderListingRefused, AnswersThatAreNotAMultistatus)
{
    // The answers are an HTML page, plain text, an empty body, and a multistatus with its last
    // five bytes chopped off so its closing tag is cut. Each one must give no value and a
    // non-empty error.
    for (const QByteArray& answer : {QByteArray("<html><body>Login</body></html>"), QByteArray("not xml at all"),
                                     QByteArray(""), multistatus(response("/v/a", fileProps)).chopped(5)}) {
        QString error;
        EXPECT_FALSE(parseFolderListing(answer, "/v/", &error).has_value()) << answer.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

}  // namespace
}  // namespace velmora::sync

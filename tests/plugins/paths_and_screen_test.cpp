/*
 * Calls the path provider and screen retriever plug-ins through the harness and compares their
 * answers with the environment. The support folder must be the program's folder under
 * XDG_DATA_HOME and must exist. The documents and temporary folders must be absolute, and
 * downloads must answer not implemented. The primary display must match the QScreen's own values.
 */
#include "path_provider_plugin.h"
#include "plugin_harness.h"
#include "screen_retriever_plugin.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::engine::MethodResponse;

namespace {

// Runs at namespace scope, so HOME and the XDG variables point at a temporary folder before any
// test starts. The value records whether that folder was made.
const bool kTemporaryHome = useTemporaryHome();

class PathsAndScreenTest : public ::testing::Test {
protected:
    PathsAndScreenTest()
    {
        harness.registerPlugin<plugins::PathProviderPlugin>();
        harness.registerPlugin<plugins::ScreenRetrieverPlugin>();
    }

    PluginHarness harness;
};

TEST_F(PathsAndScreenTest, theSupportFolderIsTheProgramsDataFolderAndExists)
{
    ASSERT_TRUE(kTemporaryHome);
    const MethodResponse support = harness.call(QStringLiteral("path_provider"), QStringLiteral("getApplicationSupportDirectory"));
    ASSERT_TRUE(support.isSuccess()) << support.errorMessage.toStdString();
    // The expected folder is XDG_DATA_HOME with /Velmora appended, and it must be a directory once
    // the call has answered.
    EXPECT_EQ(support.result, Value(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Velmora")));
    EXPECT_TRUE(QFileInfo(support.result.toText()).isDir());

    for (const char* method : {"getApplicationDocumentsDirectory", "getTemporaryDirectory"}) {
        SCOPED_TRACE(method);
        const MethodResponse folder = harness.call(QStringLiteral("path_provider"), QString::fromLatin1(method));
        ASSERT_TRUE(folder.isSuccess());
        EXPECT_TRUE(QFileInfo(folder.result.toText()).isAbsolute());
    }
    // Downloads answers NotImplemented, which is a kind of its own rather than an error.
    EXPECT_EQ(harness.call(QStringLiteral("path_provider"), QStringLiteral("getDownloadsDirectory")).kind,
              MethodResponse::Kind::NotImplemented);
}

TEST_F(PathsAndScreenTest, thePrimaryDisplayIsDescribedInLogicalPixels)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const MethodResponse display = harness.call(QStringLiteral("screen_retriever"), QStringLiteral("getPrimaryDisplay"));
    ASSERT_TRUE(display.isSuccess());
    // The result is dereferenced as a map without a null check.
    const ValueMap& fields = *display.result.map();
    EXPECT_EQ(fields[u"name"], Value(screen->name()));
    // The size is the geometry's width and height in logical pixels, sent as doubles.
    EXPECT_EQ(fields[u"size"], Value(ValueMap{{QStringLiteral("width"), double(screen->geometry().width())},
                                              {QStringLiteral("height"), double(screen->geometry().height())}}));
    EXPECT_GT(fields[u"visibleSize"].map()->operator[](u"width").toDouble(), 0.0);
    // The scale factor is the screen's device pixel ratio.
    EXPECT_EQ(fields[u"scaleFactor"], Value(screen->devicePixelRatio()));
}

}  // namespace

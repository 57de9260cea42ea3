// Saves PNGs of the desktop window: the key dialog of a first start, the empty window, and a
// conversation with a Markdown reply holding a table and code. The appearance comes from
// VELMORA_APPEARANCE (light or dark).
#include "desktop_app.h"

#include <common_home_page_controller.h>

#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>

#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

bool save(velmora::testing::DesktopApp& app, const QDir& folder, const QString& name)
{
    QTest::qWait(600);  // transitions and the last frame
    const QString path = folder.filePath(name + u"-"_s + qEnvironmentVariable("VELMORA_APPEARANCE", u"system"_s) + u".png"_s);
    const bool saved = app.window()->grabWindow().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    QQuickStyle::setStyle(u"Basic"_s);
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmora_screenshot FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    try {
        using velmora::testing::DesktopApp;
        using velmora::testing::ScriptedReply;
        DesktopApp& app = DesktopApp::instance();
        bool ok = app.keyDialogOpenedAtStart() && save(app, folder, u"key-dialog"_s);
        app.reset();
        ok = save(app, folder, u"empty"_s) && ok;

        app.server().setReply(ScriptedReply::chatCompletion(
            u"Here are the **numbers** you asked for:\n\n"
            "| Language | Year | Typing |\n|---|---|---|\n| C++ | 1985 | static |\n| Python | 1991 | dynamic |\n\n"
            "A loop in `C++`:\n\n```cpp\nfor (int i = 0; i < 3; ++i)\n    std::cout << i << '\\n';\n```\n\n"
            "- one\n- two\n\n> Quoted advice with a [link](https://example.com)."_s));
        app.click(app.item(u"createButton"_s));
        if (!QTest::qWaitFor([&] { return !app.visibleItems(u"borderedTextAreaEditor"_s).isEmpty(); }))
            throw std::runtime_error("no conversation page appeared");
        app.click(app.visibleItems(u"borderedTextAreaEditor"_s).first());
        app.typeText(u"  Show me a table and some code, please.  "_s);
        app.key(Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return !app.home().isRequesting.value() && !app.visibleItems(u"copyButton"_s).isEmpty(); }, 15000))
            throw std::runtime_error("the reply never showed");
        ok = save(app, folder, u"conversation"_s) && ok;
        DesktopApp::shutdown();
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora_screenshot: %s\n", error.what());
        return 1;
    }
}

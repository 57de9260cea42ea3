// The real reply cell, in a message list as the conversation pages have it, in the desktop and
// the phone layout, offscreen with the software renderer:
// - a generated reply of about 150 KB (2,000 lines of headings, paragraphs with bold, inline
//   code and links, fenced code and small tables) fed in about 20,000 pieces as fast as the
//   main thread takes them, beside the same reply shown once finished: main-thread processor
//   time of each, the ratio, the longest main-thread stall while streaming, and resident memory
//   when done;
// - a conversation whose reply is a 1 MB table, a 1 MB paragraph or a 20,000-line code block:
//   the longest stall while it opens and while it is scrolled through, and the resident memory
//   it adds to the empty window.
// Each figure comes from a process of its own, so memory figures are not mixed. The streaming
// figures depend on how long the stream lasts (frames come at 60 a second meanwhile): read
// them with the machine's load. BENCH_REPLY_PIECES sets another number of pieces, for a
// shorter run under a profiler.
#include "app_harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <pthread.h>
#include <time.h>

namespace {

using namespace Qt::StringLiterals;

QString selfPath;

double residentMegabytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

double mainThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// About 150 KB in 2,000 lines of the blocks a long answer has.
QString mixedReply()
{
    QString out;
    int line = 0;
    for (int section = 0; line < 2000; ++section) {
        out += u"## Section %1: results and notes\n\n"_s.arg(section);
        out += u"This paragraph explains **step %1** with `inline_code(%1)` and a [link](https://example.com/%1). "
               "It goes on for a while so that it wraps over several lines in the bubble, as a real "
               "answer's paragraphs do.\nA second line of the same paragraph follows here.\n\n"_s.arg(section);
        out += u"```cpp\nint value%1 = compute(%1);\nfor (int i = 0; i < value%1; ++i)\n    total += i * %1;\n"
               "return total;\n```\n\n"_s.arg(section);
        out += u"| name | value | note |\n|---|---:|---|\n| alpha | %1 | first |\n| beta | %2 | second |\n"
               "| gamma | %3 | third |\n\n"_s.arg(section).arg(section * 2).arg(section * 3);
        out += u"- point one about %1\n- point two with *emphasis*\n- point three\n\n"_s.arg(section);
        line += 24;
    }
    return out;
}

QString bigReply(const QString& kind)
{
    QString out;
    if (kind == u"table"_s) {
        out = u"| a | b | c | d | e | f | g | h | i | j |\n|---|---|---|---|---|---|---|---|---|---|\n"_s;
        for (int row = 0; out.size() < 1024 * 1024; ++row)
            out += u"| %1 | cell | more | text | %1 | x | yy | zzz | w | end |\n"_s.arg(row);
    } else if (kind == u"paragraph"_s) {
        for (int word = 0; out.size() < 1024 * 1024; ++word)
            out += u"word%1 "_s.arg(word % 1000);
    } else {
        out = u"```\n"_s;
        for (int line = 0; line < 20000; ++line)
            out += u"    let value_%1 = compute(%1, \"text\"); // line %1\n"_s.arg(line);
        out += u"```\n"_s;
    }
    return out;
}

// A message list holding one reply cell, as the pages have it, that follows its end.
struct ReplyWindow {
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    QQuickItem* list = nullptr;
    QObject* cell = nullptr;

    explicit ReplyWindow(bool desktop)
    {
        auto& app = velmora::testing::AppHarness::instance(desktop ? velmora::testing::AppHarness::Layout::Desktop
                                                                   : velmora::testing::AppHarness::Layout::Phone);
        app.window()->hide();
        QQmlComponent component(app.qmlEngine());
        component.setData(QByteArray(R"(
import QtQuick
import Velmora.App
import Velmora.Controls
Window {
    width: %1; height: %2
    visible: true
    property alias list: list
    ListView {
        id: list
        objectName: "messageList"
        anchors.fill: parent
        clip: true
        cacheBuffer: 2000
        spacing: 16
        model: 1
        delegate: ConversationTextCell {
            objectName: "replyCell"
            width: ListView.view.width
            content: null
            status: 1
            isUser: false
            desktopLayout: %3
            stoppable: true
        }
    }
    EndFollower { id: follower; view: list }
    Component.onCompleted: follower.follow()
})")
                              .replace("%1", desktop ? "900" : "390")
                              .replace("%2", desktop ? "680" : "844")
                              .replace("%3", desktop ? "true" : "false"),
                          QUrl(u"qrc:/bench_reply.qml"_s));
        root.reset(component.create());
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        window = qobject_cast<QQuickWindow*>(root.get());
        list = root->property("list").value<QQuickItem*>();
        velmora::testing::AppHarness::runUntil(
            [&] { return (cell = app.visibleItems(u"replyCell"_s, window->contentItem()).value(0)); }, 10000);
        if (!cell)
            qFatal("the reply cell was not made");
    }
};

// Runs the event loop for a while asking for frames all the time, as an animation would;
// returns the longest turn of the loop in wall time.
struct Turns {
    double longestMs = 0;
    double longestCpuMs = 0;

    // One turn of the loop; with askForFrame the window is asked for a frame first, otherwise
    // it draws when its content asks, at the display's rate.
    void turn(QQuickWindow* window, bool askForFrame = true)
    {
        QElapsedTimer clock;
        clock.start();
        const double cpu = mainThreadCpuMs();
        if (askForFrame)
            window->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestMs = qMax(longestMs, double(clock.nsecsElapsed()) / 1e6);
        longestCpuMs = qMax(longestCpuMs, mainThreadCpuMs() - cpu);
    }

    void runFor(QQuickWindow* window, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            turn(window);
    }
};

// "show <desktop|phone>": prints "show <cpu ms> <rss MB>".
int showOnce(bool desktop)
{
    ReplyWindow view(desktop);
    Turns idle;
    idle.runFor(view.window, 500);
    const QString reply = mixedReply();
    const double cpu = mainThreadCpuMs();
    view.cell->setProperty("content", reply);
    Turns turns;
    turns.runFor(view.window, 1000);
    std::printf("show %.1f %.1f\n", mainThreadCpuMs() - cpu - 0, residentMegabytes());
    return 0;
}

// "stream <desktop|phone>": prints
// "stream <cpu ms> <longest stall ms> <longest stall cpu ms> <rss MB> <frames>".
int stream(bool desktop)
{
    ReplyWindow view(desktop);
    Turns idle;
    idle.runFor(view.window, 500);
    const QString reply = mixedReply();
    const int pieces = qEnvironmentVariableIntValue("BENCH_REPLY_PIECES") > 0 ? qEnvironmentVariableIntValue("BENCH_REPLY_PIECES") : 20000;
    const qsizetype pieceSize = qMax<qsizetype>(1, reply.size() / pieces);
    const double cpu = mainThreadCpuMs();
    view.cell->setProperty("status", 2);
    Turns turns;
    int frames = 0;
    QObject::connect(view.window, &QQuickWindow::frameSwapped, view.window, [&] { ++frames; });
    for (qsizetype end = pieceSize; end < reply.size() + pieceSize; end += pieceSize) {
        view.cell->setProperty("replyText", reply.left(qMin(end, reply.size())));
        turns.turn(view.window, false);
    }
    view.cell->setProperty("content", reply);
    view.cell->setProperty("status", 1);
    view.cell->setProperty("replyText", QString());
    turns.runFor(view.window, 1000);
    std::printf("stream %.1f %.1f %.1f %.1f %d\n", mainThreadCpuMs() - cpu, turns.longestMs, turns.longestCpuMs,
                residentMegabytes(), frames);
    return 0;
}

// "open <table|paragraph|code> <desktop|phone>": prints
// "open <stall opening ms> <stall scrolling ms> <rss above empty MB> <reply MB>".
int openBig(const QString& kind, bool desktop)
{
    ReplyWindow view(desktop);
    const QString reply = bigReply(kind);
    Turns idle;
    idle.runFor(view.window, 500);
    const double empty = residentMegabytes();
    view.cell->setProperty("content", reply);
    Turns opening;
    opening.runFor(view.window, 1500);
    // Through the whole reply, a screen at a time from its top.
    Turns scrolling;
    QMetaObject::invokeMethod(view.list, "positionViewAtBeginning");
    for (int step = 0; step < 400 && !view.list->property("atYEnd").toBool(); ++step) {
        view.list->setProperty("contentY", view.list->property("contentY").toReal() + view.list->height() * 0.9);
        scrolling.turn(view.window);
        scrolling.turn(view.window);
    }
    scrolling.runFor(view.window, 300);
    std::printf("open %.1f %.1f %.1f %.2f\n", opening.longestMs, scrolling.longestMs, residentMegabytes() - empty,
                double(reply.toUtf8().size()) / (1024.0 * 1024.0));
    return 0;
}

QList<double> runScenario(const QStringList& arguments, const QByteArray& tag)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
    // The offscreen platform draws a frame 5 ms after it is asked for one; a display does at
    // most 60 a second.
    environment.insert(u"QT_QPA_UPDATE_IDLE_TIME"_s, u"16"_s);
    process.setProcessEnvironment(environment);
    process.start(selfPath, arguments);
    if (!process.waitForFinished(600000))
        process.kill();
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith(tag + ' ')) {
            QList<double> figures;
            for (const QByteArray& figure : line.split(' ').mid(1))
                figures << figure.toDouble();
            return figures;
        }
    }
    std::fprintf(stderr, "%s\n", process.readAllStandardError().right(2000).constData());
    return {};
}

void BM_StreamMixedReply(benchmark::State& state, const char* layout)
{
    for (auto _ : state) {
        const QList<double> shown = runScenario({u"--show"_s, QString::fromLatin1(layout)}, "show");
        const QList<double> streamed = runScenario({u"--stream"_s, QString::fromLatin1(layout)}, "stream");
        if (shown.size() != 2 || streamed.size() != 5) {
            state.SkipWithError("a scenario could not be measured");
            return;
        }
        state.SetIterationTime(streamed[0] / 1e3);
        state.counters["show_cpu_ms"] = shown[0];
        state.counters["stream_cpu_ms"] = streamed[0];
        state.counters["cpu_x_show"] = streamed[0] / qMax(1.0, shown[0]);
        state.counters["longest_stall_ms"] = streamed[1];
        state.counters["longest_stall_cpu_ms"] = streamed[2];
        state.counters["show_rss_mb"] = shown[1];
        state.counters["stream_rss_mb"] = streamed[3];
        state.counters["rss_above_show_mb"] = streamed[3] - shown[1];
        state.counters["frames"] = streamed[4];
    }
}

void BM_OpenBigReply(benchmark::State& state, const char* kind, const char* layout)
{
    for (auto _ : state) {
        const QList<double> figures =
            runScenario({u"--open"_s, QString::fromLatin1(kind), QString::fromLatin1(layout)}, "open");
        if (figures.size() != 4) {
            state.SkipWithError("the reply could not be opened and measured");
            return;
        }
        state.SetIterationTime(figures[0] / 1e3);
        state.counters["stall_opening_ms"] = figures[0];
        state.counters["stall_scrolling_ms"] = figures[1];
        state.counters["rss_above_empty_mb"] = figures[2];
        state.counters["rss_x_reply"] = figures[2] / figures[3];
    }
}

BENCHMARK_CAPTURE(BM_StreamMixedReply, desktop, "desktop")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamMixedReply, phone, "phone")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBigReply, table_desktop, "table", "desktop")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBigReply, paragraph_desktop, "paragraph", "desktop")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBigReply, code_desktop, "code", "desktop")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBigReply, table_phone, "table", "phone")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBigReply, paragraph_phone, "paragraph", "phone")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBigReply, code_phone, "code", "phone")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3) {
        const QString mode = QString::fromLocal8Bit(argv[1]);
        const bool desktop = QString::fromLocal8Bit(argv[argc - 1]) != u"phone"_s;
        if (mode == u"--show"_s || mode == u"--stream"_s || mode == u"--open"_s) {
            QQuickStyle::setStyle(u"Basic"_s);
            QGuiApplication application(argc, argv);
            const int result = mode == u"--show"_s     ? showOnce(desktop)
                               : mode == u"--stream"_s ? stream(desktop)
                                                       : openBig(QString::fromLocal8Bit(argv[2]), desktop);
            std::fflush(stdout);
            velmora::testing::AppHarness::shutdown();
            return result;
        }
    }
    QCoreApplication application(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

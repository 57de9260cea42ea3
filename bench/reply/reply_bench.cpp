// The reply as it really travels, in the desktop and the phone layout, offscreen with the
// software renderer:
// - the real App with "Show replies as they are written" on, a generated reply of about 150 KB
//   (2,000 lines of headings, paragraphs with bold, inline code and links, fenced code and small
//   tables) streamed by the local HTTPS service in about 20,000 pieces, all at once ("fast":
//   they come as fast as the program takes them) and at a steady 500 a second; beside the same
//   reply unstreamed, shown once it is complete. For each: the main thread's processor time from
//   sending to the stored reply and its layout, the ratio, the longest main-thread stall, the
//   resident memory when done, and what a second of streaming costs;
// - the real reply cell in a message list, as the pages have it, whose reply is a 1 MB table, a
//   1 MB paragraph or a 20,000-line code block: the longest stall while it opens and while it is
//   scrolled through, and the resident memory it adds to the empty window.
// Each figure comes from a process of its own, so memory figures are not mixed; read them with
// the machine's load. BENCH_REPLY_PIECES sets another number of pieces, for a shorter run under
// a profiler. Run it under scripts/with-keyring.
#include "app_harness.h"
#include "resident_memory.h"

#include <common_home_page_controller.h>
#include <conversation_page_state.h>
#include <macos_home_page.h>
#include <message.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <pthread.h>
#include <time.h>

namespace {

using velmora::bench::residentMegabytes;

using namespace Qt::StringLiterals;

QString selfPath;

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

// About 1 MB, or about 1 KB when small.
QString bigReply(const QString& kind, bool small)
{
    const qsizetype size = small ? 1024 : 1024 * 1024;
    QString out;
    if (kind == u"table"_s) {
        out = u"| a | b | c | d | e | f | g | h | i | j |\n|---|---|---|---|---|---|---|---|---|---|\n"_s;
        for (int row = 0; out.size() < size; ++row)
            out += u"| %1 | cell | more | text | %1 | x | yy | zzz | w | end |\n"_s.arg(row);
    } else if (kind == u"paragraph"_s) {
        for (int word = 0; out.size() < size; ++word)
            out += u"word%1 "_s.arg(word % 1000);
    } else {
        out = u"```\n"_s;
        for (int line = 0; line < size / 50; ++line)
            out += u"    let value_%1 = compute(%1, \"text\"); // line %1\n"_s.arg(line);
        out += u"```\n"_s;
    }
    // Of its own size, as a reply read from the service or the store is.
    out.squeeze();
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

// Runs the program's event loop until `done` holds. A beat every few milliseconds notes how
// long the loop was away: the longest main-thread stall meanwhile, in wall time, and in the
// main thread's processor time between two beats, which a loaded machine does not inflate.
struct EventLoopWatch {
    static constexpr int beatMs = 4;
    double longestStallMs = 0;
    double longestBusyMs = 0;

    bool runUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QEventLoop loop;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(beatMs);
        QElapsedTimer sinceBeat;
        QElapsedTimer total;
        bool held = false;
        double cpuAtBeat = mainThreadCpuMs();
        QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
            longestStallMs = qMax(longestStallMs, double(sinceBeat.nsecsElapsed()) / 1e6 - beatMs);
            sinceBeat.start();
            const double cpu = mainThreadCpuMs();
            longestBusyMs = qMax(longestBusyMs, cpu - cpuAtBeat);
            cpuAtBeat = cpu;
            if ((held = done()) || total.elapsed() > timeoutMs)
                loop.quit();
        });
        sinceBeat.start();
        total.start();
        beat.start();
        loop.exec();
        return held;
    }

    void runFor(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        runUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
    }
};

// The real App in one layout with "Show replies as they are written" as asked, an empty
// conversation open, and the local service answering as told.
struct AppSession {
    velmora::testing::AppHarness& app;
    velmora::app::ConversationPageState* page = nullptr;

    AppSession(bool desktop, bool streamed)
        : app(velmora::testing::AppHarness::instance(desktop ? velmora::testing::AppHarness::Layout::Desktop
                                                             : velmora::testing::AppHarness::Layout::Phone))
    {
        using velmora::testing::AppHarness;
        app.reset();
        app.setStreamReplies(streamed);
        if (desktop) {
            app.click(app.item(u"createButton"_s));
            AppHarness::runUntil([&] { return (page = app.homeState().currentPage()) != nullptr; }, 10000);
        } else {
            AppHarness::runUntil([&] { return !app.item(u"myApp"_s)->property("busy").toBool(); }, 10000);
            app.tap(app.item(u"iosCreateButton"_s));
            AppHarness::runUntil(
                [&] {
                    QQuickItem* shown = app.visibleItems(u"iosConversationPage"_s).value(0);
                    page = shown ? qvariant_cast<velmora::app::ConversationPageState*>(shown->property("pageState"))
                                 : nullptr;
                    return page && !app.item(u"myApp"_s)->property("busy").toBool();
                },
                10000);
        }
        if (!page)
            qFatal("no conversation page opened");
    }

    bool replyStored() const
    {
        const auto& messages = page->conversation()->messages;
        return messages.size() == 2 && messages.last().status == MessageStatus::success && messages.last().content;
    }

    // Sends a message and runs the loop until the reply is stored and the window has settled.
    // Returns the main thread's processor time for all of it, in ms.
    double exchange(EventLoopWatch& watch, int timeoutMs)
    {
        EventLoopWatch settle;
        settle.runFor(1000);
        const double cpu = mainThreadCpuMs();
        page->setMessageText(u"write it"_s);
        page->submitMessage();
        if (!watch.runUntil([&] { return replyStored(); }, timeoutMs))
            qFatal("the reply was not stored");
        // The layout of the whole reply once it is complete, and the frames that show it.
        watch.runFor(1000);
        return mainThreadCpuMs() - cpu;
    }
};

// "show <desktop|phone>": the reply unstreamed, shown once it is complete. Prints
// "show <cpu ms> <rss MB>".
int showOnce(bool desktop)
{
    AppSession session(desktop, false);
    session.app.server().setReply(velmora::testing::ScriptedReply::chatCompletion(mixedReply()));
    EventLoopWatch watch;
    const double cpu = session.exchange(watch, 60000);
    std::printf("show %.1f %.1f\n", cpu, residentMegabytes());
    return 0;
}

// "stream <rate> <desktop|phone>": the reply in about 20,000 pieces from the service, all at
// once ("fast"), or at a steady number of pieces a second. Prints
// "stream <cpu ms> <longest stall ms> <rss MB> <frames> <stream seconds> <longest busy ms>".
int stream(const QString& rate, bool desktop)
{
    using velmora::testing::ScriptedReply;
    AppSession session(desktop, true);
    const QString reply = mixedReply();
    const int pieces = qEnvironmentVariableIntValue("BENCH_REPLY_PIECES") > 0 ? qEnvironmentVariableIntValue("BENCH_REPLY_PIECES") : 20000;
    const qsizetype pieceSize = qMax<qsizetype>(1, reply.size() / pieces);
    QList<QByteArray> events;
    for (qsizetype start = 0; start < reply.size(); start += pieceSize)
        events << ScriptedReply::chatChunkEvent(reply.mid(start, pieceSize));
    events << QByteArray("data: [DONE]\n\n");
    ScriptedReply streamed = ScriptedReply::stream(events);
    streamed.pieceInterval = std::chrono::milliseconds(rate == u"fast"_s ? 0 : qMax(1, 1000 / qMax(1, rate.toInt())));
    session.app.server().setReply(streamed);

    int frames = 0;
    QObject::connect(session.app.window(), &QQuickWindow::frameSwapped, session.app.window(), [&] { ++frames; });
    // From the first text shown to the last.
    QElapsedTimer streaming;
    double streamSeconds = 0;
    QObject::connect(&session.app.home(), &velmora::app::CommonHomePageController::replyTextChanged, session.page, [&] {
        if (session.app.home().replyText.value().isEmpty())
            return;
        if (!streaming.isValid())
            streaming.start();
        streamSeconds = double(streaming.nsecsElapsed()) / 1e9;
    });
    EventLoopWatch watch;
    const double cpu = session.exchange(watch, 300000);
    std::printf("stream %.1f %.1f %.1f %d %.2f %.1f\n", cpu, watch.longestStallMs, residentMegabytes(), frames,
                streamSeconds, watch.longestBusyMs);
    return 0;
}

// "open <table|paragraph|code> [small] <desktop|phone>": prints
// "open <stall opening ms> <stall scrolling ms> <rss above empty MB> <reply MB> <busy opening ms>
// <busy scrolling ms>".
int openBig(const QString& kind, bool small, bool desktop)
{
    ReplyWindow view(desktop);
    const QString reply = bigReply(kind, small);
    EventLoopWatch idle;
    idle.runFor(500);
    const double empty = residentMegabytes();
    const qreal emptyHeight = view.list->property("contentHeight").toReal();
    view.cell->setProperty("content", reply);
    EventLoopWatch opening;
    // A long reply is laid out on a worker, slower on a loaded machine: until its rows are in
    // the list, then a while longer for the rows near the view.
    opening.runUntil([&] { return view.list->property("contentHeight").toReal() != emptyHeight; }, 60000);
    opening.runFor(1500);
    // Through the whole reply, nine tenths of a screen every other frame, from its top.
    QMetaObject::invokeMethod(view.list, "positionViewAtBeginning");
    EventLoopWatch scrolling;
    QTimer scroller;
    int steps = 0;
    QObject::connect(&scroller, &QTimer::timeout, view.list, [&] {
        ++steps;
        view.list->setProperty("contentY", view.list->property("contentY").toReal() + view.list->height() * 0.9);
    });
    scroller.start(32);
    scrolling.runUntil([&] { return steps >= 400 || view.list->property("atYEnd").toBool(); }, 60000);
    scroller.stop();
    scrolling.runFor(300);
    std::printf("open %.1f %.1f %.1f %.2f %.1f %.1f\n", opening.longestStallMs, scrolling.longestStallMs,
                residentMegabytes() - empty, double(reply.toUtf8().size()) / (1024.0 * 1024.0), opening.longestBusyMs,
                scrolling.longestBusyMs);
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

void BM_StreamMixedReply(benchmark::State& state, const char* rate, const char* layout)
{
    for (auto _ : state) {
        const QList<double> shown = runScenario({u"--show"_s, QString::fromLatin1(layout)}, "show");
        const QList<double> streamed =
            runScenario({u"--stream"_s, QString::fromLatin1(rate), QString::fromLatin1(layout)}, "stream");
        if (shown.size() != 2 || streamed.size() != 6) {
            state.SkipWithError("a scenario could not be measured");
            return;
        }
        state.SetIterationTime(streamed[0] / 1e3);
        state.counters["show_cpu_ms"] = shown[0];
        state.counters["stream_cpu_ms"] = streamed[0];
        state.counters["cpu_x_show"] = streamed[0] / qMax(1.0, shown[0]);
        state.counters["longest_stall_ms"] = streamed[1];
        state.counters["longest_busy_ms"] = streamed[5];
        state.counters["show_rss_mb"] = shown[1];
        state.counters["stream_rss_mb"] = streamed[2];
        state.counters["rss_above_show_mb"] = streamed[2] - shown[1];
        state.counters["frames"] = streamed[3];
        state.counters["stream_s"] = streamed[4];
        // What a second of streaming costs the main thread, in ms.
        state.counters["cpu_ms_per_stream_s"] = streamed[4] > 0 ? streamed[0] / streamed[4] : 0;
    }
}

// Beside the figures of the 1 MB reply, those of a 1 KB reply of the same kind: what showing any
// such reply costs the first time (its views' types, fonts and caches), whatever its size.
void BM_OpenBigReply(benchmark::State& state, const char* kind, const char* layout)
{
    for (auto _ : state) {
        const QList<double> figures =
            runScenario({u"--open"_s, QString::fromLatin1(kind), QString::fromLatin1(layout)}, "open");
        const QList<double> small =
            runScenario({u"--open"_s, QString::fromLatin1(kind), u"small"_s, QString::fromLatin1(layout)}, "open");
        if (figures.size() != 6 || small.size() != 6) {
            state.SkipWithError("the reply could not be opened and measured");
            return;
        }
        state.SetIterationTime(figures[0] / 1e3);
        state.counters["stall_opening_ms"] = figures[0];
        state.counters["stall_scrolling_ms"] = figures[1];
        state.counters["busy_opening_ms"] = figures[4];
        state.counters["busy_scrolling_ms"] = figures[5];
        state.counters["rss_above_empty_mb"] = figures[2];
        state.counters["rss_x_reply"] = figures[2] / figures[3];
        state.counters["small_stall_opening_ms"] = small[0];
        state.counters["small_busy_opening_ms"] = small[4];
        state.counters["small_rss_above_empty_mb"] = small[2];
    }
}

BENCHMARK_CAPTURE(BM_StreamMixedReply, fast_desktop, "fast", "desktop")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamMixedReply, fast_phone, "fast", "phone")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamMixedReply, steady500_desktop, "500", "desktop")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamMixedReply, steady500_phone, "500", "phone")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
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
                               : mode == u"--stream"_s ? stream(QString::fromLocal8Bit(argv[2]), desktop)
                                                       : openBig(QString::fromLocal8Bit(argv[2]),
                                                                 argc > 4 && QByteArray(argv[3]) == "small", desktop);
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

// A service that streams small pieces as fast as loopback carries them, for up to 60 s, into the
// real desktop page (offscreen, software renderer) with "Show replies as they are written" on:
// the resident memory it adds above the idle program, how the reply ends and whether it is
// stored, and how long Stop takes to close the connection and to end the request. The same
// without a page showing the reply ("NoView") measures the road up to the views alone. Each run is a
// process of its own; a run that passes +2 GB above idle is given up (and said so), so that a
// runaway build cannot take the machine down. Run it under scripts/with-keyring.
#include "app_harness.h"
#include "resident_memory.h"

#include <ai_chat_server.h>
#include <app_locallizations.h>
#include <common_home_page_controller.h>
#include <macos_home_page.h>

#include <QCoroTask>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

using velmora::bench::residentMegabytes;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velmora::testing::AppHarness;
using velmora::testing::ScriptedReply;

constexpr double giveUpAboveIdleMb = 2048;
constexpr int floodSeconds = 60;

QString selfPath;

// Reads the resident memory every 20 ms on a thread of its own: the main thread may be the
// one that is stuck.
class PeakMemory {
public:
    PeakMemory()
        : thread_([this] {
              while (!stop_) {
                  const double now = residentMegabytes();
                  if (now > peak_)
                      peak_ = now;
                  std::this_thread::sleep_for(20ms);
              }
          })
    {
    }
    ~PeakMemory()
    {
        stop_ = true;
        thread_.join();
    }
    double peak() const { return peak_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

// Markdown-like pieces: short words, a paragraph now and then.
ScriptedReply flood()
{
    return ScriptedReply::flood({ScriptedReply::chatChunkEvent(u"Lorem "_s), ScriptedReply::chatChunkEvent(u"ipsum "_s),
                                 ScriptedReply::chatChunkEvent(u"dolor "_s), ScriptedReply::chatChunkEvent(u"sit "_s),
                                 ScriptedReply::chatChunkEvent(u"amet.\n\n"_s)},
                                std::chrono::seconds(floodSeconds));
}

// In the child: prints "figures <name> <value> ..." on standard output and returns 0 when the run
// could be measured.
int floodRun(int argc, char** argv, bool stop, bool view)
{
    QQuickStyle::setStyle(u"Basic"_s);
    QGuiApplication application(argc, argv);
    auto& app = AppHarness::instance();
    app.reset();
    app.setStreamReplies(true);
    app.click(app.item(u"createButton"_s));
    if (!AppHarness::runUntil([&] { return app.homeState().currentPage() != nullptr; }, 10000))
        return 1;
    auto* page = app.homeState().currentPage();
    std::optional<QCoro::Task<velmora::app::ChatExchange>> exchange;
    AppHarness::runUntil([] { return false; }, 1000);
    const double idle = residentMegabytes();
    const QString toast = u"The connection ended before the reply was complete; the part that came is kept"_s;
    const qsizetype toastsBefore = AppHarness::toastCount(toast);

    PeakMemory peak;
    app.server().setReply(flood());
    if (view) {
        page->setMessageText(u"flood me"_s);
        page->submitMessage();
    } else {
        exchange = velmora::app::AiChatServer::exchange({Message(u"user"_s, u"flood me"_s, MessageStatus::success)},
                                                        velmora::app::AppLocalizations::of());
    }
    QElapsedTimer clock;
    clock.start();
    bool gaveUp = false;
    const auto running = [&] {
        if (peak.peak() - idle > giveUpAboveIdleMb) {
            gaveUp = true;
            return false;
        }
        return app.home().isRequesting.value();
    };
    double stopToClosedMs = -1;
    double stopToEndedMs = -1;
    if (stop) {
        AppHarness::runUntil([&] { return !running(); }, 1000);
        if (!gaveUp && app.home().isRequesting.value()) {
            QElapsedTimer sinceStop;
            sinceStop.start();
            app.home().stopRequest();
            // Polled without sleeping, as the program's own loop runs.
            while (app.server().closedByClient() == 0 && sinceStop.elapsed() < 30000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                if (app.home().isRequesting.value() || stopToEndedMs >= 0)
                    continue;
                stopToEndedMs = double(sinceStop.nsecsElapsed()) / 1e6;
            }
            stopToClosedMs = app.server().closedByClient() > 0 ? double(sinceStop.nsecsElapsed()) / 1e6 : -1;
            AppHarness::runUntil([&] { return !app.home().isRequesting.value(); }, 30000);
            if (stopToEndedMs < 0 && !app.home().isRequesting.value())
                stopToEndedMs = double(sinceStop.nsecsElapsed()) / 1e6;
        }
    } else {
        AppHarness::runUntil([&] { return !running(); }, (floodSeconds + 30) * 1000);
    }
    const double endedAfter = double(clock.nsecsElapsed()) / 1e9;
    const bool ended = !app.home().isRequesting.value();
    AppHarness::runUntil([] { return false; }, 500);

    const auto& messages = page->conversation()->messages;
    bool storedReply = ended && messages.size() == 2 && messages.last().content && !messages.last().content->isEmpty();
    qsizetype replySize = storedReply ? messages.last().content->size() : 0;
    bool cutOff = AppHarness::toastCount(toast) > toastsBefore;
    if (exchange && exchange->isReady()) {
        // Kept by the page when there is one; here, what the page would keep.
        const velmora::app::ChatExchange exchanged = QCoro::waitFor(std::move(*exchange));
        storedReply = exchanged.reply && exchanged.reply->content;
        replySize = storedReply ? exchanged.reply->content->size() : 0;
        cutOff = exchanged.cutOff;
    }
    std::printf("figures idle_mb %.1f peak_above_idle_mb %.1f ended %d ended_after_s %.2f gave_up %d sent_mb %.2f "
                "reply_kb %.1f stored %d cut_off_toast %d stop_to_closed_ms %.1f stop_to_ended_ms %.1f\n",
                idle, peak.peak() - idle, int(ended), endedAfter, int(gaveUp), double(app.server().bodyBytesSent()) / 1048576.0,
                double(replySize) / 1024.0, int(storedReply), int(cutOff), stopToClosedMs, stopToEndedMs);
    std::fflush(stdout);
    if (gaveUp)
        std::_Exit(2);  // the App is in no state to be taken down in order
    AppHarness::shutdown();
    return 0;
}

void runChild(benchmark::State& state, const char* mode)
{
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
        process.setProcessEnvironment(environment);
        process.start(selfPath, {QString::fromLatin1(mode)});
        process.waitForFinished((floodSeconds + 120) * 1000);
        QList<QByteArray> figures;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("figures "))
                figures = line.split(' ');
        }
        if (figures.size() < 3) {
            std::fprintf(stderr, "%s\n", process.readAllStandardError().right(2000).constData());
            state.SkipWithError("the flood could not be measured");
            continue;
        }
        for (qsizetype i = 1; i + 1 < figures.size(); i += 2)
            state.counters[figures[i].toStdString()] = figures[i + 1].toDouble();
        state.SetIterationTime(state.counters["ended_after_s"]);
    }
}

// Until the answer's limit ends the reply (or 60 s of flood end it).
void BM_FloodToTheLimit(benchmark::State& state)
{
    runChild(state, "--flood");
}

// Stop 1 s into the flood (loopback carries the whole answer in a few seconds).
void BM_StopDuringAFlood(benchmark::State& state)
{
    runChild(state, "--flood-stop");
}

void BM_FloodToTheLimitNoView(benchmark::State& state)
{
    runChild(state, "--flood-no-view");
}

void BM_StopDuringAFloodNoView(benchmark::State& state)
{
    runChild(state, "--flood-stop-no-view");
}

BENCHMARK(BM_FloodToTheLimit)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StopDuringAFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FloodToTheLimitNoView)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StopDuringAFloodNoView)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode.starts_with("--flood"))
        return floodRun(argc, argv, mode.find("-stop") != std::string::npos, mode.find("-no-view") == std::string::npos);

    QCoreApplication application(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Time to the first frame and resident memory of `velmora` with 1,000 and with 10,000 stored
// conversations, in the desktop and the phone layout, beside a minimal Qt Quick window; how long
// 10,000 take until they are listed and the longest gap between frames while they load; and the
// memory that opening a 5,000-message conversation and scrolling to its end adds. Everything runs
// offscreen with the software renderer, each program in a process of its own. Run it under
// scripts/with-keyring for a clean credential store.
#include "app_harness.h"
#include "resident_memory.h"

#include <common_home_page_controller.h>
#include <macos_home_page.h>
#include <history_store_names.h>
#include <message.h>
#include <record_store.h>
#include <store_cipher.h>
#include <velmora_config.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <pthread.h>
#include <time.h>

namespace {

using velmora::bench::residentMegabytes;

using namespace Qt::StringLiterals;

constexpr int storedConversations = 1000;
constexpr int longConversationMessages = 5000;
constexpr int manyConversations = 10000;
constexpr int messagesPerManyConversation = 10;

QString selfPath;

velmora::Value storedMessage(int i)
{
    const bool user = i % 2 == 0;
    return velmora::Value(Message(user ? u"user"_s : u"assistant"_s,
                                  user ? u"Question %1 about the weather?"_s.arg(i)
                                       : u"Answer %1 with **bold** text and `code`."_s.arg(i))
                              .toJson(true));
}

velmora::ValueList storedConversation(int messages)
{
    velmora::ValueList list;
    for (int i = 0; i < messages; ++i)
        list.push_back(storedMessage(i));
    return list;
}

// `conversations` conversations of `messages` messages each, the last of them under `lastKey`
// with `lastMessages` messages instead.
struct StoreContent {
    int conversations = 0;
    int messages = 0;
    QString lastKey;
    int lastMessages = 0;
};

QCoro::Task<> fillStore(QString folder, velmora::store::StoreCipher cipher, QSet<QString> boxes, StoreContent content)
{
    auto store = co_await velmora::store::RecordStore::open(velmora::store::historyCollectionName, std::move(boxes), std::move(cipher),
                                                             std::move(folder));
    velmora::store::RecordBox box = co_await store->box(velmora::store::historyBoxName);
    for (int c = 0; c < content.conversations - 1; ++c)
        co_await box.write(QUuid::createUuid().toString(QUuid::WithoutBraces), velmora::Value(storedConversation(content.messages)));
    co_await box.write(content.lastKey, velmora::Value(storedConversation(content.lastMessages)));
    co_await store->close();
}

// A data folder holding a store.
struct PreparedStore {
    QTemporaryDir dataHome;
    QString longUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);

    QString storeFolder() const { return dataHome.path() + u"/Velmora"_s; }

    explicit PreparedStore(StoreContent content)
    {
        QDir().mkpath(storeFolder());
        const QByteArray key = QByteArray::fromBase64(velmora::config::historyStoreKey);
        content.lastKey = longUuid;
        QCoro::waitFor(fillStore(storeFolder() + u"/"_s, velmora::store::StoreCipher::fromKey(key),
                                 QSet<QString>{velmora::store::historyBoxName}, content));
    }
};

// Short conversations and one long one.
PreparedStore& preparedStore()
{
    static PreparedStore store(StoreContent{storedConversations, 4, {}, longConversationMessages});
    return store;
}

// Many conversations of ten Markdown messages: years of use.
PreparedStore& manyConversationStore()
{
    static PreparedStore store(
        StoreContent{manyConversations, messagesPerManyConversation, {}, messagesPerManyConversation});
    return store;
}

QProcessEnvironment offscreenEnvironment(const PreparedStore& store = preparedStore())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"qt.scenegraph.time.renderloop=true"_s);
    environment.insert(u"XDG_DATA_HOME"_s, store.dataHome.path());
    return environment;
}

struct Run {
    double firstFrameSeconds = -1;
    // Until `settledLine` was printed.
    double settledSeconds = -1;
    double residentMegabytes = -1;
};

// Starts a program and times it to its first rendered frame (the render loop's timing line),
// then, once `settledLine` has been printed (or at once), reads its resident memory.
Run measure(const QString& program, const QStringList& arguments, const QString& settledLine,
            const QHash<QString, QString>& extraEnvironment = {}, const PreparedStore& store = preparedStore())
{
    QProcess process;
    QProcessEnvironment environment = offscreenEnvironment(store);
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    // One stream for both: the render loop's lines come on standard error, the program's
    // diagnostics on standard output, and a wait ends as soon as either brings something.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    Run run;
    // Only what has not been searched yet is searched, with the tail a line cut in two needs: the
    // diagnostics of many conversations are long.
    const QByteArray settledBytes = settledLine.toUtf8();
    QByteArray unread;
    bool frameSeen = false;
    bool settledSeen = settledBytes.isEmpty();
    const auto read = [&] {
        unread += process.readAll();
        frameSeen = frameSeen || unread.contains("rendered") || unread.contains("Frame ");
        settledSeen = settledSeen || unread.contains(settledBytes);
        unread = unread.right(std::max<qsizetype>(settledBytes.size(), 16));
    };
    const auto waitFor = [&](auto condition, int timeout) {
        QElapsedTimer waited;
        waited.start();
        read();
        while (!condition() && waited.elapsed() < timeout) {
            process.waitForReadyRead(10);
            read();
        }
        return condition();
    };
    const auto settled = [&] { return settledSeen; };
    if (waitFor([&] { return frameSeen; }, 30000))
        run.firstFrameSeconds = clock.nsecsElapsed() / 1e9;
    if (waitFor(settled, 60000)) {
        run.settledSeconds = clock.nsecsElapsed() / 1e9;
        QElapsedTimer settle;
        settle.start();
        waitFor([&] { return settle.elapsed() > 1000; }, 1500);
        run.residentMegabytes = residentMegabytes(process.processId());
    }
    process.kill();
    process.waitForFinished(5000);
    return run;
}

void reportRun(benchmark::State& state, const Run& run)
{
    state.SetIterationTime(run.firstFrameSeconds);
    state.counters["rss_mb"] = benchmark::Counter(state.counters["rss_mb"].value + run.residentMegabytes,
                                                  benchmark::Counter::kAvgIterations);
    if (run.firstFrameSeconds < 0 || run.residentMegabytes < 0)
        state.SkipWithError("the program did not render or could not be measured");
}

Run measureMinimalWindow()
{
    return measure(QCoreApplication::applicationDirPath() + u"/bench_minimal_window"_s, {}, {});
}

void BM_MinimalQuickWindow(benchmark::State& state)
{
    for (auto _ : state)
        reportRun(state, measureMinimalWindow());
}

// Beside a minimal window started just before it: first frame and time until every conversation
// is listed as multiples of that window's first frame, resident memory as megabytes above its own.
// Paired run by run, as a machine's speed can drift by a third within minutes.
void reportAgainstMinimal(benchmark::State& state, const Run& minimal, const Run& run)
{
    reportRun(state, run);
    if (minimal.firstFrameSeconds <= 0 || minimal.residentMegabytes <= 0) {
        state.SkipWithError("the minimal window did not render or could not be measured");
        return;
    }
    if (run.settledSeconds < 0)
        return;
    const auto mean = [&state](const char* name, double value) {
        state.counters[name] = benchmark::Counter(state.counters[name].value + value, benchmark::Counter::kAvgIterations);
    };
    mean("first_frame_x_minimal", run.firstFrameSeconds / minimal.firstFrameSeconds);
    mean("listed_x_minimal", run.settledSeconds / minimal.firstFrameSeconds);
    mean("rss_above_minimal_mb", run.residentMegabytes - minimal.residentMegabytes);
}

QString velmoraProgram()
{
    return qEnvironmentVariable("VELMORA_BIN_DIR", QCoreApplication::applicationDirPath()) + u"/velmora"_s;
}

void BM_VelmoraWith1000Conversations(benchmark::State& state)
{
    for (auto _ : state)
        reportRun(state, measure(velmoraProgram(), {}, u"cache macos convertsation count %1"_s.arg(storedConversations)));
}

void BM_PhoneLayoutWith1000Conversations(benchmark::State& state)
{
    for (auto _ : state)
        reportRun(state, measure(velmoraProgram(), {}, u"cache iOS convertsation count %1"_s.arg(storedConversations),
                                 {{u"QT_QUICK_CONTROLS_MOBILE"_s, u"1"_s}}));
}

void BM_VelmoraWith10000Conversations(benchmark::State& state)
{
    for (auto _ : state) {
        const Run minimal = measureMinimalWindow();
        reportAgainstMinimal(state, minimal,
                             measure(velmoraProgram(), {}, u"cache macos convertsation count %1"_s.arg(manyConversations),
                                     {}, manyConversationStore()));
    }
}

void BM_PhoneLayoutWith10000Conversations(benchmark::State& state)
{
    for (auto _ : state) {
        const Run minimal = measureMinimalWindow();
        reportAgainstMinimal(state, minimal,
                             measure(velmoraProgram(), {}, u"cache iOS convertsation count %1"_s.arg(manyConversations),
                                     {{u"QT_QUICK_CONTROLS_MOBILE"_s, u"1"_s}}, manyConversationStore()));
    }
}

// The longest gap between two frames while 10,000 conversations load, with the window asked
// for a frame all the time (as an animation would); timed as that gap.
void frameGapsWhileLoading(benchmark::State& state, const QString& layout)
{
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment = offscreenEnvironment(manyConversationStore());
        environment.insert(u"VELMORA_HARNESS_DIR"_s, manyConversationStore().storeFolder());
        environment.remove(u"QT_LOGGING_RULES"_s);
        process.setProcessEnvironment(environment);
        // The diagnostics go nowhere: the gaps are the program's own, not a slow reader's.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(selfPath, {u"--frame-gaps"_s, layout});
        process.waitForFinished(180000);
        QList<QByteArray> figures;
        const QByteArray errors = process.readAllStandardError();
        for (const QByteArray& line : errors.split('\n')) {
            if (line.startsWith("gaps "))
                figures = line.split(' ');
        }
        if (figures.size() != 4) {
            std::fprintf(stderr, "%s\n", errors.right(2000).constData());
            state.SkipWithError("the frame gaps could not be measured");
            continue;
        }
        state.SetIterationTime(figures[1].toDouble() / 1000.0);
        state.counters["frames"] = benchmark::Counter(state.counters["frames"].value + figures[2].toDouble(),
                                                      benchmark::Counter::kAvgIterations);
        // The same gap counted in the main thread's own processor time: what the program blocked
        // for, without the time other programs on a busy machine took the processor away.
        state.counters["longest_cpu_gap_ms"] = benchmark::Counter(
            state.counters["longest_cpu_gap_ms"].value + figures[3].toDouble(), benchmark::Counter::kAvgIterations);
    }
}

void BM_LongestFrameGapLoading10000(benchmark::State& state)
{
    frameGapsWhileLoading(state, u"desktop"_s);
}

void BM_PhoneLongestFrameGapLoading10000(benchmark::State& state)
{
    frameGapsWhileLoading(state, u"phone"_s);
}

void BM_OpenLongConversation(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment = offscreenEnvironment();
        environment.insert(u"VELMORA_HARNESS_DIR"_s, preparedStore().storeFolder());
        environment.remove(u"QT_LOGGING_RULES"_s);
        process.setProcessEnvironment(environment);
        process.start(selfPath, {u"--open-long-conversation"_s, preparedStore().longUuid});
        process.waitForFinished(120000);
        const QByteArray errors = process.readAllStandardError();
        QList<QByteArray> figures;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("added "))
                figures = line.split(' ');
        }
        if (figures.size() != 3 || figures[0] != "added") {
            std::fprintf(stderr, "%s\n", errors.right(2000).constData());
            state.SkipWithError("the long conversation could not be measured");
            continue;
        }
        state.SetIterationTime(figures[2].toDouble());
        state.counters["added_rss_mb"] = benchmark::Counter(
            state.counters["added_rss_mb"].value + figures[1].toDouble(), benchmark::Counter::kAvgIterations);
    }
}

BENCHMARK(BM_MinimalQuickWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelmoraWith1000Conversations)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneLayoutWith1000Conversations)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelmoraWith10000Conversations)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneLayoutWith10000Conversations)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestFrameGapLoading10000)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneLongestFrameGapLoading10000)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongConversation)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Prints "added <MB> <seconds>": the resident memory that selecting the conversation and
// scrolling it to its end added, and how long that took.
int openLongConversation(int argc, char** argv, const QString& uuid)
{
    QQuickStyle::setStyle(u"Basic"_s);
    QGuiApplication application(argc, argv);
    auto& app = velmora::testing::AppHarness::instance();
    auto& home = app.home();
    if (!QTest::qWaitFor([&] { return home.conversationCount() == storedConversations; }, 60000))
        return 1;
    QTest::qWait(1000);
    const double before = residentMegabytes(QCoreApplication::applicationPid());
    QElapsedTimer clock;
    clock.start();
    int index = 0;
    while (home.conversationAt(index)->uuid() != uuid)
        ++index;
    app.homeState().selectConversation(index);
    QQuickItem* list = nullptr;
    const bool atEnd = QTest::qWaitFor([&] {
        const auto lists = app.visibleItems(u"messageList"_s);
        list = lists.isEmpty() ? nullptr : lists.first();
        return list && list->property("count").toInt() == longConversationMessages
               && list->property("atYEnd").toBool();
    }, 30000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    QTest::qWait(1000);
    const double after = residentMegabytes(QCoreApplication::applicationPid());
    std::printf("added %.1f %.3f\n", after - before, seconds);
    velmora::testing::AppHarness::shutdown();
    return atEnd ? 0 : 1;
}

// Prints "gaps <longest ms> <frames> <longest main-thread processor ms>" on standard error: the
// longest time between two frames
// from the first frame until a moment after every stored conversation is listed.
int frameGaps(int argc, char** argv, const QString& layout)
{
    QQuickStyle::setStyle(u"Basic"_s);
    QGuiApplication application(argc, argv);
    QElapsedTimer clock;
    clock.start();
    std::mutex framesMutex;
    std::vector<qint64> frames;
    std::vector<qint64> frameCpu;
    clockid_t mainThreadClock{};
    pthread_getcpuclockid(pthread_self(), &mainThreadClock);
    const auto mainThreadCpu = [mainThreadClock] {
        timespec now{};
        clock_gettime(mainThreadClock, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    QPointer<QQuickWindow> window;
    // The harness makes its window while it starts the App; it is followed from its first frame,
    // and asked for the next frame at once, so only blocked work stops frames.
    QTimer follow;
    follow.setInterval(4);
    QObject::connect(&follow, &QTimer::timeout, [&] {
        if (!window) {
            for (QWindow* top : QGuiApplication::topLevelWindows()) {
                if (auto* quick = qobject_cast<QQuickWindow*>(top)) {
                    window = quick;
                    QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [&] {
                        const std::lock_guard lock(framesMutex);
                        frames.push_back(clock.nsecsElapsed());
                        frameCpu.push_back(mainThreadCpu());
                    }, Qt::DirectConnection);
                }
            }
        }
        if (window)
            window->update();
    });
    follow.start();
    auto& app = velmora::testing::AppHarness::instance(layout == u"phone"_s ? velmora::testing::AppHarness::Layout::Phone
                                                                            : velmora::testing::AppHarness::Layout::Desktop);
    const bool listed = velmora::testing::AppHarness::runUntil(
        [&] { return app.home().conversationCount() == manyConversations; }, 120000);
    const qint64 listedAt = clock.nsecsElapsed();
    velmora::testing::AppHarness::runUntil([] { return false; }, 300);
    follow.stop();
    qint64 longest = 0;
    qint64 longestCpu = 0;
    qint64 longestEnd = 0;
    qsizetype count = 0;
    {
        const std::lock_guard lock(framesMutex);
        count = qsizetype(frames.size());
        for (size_t i = 1; i < frames.size(); ++i) {
            longestCpu = std::max(longestCpu, frameCpu[i] - frameCpu[i - 1]);
            if (frames[i] - frames[i - 1] > longest) {
                longest = frames[i] - frames[i - 1];
                longestEnd = frames[i];
            }
        }
        // Where the time went, for whoever reads the output by hand.
        std::fprintf(stderr, "first frame at %.3f s, listed at %.3f s, longest gap ends at %.3f s (monotonic %.6f s)\n",
                     frames.empty() ? -1.0 : double(frames.front()) / 1e9, double(listedAt) / 1e9, double(longestEnd) / 1e9,
                     double(clock.msecsSinceReference()) / 1e3 + double(longestEnd) / 1e9);
    }
    std::fprintf(stderr, "gaps %.1f %lld %.1f\n", double(longest) / 1e6, static_cast<long long>(count),
                 double(longestCpu) / 1e6);
    velmora::testing::AppHarness::shutdown();
    return listed && count > 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Leaves the store of 10,000 conversations in a folder, for profiling the program by hand.
    if (argc >= 3 && std::strcmp(argv[1], "--make-many-conversations") == 0) {
        QCoreApplication application(argc, argv);
        const QString folder = QString::fromUtf8(argv[2]) + u"/Velmora/"_s;
        QDir().mkpath(folder);
        QCoro::waitFor(fillStore(folder, velmora::store::StoreCipher::fromKey(QByteArray::fromBase64(velmora::config::historyStoreKey)),
                                 QSet<QString>{velmora::store::historyBoxName},
                                 StoreContent{manyConversations, messagesPerManyConversation,
                                              QUuid::createUuid().toString(QUuid::WithoutBraces), messagesPerManyConversation}));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--frame-gaps") == 0)
        return frameGaps(argc, argv, QString::fromUtf8(argv[2]));
    if (argc >= 3 && std::strcmp(argv[1], "--open-long-conversation") == 0)
        return openLongConversation(argc, argv, QString::fromUtf8(argv[2]));

    QCoreApplication application(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    preparedStore();
    manyConversationStore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

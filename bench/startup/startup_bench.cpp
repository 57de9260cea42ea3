// Time to the first frame and resident memory of `velmora` with 1,000 stored conversations, in
// the desktop and the phone layout, beside a minimal Qt Quick window; and the memory that opening a 5,000-message conversation and
// scrolling to its end adds. Everything runs offscreen with the software renderer, each program
// in a process of its own. Run it under scripts/with-keyring for a clean credential store.
#include "app_harness.h"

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
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using namespace Qt::StringLiterals;

constexpr int storedConversations = 1000;
constexpr int longConversationMessages = 5000;

QString selfPath;

double residentMegabytes(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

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

QCoro::Task<> fillStore(QString folder, velmora::store::StoreCipher cipher, QSet<QString> boxes, QString longKey)
{
    auto store = co_await velmora::store::RecordStore::open(velmora::store::historyCollectionName, std::move(boxes), std::move(cipher),
                                                             std::move(folder));
    velmora::store::RecordBox box = co_await store->box(velmora::store::historyBoxName);
    for (int c = 0; c < storedConversations - 1; ++c)
        co_await box.write(QUuid::createUuid().toString(QUuid::WithoutBraces), velmora::Value(storedConversation(4)));
    co_await box.write(std::move(longKey), velmora::Value(storedConversation(longConversationMessages)));
    co_await store->close();
}

// A data folder holding the store: short conversations and one long one.
struct PreparedStore {
    QTemporaryDir dataHome;
    QString longUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);

    QString storeFolder() const { return dataHome.path() + u"/Velmora"_s; }

    PreparedStore()
    {
        QDir().mkpath(storeFolder());
        const QByteArray key = QByteArray::fromBase64(velmora::config::historyStoreKey);
        QCoro::waitFor(fillStore(storeFolder() + u"/"_s, velmora::store::StoreCipher::fromKey(key),
                                 QSet<QString>{velmora::store::historyBoxName}, longUuid));
    }
};

PreparedStore& preparedStore()
{
    static PreparedStore store;
    return store;
}

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"qt.scenegraph.time.renderloop=true"_s);
    environment.insert(u"XDG_DATA_HOME"_s, preparedStore().dataHome.path());
    return environment;
}

struct Run {
    double firstFrameSeconds = -1;
    double residentMegabytes = -1;
};

// Starts a program and times it to its first rendered frame (the render loop's timing line),
// then, once `settledLine` has been printed (or at once), reads its resident memory.
Run measure(const QString& program, const QStringList& arguments, const QString& settledLine,
            const QHash<QString, QString>& extraEnvironment = {})
{
    QProcess process;
    QProcessEnvironment environment = offscreenEnvironment();
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    QString output;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    Run run;
    const auto read = [&] {
        output += QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
    };
    const auto waitFor = [&](auto condition, int timeout) {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < timeout) {
            process.waitForReadyRead(10);
            read();
        }
        return condition();
    };
    if (waitFor([&] { return output.contains(u"rendered"_s) || output.contains(u"Frame "_s); }, 30000))
        run.firstFrameSeconds = clock.nsecsElapsed() / 1e9;
    if (settledLine.isEmpty() || waitFor([&] { return output.contains(settledLine); }, 60000)) {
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

void BM_MinimalQuickWindow(benchmark::State& state)
{
    for (auto _ : state)
        reportRun(state, measure(selfPath, {u"--minimal-window"_s}, {}));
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

BENCHMARK(BM_MinimalQuickWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelmoraWith1000Conversations)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneLayoutWith1000Conversations)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongConversation)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

int minimalWindow(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
Window {
    width: 1280; height: 800; visible: true
    Rectangle { anchors.fill: parent; color: "white"; Text { text: "Minimal"; anchors.centerIn: parent } }
})");
    return application.exec();
}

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--minimal-window") == 0)
        return minimalWindow(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--open-long-conversation") == 0)
        return openLongConversation(argc, argv, QString::fromUtf8(argv[2]));

    QCoreApplication application(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    preparedStore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

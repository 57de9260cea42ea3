// History store hot paths: appending a conversation, opening a large store (beside zlib's crc32
// over the same bytes, its floor), reading one conversation, and compacting.
#include <frame_scan.h>
#include <history_store_names.h>
#include <record_store.h>
#include <task_runner.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <sys/resource.h>

using namespace velmora::store;
using velmora::Value;
using velmora::ValueList;
using velmora::ValueMap;

namespace {

const QString& collection = velmora::store::historyCollectionName;
const QString& boxName = velmora::store::historyBoxName;

StoreCipher cipher()
{
    return StoreCipher::fromKey(QByteArray(32, 'b'));
}

// About bytes of Markdown spread over alternating user and assistant messages.
Value conversationOf(int bytes, int seed)
{
    ValueList messages;
    const QString line = QStringLiteral("Line %1 of a reply with `code` and **bold** text, 你好. ").arg(seed);
    int size = 0;
    for (int i = 0; size < bytes; ++i) {
        const QString content = line.repeated(8);
        size += int(content.toUtf8().size()) + 40;
        messages.push_back(ValueMap{{"role", Value(i % 2 ? "assistant" : "user")},
                                    {"content", Value(content)},
                                    {"status", Value(qint64(1))}});
    }
    return messages;
}

QString keyOf(int i)
{
    return QStringLiteral("%1-9b1d-4c7a-8e2f-5a6b7c8d9e0f").arg(i, 8, 16, QLatin1Char('0'));
}

std::shared_ptr<RecordStore> openStore(const QString& folder)
{
    return runToEnd(RecordStore::open(collection, {boxName}, cipher(), folder));
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

qint64 anonymousKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Ten thousand conversations of 7 KB each, made once per run.
struct LargeStore {
    QTemporaryDir folder;
    QString dataPath;
    QByteArray bytes;

    LargeStore()
    {
        auto store = openStore(folder.path());
        auto box = runToEnd(store->box(boxName));
        std::vector<QCoro::Task<void>> writes;
        for (int i = 0; i < 10000; ++i)
            writes.push_back(box.write(keyOf(i), conversationOf(7000, i)));
        for (auto& write : writes)
            runToEnd(std::move(write));
        runToEnd(store->close());
        dataPath = folder.filePath(QStringLiteral(".VelmoraEncrypt/velmoraencrypt_history_list.vbox"));
        QFile file(dataPath);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    }
};

LargeStore& largeStore()
{
    static LargeStore store;
    return store;
}

void BM_WriteConversation4KB(benchmark::State& state)
{
    QTemporaryDir folder;
    auto store = openStore(folder.path());
    auto box = runToEnd(store->box(boxName));
    const Value conversation = conversationOf(4096, 1);
    int i = 0;
    for (auto _ : state)
        runToEnd(box.write(keyOf(i++ % 100), conversation));
    state.SetItemsProcessed(state.iterations());
    runToEnd(store->close());
}
BENCHMARK(BM_WriteConversation4KB)->Unit(benchmark::kMicrosecond)->UseRealTime();

// zlib's crc32 over the file, read from the page cache in large chunks: what any opening must
// at least do.
uLong crc32OfFile(const QString& path)
{
    static QByteArray chunk(256 * 1024, Qt::Uninitialized);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    uLong crc = 0;
    for (qint64 got; (got = file.read(chunk.data(), chunk.size())) > 0;)
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.constData()), size_t(got));
    return crc;
}

double secondsOf(auto&& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

void BM_OpenLargeStore(benchmark::State& state)
{
    LargeStore& large = largeStore();
    qint64 indexKilobytes = 0;
    double cpuSeconds = 0;
    double openSeconds = 0;
    double crcSeconds = 0;
    double crcCpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double crcCpuBefore = processCpuSeconds();
        crcSeconds += secondsOf([&] { benchmark::DoNotOptimize(crc32OfFile(large.dataPath)); });
        crcCpuSeconds += processCpuSeconds() - crcCpuBefore;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = processCpuSeconds();
        const qint64 before = anonymousKilobytes();
        auto store = openStore(large.folder.path());
        auto box = runToEnd(store->box(boxName));
        const QStringList keys = runToEnd(box.keys());
        indexKilobytes = anonymousKilobytes() - before;
        benchmark::DoNotOptimize(keys.size());
        openSeconds += double(clock.nsecsElapsed()) / 1e9;
        runToEnd(store->close());
        cpuSeconds += processCpuSeconds() - cpuBefore;
    }
    // At least 0.8: opening runs nearly at the speed of checksumming the file, measured alternately.
    state.counters["speed_x_crc32_file"] = crcSeconds / openSeconds;
    // The same in processor time, which a busy machine disturbs less: the opening hands work
    // between threads, and each hand-over may wait for a processor.
    state.counters["cpu_speed_x_crc32_file"] = crcCpuSeconds / cpuSeconds;
    // The work runs on the box's own thread; this counts it on every thread of the process.
    state.counters["MB_per_cpu_second"] = double(state.iterations() * large.bytes.size()) / 1e6 / cpuSeconds;
    state.SetBytesProcessed(state.iterations() * large.bytes.size());
    state.counters["store_MB"] = double(large.bytes.size()) / 1e6;
    state.counters["anon_growth_KB"] = double(indexKilobytes);
}
BENCHMARK(BM_OpenLargeStore)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_Crc32OfLargeStore(benchmark::State& state)
{
    const QByteArray& bytes = largeStore().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()), size_t(bytes.size())));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Crc32OfLargeStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The opening's own work without the file system: every frame's checksum and key.
// The same checksum over the file read from the page cache, as any opening must read it.
void BM_Crc32OfLargeStoreFile(benchmark::State& state)
{
    LargeStore& large = largeStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32OfFile(large.dataPath));
    state.SetBytesProcessed(state.iterations() * large.bytes.size());
}
BENCHMARK(BM_Crc32OfLargeStoreFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanFramesOfLargeStore(benchmark::State& state)
{
    const QByteArray& bytes = largeStore().bytes;
    const StoreCipher key = cipher();
    for (auto _ : state) {
        qint64 frames = 0;
        scanFrames(QStringLiteral("bench bytes"), bytes, &key, false, [&](qint64, DecodedFrame&&) { ++frames; });
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ScanFramesOfLargeStore)->Unit(benchmark::kMillisecond);

void BM_ReadOneConversation(benchmark::State& state)
{
    LargeStore& large = largeStore();
    auto store = openStore(large.folder.path());
    auto box = runToEnd(store->box(boxName));
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(runToEnd(box.read(keyOf((i++ * 7919) % 10000))));
    state.SetItemsProcessed(state.iterations());
    runToEnd(store->close());
}
BENCHMARK(BM_ReadOneConversation)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every conversation, newest key first, in the batches the program loads them in at start.
void BM_ReadEveryConversationInBatches(benchmark::State& state)
{
    LargeStore& large = largeStore();
    auto store = openStore(large.folder.path());
    auto box = runToEnd(store->box(boxName));
    QStringList keys = runToEnd(box.keys());
    std::reverse(keys.begin(), keys.end());
    constexpr qsizetype batch = 64;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        for (qsizetype start = 0; start < keys.size(); start += batch)
            benchmark::DoNotOptimize(runToEnd(box.readMany(keys.mid(start, batch))));
        cpuSeconds += processCpuSeconds() - cpuBefore;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(state.iterations() * large.bytes.size());
    runToEnd(store->close());
}
BENCHMARK(BM_ReadEveryConversationInBatches)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 1,000 conversations of 4 KB with 150 superseded frames; the timed write supersedes the 151st
// and compacts.
void BM_Compaction(benchmark::State& state)
{
    const Value conversation = conversationOf(4096, 2);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto store = openStore(folder.path());
        auto box = runToEnd(store->box(boxName));
        std::vector<QCoro::Task<void>> writes;
        for (int i = 0; i < 1150; ++i)
            writes.push_back(box.write(keyOf(i % 1000), conversation));
        for (auto& write : writes)
            runToEnd(std::move(write));
        state.ResumeTiming();
        runToEnd(box.write(keyOf(0), conversation));
        state.PauseTiming();
        runToEnd(store->close());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Compaction)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

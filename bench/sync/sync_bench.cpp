// Sync against a real Apache httpd with mod_dav on loopback (HTTPS), all in one run so the ratios
// compare like with like on a shared machine:
// - plain: each conversation's bytes written with one PUT, nothing else;
// - first sync: the same conversations sealed and written by a sync pass to an empty server;
// - second device: a pass from an empty device that reads all of them back;
// - one changed: after both have settled, the bytes a pass sends for one changed conversation,
//   against twice that conversation's sealed size plus the listing request.
// Counters: the times in ms, the two ratios to plain (target at most 5), the bytes.
#include <sync_pass.h>
#include <webdav_server.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

using namespace velmora;
using namespace velmora::sync;

constexpr int conversationCount = 10000;
constexpr int messagesPerConversation = 10;

ValueList messagesFor(QRandomGenerator& random)
{
    static const QStringList words = QStringLiteral(
        "the a weather question answer with bold text code and of to in is it that for on you this be are not "
        "or as at by from have more about which when will there can function value list table example result")
        .split(QLatin1Char(' '));
    ValueList messages;
    for (int m = 0; m < messagesPerConversation; ++m) {
        QString text;
        while (text.size() < 240)
            text += words.at(int(random.bounded(words.size()))) + QLatin1Char(' ');
        messages.push_back(ValueMap{{QStringLiteral("role"), m % 2 ? "assistant" : "user"},
                                    {QStringLiteral("content"), text},
                                    {QStringLiteral("status"), qint64(1)}});
    }
    return messages;
}

std::map<QString, SyncedConversation> makeConversations()
{
    QRandomGenerator random(7);
    std::map<QString, SyncedConversation> conversations;
    for (int c = 0; c < conversationCount; ++c) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        conversations.emplace(id, SyncedConversation{id, messagesFor(random),
                                                     ValueMap{{QStringLiteral("name"), QStringLiteral("Chat %1").arg(c)}},
                                                     false});
    }
    return conversations;
}

// The records a device keeps after a pass, laid over the ones it had.
void keep(std::map<QString, SyncRecord>& records, const SyncPassOutcome& outcome)
{
    for (const auto& [id, record] : outcome.records) {
        if (record)
            records[id] = *record;
        else
            records.erase(id);
    }
}

double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void firstSyncOfTenThousand(benchmark::State& state)
{
    velmora::testing::WebDavServer server;
    if (!server.isRunning()) {
        state.SkipWithError(server.errorString().toStdString().c_str());
        return;
    }
    const WebDavAccount root{server.baseUrl(), server.user(), server.password(), server.caFile()};
    WebDavClient(root).makeFolder(QStringLiteral("plain"));
    WebDavClient(root).makeFolder(QStringLiteral("synced"));
    WebDavAccount synced = root;
    synced.address += QStringLiteral("synced/");

    const std::map<QString, SyncedConversation> conversations = makeConversations();
    qint64 payloadBytes = 0;
    for (const auto& [id, conversation] : conversations)
        payloadBytes += conversation.toPayload().size();

    for (auto _ : state) {
        WebDavClient plainClient(root);
        const double plain = millisecondsOf([&] {
            for (const auto& [id, conversation] : conversations)
                plainClient.put(QStringLiteral("plain/") + id, conversation.toPayload(), std::nullopt);
        });

        WebDavClient desktopClient(synced);
        auto opened = openSyncData(desktopClient, QStringLiteral("bench passphrase"));
        const SyncKeys keys = std::get<SyncKeys>(opened);
        SyncSnapshot desktop;
        desktop.local = conversations;
        SyncPassOutcome sent;
        const double first = millisecondsOf([&] { sent = runSyncPass(desktopClient, keys, desktop, {}); });

        WebDavClient phoneClient(synced);
        SyncSnapshot phone;
        SyncPassOutcome received;
        const double second = millisecondsOf([&] { received = runSyncPass(phoneClient, keys, phone, {}); });

        // Both settle: the desktop learns the ETags a write did not give back.
        keep(desktop.records, sent);
        keep(desktop.records, runSyncPass(desktopClient, keys, desktop, {}));
        for (const SyncedConversation& conversation : received.toStore)
            phone.local.emplace(conversation.id, conversation);
        keep(phone.records, received);

        SyncedConversation& changed = desktop.local.begin()->second;
        changed.messages.push_back(ValueMap{{QStringLiteral("role"), "user"}, {QStringLiteral("content"), "one more"},
                                            {QStringLiteral("status"), qint64(1)}});
        const qint64 sealedSize = keys.seal(keys.objectName(changed.id), changed.toPayload()).size();
        const qint64 before = desktopClient.bytesSent();
        runSyncPass(desktopClient, keys, desktop, {});
        const qint64 changedBytes = desktopClient.bytesSent() - before;

        state.counters["conversations"] = double(conversations.size());
        state.counters["payload_MB"] = double(payloadBytes) / 1e6;
        state.counters["plain_ms"] = plain;
        state.counters["first_sync_ms"] = first;
        state.counters["second_device_ms"] = second;
        state.counters["first_vs_plain"] = first / plain;
        state.counters["second_vs_plain"] = second / plain;
        state.counters["uploaded"] = sent.uploaded;
        state.counters["downloaded"] = received.downloaded;
        state.counters["changed_bytes_sent"] = double(changedBytes);
        state.counters["changed_sealed_bytes"] = double(sealedSize);
        state.counters["changed_vs_2x_sealed"] = double(changedBytes) / double(2 * sealedSize);
    }
}
BENCHMARK(firstSyncOfTenThousand)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

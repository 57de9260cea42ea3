// The search the sidebar runs, over 10,000 conversations of ten messages (about 25 MB of text as
// UTF-8), beside a plain byte search (memmem) of the same in-memory bytes that, like the search,
// stops at a conversation's first hit. Queries: one found nowhere (every byte is read), one in
// another case found in a few conversations, one found early in every conversation, and Chinese.
// Also the main thread's share of a keystroke: taking the snapshot of the lists.
#include <conversation_search.h>
#include <folded_text_matcher.h>

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace Qt::StringLiterals;
using velmora::app::SearchedConversation;

constexpr int conversationCount = 10000;
constexpr int messagesPerConversation = 10;

const QStringList& words()
{
    static const QStringList list = u"the a weather question answer with bold text code and of to in is it that for on "
                                    "you this be are not or as at by from have more about which when will there can "
                                    "function value list table example result server request reply message order "
                                    "Berlin Paris Monday Markdown Qt"_s.split(u' ');
    return list;
}

// A message of about 250 characters: Markdown prose, now and then Chinese, and one conversation
// in a thousand that mentions Kilimanjaro.
QString messageText(QRandomGenerator& random, int conversation, int message)
{
    QString text;
    if (message % 7 == 3) {
        text = u"我们明天去北京旅行，请告诉我天气怎么样，还有哪些地方值得一看？"_s.repeated(3);
    } else {
        text = message % 2 == 0 ? u"Question %1: "_s.arg(message) : u"## Answer %1\n\n"_s.arg(message);
        while (text.size() < 240)
            text += words().at(int(random.bounded(words().size()))) + u' ';
        text += u"**done** `ok`."_s;
    }
    if (conversation % 1000 == 7 && message == messagesPerConversation - 1)
        text += u" Climbing Kilimanjaro next year."_s;
    return text;
}

const QList<SearchedConversation>& conversations()
{
    static const QList<SearchedConversation> list = [] {
        QRandomGenerator random(42);
        QList<SearchedConversation> made;
        made.reserve(conversationCount);
        for (int c = 0; c < conversationCount; ++c) {
            QList<Message> messages;
            for (int m = 0; m < messagesPerConversation; ++m)
                messages.append(Message(m % 2 == 0 ? u"user"_s : u"assistant"_s, messageText(random, c, m)));
            made.append({QUuid::createUuid().toString(QUuid::WithoutBraces), messages});
        }
        return made;
    }();
    return list;
}

qint64 utf8Bytes()
{
    static const qint64 bytes = [] {
        qint64 total = 0;
        for (const auto& conversation : conversations())
            for (const Message& message : conversation.messages)
                total += message.content->toUtf8().size();
        return total;
    }();
    return bytes;
}

qint64 memoryBytes()
{
    qint64 total = 0;
    for (const auto& conversation : conversations())
        for (const Message& message : conversation.messages)
            total += message.content->size() * qint64(sizeof(QChar));
    return total;
}

const QString queries[] = {u"zebrafish"_s, u"KILIMANJARO"_s, u"weather"_s, u"北京旅行"_s};

void reportSizes(benchmark::State& state, int hits)
{
    state.SetBytesProcessed(state.iterations() * memoryBytes());
    state.counters["hits"] = hits;
    state.counters["utf8_MB"] = double(utf8Bytes()) / 1e6;
    state.SetLabel(queries[state.range(0)].toStdString());
}

void BM_Search(benchmark::State& state)
{
    const QString& query = queries[state.range(0)];
    // Made before the clock runs: the first case would otherwise time the fixture too.
    const QList<SearchedConversation>& all = conversations();
    int hits = 0;
    for (auto _ : state) {
        const velmora::app::FoldedTextMatcher matcher(query);
        const auto found = velmora::app::searchConversations(all, matcher);
        hits = int(found->size());
        benchmark::DoNotOptimize(found);
    }
    reportSizes(state, hits);
}

// The same bytes, the query's bytes as they are: no folding, no snippets.
void BM_PlainByteSearch(benchmark::State& state)
{
    const QString& query = queries[state.range(0)];
    const auto needleSize = std::size_t(query.size()) * sizeof(QChar);
    const QList<SearchedConversation>& all = conversations();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& conversation : all) {
            for (const Message& message : conversation.messages) {
                const QString& text = *message.content;
                if (memmem(text.constData(), std::size_t(text.size()) * sizeof(QChar), query.constData(), needleSize)) {
                    ++hits;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    reportSizes(state, hits);
}

// What a keystroke costs the main thread before the worker takes over.
void BM_Snapshot(benchmark::State& state)
{
    for (auto _ : state) {
        QList<SearchedConversation> snapshot;
        snapshot.reserve(conversations().size());
        for (const auto& conversation : conversations())
            snapshot.append({conversation.id, conversation.messages});
        benchmark::DoNotOptimize(snapshot);
    }
}

BENCHMARK(BM_Search)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainByteSearch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

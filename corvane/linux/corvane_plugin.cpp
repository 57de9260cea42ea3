/*
 * Serves the "corvane" method channel and the chat stream event channel from the main thread,
 * sending every request through the shared HttpsTransport. handle checks the arguments, registers
 * each deferred call in PendingCalls under a numeric id, and gives the network side a callback
 * that posts the answer back to mainThreadContext; the call leaves the table when it is answered.
 * serviceRequest and chatPost build each request from the resolved endpoint, the key, the timeout
 * and the CA file, and refuse it for a refused address or a key with control characters. Streams
 * run through a ChatStreamReader and a StreamHandOver, which paces the values to the event sink
 * and can pause the transfer.
 */
#include "corvane_plugin.h"

#include "chat_answer.h"
#include "chat_endpoint.h"
#include "chat_stream.h"
#include "https_transport.h"
#include "models_answer.h"
#include "request_body.h"
#include "stream_hand_over.h"

#include <diagnostics.h>

#include <QMetaObject>
#include <QObject>
#include <QSysInfo>
#include <QThreadPool>

#include <atomic>
#include <unordered_map>

using velmora::debugPrint;
using velmora::Value;
using velmora::ValueList;
using velmora::ValueMap;
using velmora::engine::EventChannel;
using velmora::engine::EventSink;
using velmora::engine::MethodCall;
using velmora::engine::MethodChannel;
using velmora::engine::MethodResult;
using velmora::engine::PluginRegistrar;

namespace {

// Two minutes for the whole request; a stream uses this value as its idle limit instead.
constexpr std::chrono::milliseconds kRequestTimeout{120'000};
// Atomic because the test hook writes it while requests may be built on other threads.
std::atomic<qint64> requestTimeoutMs{kRequestTimeout.count()};
// Zero keeps StreamHandOver's own default for waiting bytes.
std::atomic<qsizetype> streamWaitingBytes{0};

// Answers are posted to this object so they run on the main thread; it outlives every request.
QObject* mainThreadContext()
{
    // A QObject belongs to the thread that creates it; here that is the first caller, and handle
    // and startStream both run on the main thread, so queued calls posted to it run there.
    static QObject context;
    return &context;
}

// An empty map passes; a single non-text key rejects the whole map.
bool hasTextKeys(const ValueMap& map)
{
    for (const auto& entry : map) {
        if (!entry.first.isText())
            return false;
    }
    return true;
}

// The checked arguments of getChatApi and of the stream.
struct ChatArguments {
    QString apiKey;
    QString model;
    ValueList messages;
    std::optional<QString> keyAddress;
    bool includeUsage = false;  // streamed replies: ask for the token counts
};

// The optional "address": the service address the key was read for. Absent is fine; anything
// but a text is not.
bool readKeyAddress(const ValueMap& map, std::optional<QString>* address)
{
    const Value* value = map.find(QStringView(u"address"));
    if (!value)
        return true;
    *address = value->text();
    // An "address" that is present but not a text rejects the whole call.
    return address->has_value();
}

// Every entry of "messages" must be a map with text keys, or the whole call is refused; an empty
// apiKey is accepted.
std::optional<ChatArguments> chatArguments(const Value& arguments)
{
    const ValueMap* map = arguments.map();
    if (!map || !hasTextKeys(*map))
        return std::nullopt;
    const std::optional<QString> apiKey = (*map)[u"apiKey"].text();
    if (!apiKey)
        return std::nullopt;
    const std::optional<QString> model = (*map)[u"model"].text();
    if (!model)
        return std::nullopt;
    const ValueList* messages = (*map)[u"messages"].list();
    if (!messages)
        return std::nullopt;
    for (const Value& message : *messages) {
        if (!message.isMap() || !hasTextKeys(*message.map()))
            return std::nullopt;
    }
    // includeUsage keeps its default here and is set from the arguments below.
    ChatArguments chat{*apiKey, *model, *messages, std::nullopt};
    if (!readKeyAddress(*map, &chat.keyAddress))
        return std::nullopt;
    chat.includeUsage = (*map)[u"includeUsage"].toBool();
    return chat;
}

// A line break in the key would add headers of its own to the request.
bool isHeaderSafe(const QString& text)
{
    for (QChar c : text) {
        // Rejects every C0 control, CR and LF among them, and DEL; characters above 0x7f pass.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// A local service may take no key: then no Authorization header at all, not an empty one.
QList<QByteArray> authorization(const QString& apiKey)
{
    if (apiKey.isEmpty())
        return {};
    // The key goes into the header as UTF-8.
    return {QByteArrayLiteral("Authorization: Bearer ") + apiKey.toUtf8()};
}

// The text under `name` in a call's arguments, when they are a map of text keys holding one.
std::optional<QString> textArgument(const Value& arguments, QStringView name)
{
    const ValueMap* map = arguments.map();
    if (!map || !hasTextKeys(*map))
        return std::nullopt;
    return (*map)[name].text();
}

QString sourceName(corvane::ServiceAddress::Source source)
{
    // Default, and any source not named here, is reported as "default".
    switch (source) {
    case corvane::ServiceAddress::Source::Environment:
        return QStringLiteral("environment");
    case corvane::ServiceAddress::Source::Saved:
        return QStringLiteral("saved");
    case corvane::ServiceAddress::Source::Default:
        break;
    }
    return QStringLiteral("default");
}

// {"address", "loopback"} for an accepted address, {"refusal"} for a refused one.
ValueMap describeAddress(const corvane::ServiceAddress& address)
{
    ValueMap description;
    // An empty base is how a refused address is marked.
    if (address.base.isEmpty()) {
        description.insert(QStringLiteral("refusal"), address.refusal);
        return description;
    }
    // RemoveUserInfo keeps any user name or password out of the answer.
    description.insert(QStringLiteral("address"), address.base.toString(QUrl::RemoveUserInfo));
    description.insert(QStringLiteral("loopback"), corvane::isLoopbackHost(address.base.host()));
    return description;
}

}  // namespace

// Holds the MethodResult of each deferred call under an id that grows by one per call, together
// with the transfer that can abort it.
class CorvanePlugin::PendingCalls {
public:
    // Answers the added call later on the main thread, from whatever thread the answer comes.
    static std::function<void(Value)> answerLater(const std::shared_ptr<PendingCalls>& calls, quint64 id)
    {
        // Only a weak pointer is captured, so an answer that arrives after the plugin is gone is
        // dropped rather than keeping the table alive.
        std::weak_ptr<PendingCalls> pending = calls;
        QObject* context = mainThreadContext();
        return [pending, id, context](Value value) {
            // Queued onto the context, the answer runs on the main thread even when this lambda is
            // called on the network thread or on a pool thread.
            QMetaObject::invokeMethod(
                context,
                [pending, id, value = std::move(value)] {
                    if (auto calls = pending.lock())
                        calls->answer(id, value);
                },
                Qt::QueuedConnection);
        };
    }

    quint64 add(MethodResult result)
    {
        // Ids start at 1.
        const quint64 id = ++lastId_;
        calls_.emplace(id, Call{std::move(result), nullptr});
        return id;
    }

    void setTransfer(quint64 id, std::shared_ptr<corvane::TransferHandle> transfer)
    {
        // The answer is always queued, so even a request that failed before returning is still in
        // the table here; its transfer is then null.
        if (auto found = calls_.find(id); found != calls_.end())
            found->second.transfer = std::move(transfer);
    }

    void answer(quint64 id, const Value& answer)
    {
        // extract removes the entry, so each id is answered at most once and an unknown id does
        // nothing.
        auto node = calls_.extract(id);
        if (!node.empty())
            node.mapped().result.success(answer);
    }

    // Each call is answered as any failed request is, once its aborted transfer has ended.
    void cancelAll()
    {
        // Calls stay in the table; calls without a transfer, such as getModels calls, are not
        // touched.
        for (auto& [id, call] : calls_) {
            if (call.transfer)
                call.transfer->cancel();
        }
    }

private:
    struct Call {
        MethodResult result;
        std::shared_ptr<corvane::TransferHandle> transfer;
    };
    quint64 lastId_ = 0;
    std::unordered_map<quint64, Call> calls_;
};

CorvanePlugin::CorvanePlugin() : pending_(std::make_shared<PendingCalls>()) {}

CorvanePlugin::~CorvanePlugin() = default;

void CorvanePlugin::registerWith(PluginRegistrar* registrar)
{
    // The plugin is shared, and the handler lambda keeps it alive for as long as the channel keeps
    // the handler.
    auto plugin = std::make_shared<CorvanePlugin>();
    const MethodChannel channel(QStringLiteral("corvane"), registrar->messenger());
    channel.setMethodCallHandler(
        [plugin](const MethodCall& call, MethodResult result) { plugin->handle(call, std::move(result)); });
    const EventChannel stream(QString::fromLatin1(streamChannelName), registrar->messenger());
    // The handler is a static function; each stream's state lives in what startStream builds.
    stream.setStreamHandler(&CorvanePlugin::startStream);
}

void CorvanePlugin::handle(const MethodCall& call, MethodResult result)
{
    // Bad arguments are answered with null at once, not with an error.
    if (call.method == QLatin1String("getChatApi")) {
        std::optional<ChatArguments> arguments = chatArguments(call.arguments);
        if (!arguments) {
            result.success(Value());
            return;
        }
        // The call is added before the request starts, so the answer always finds its entry.
        const quint64 id = pending_->add(std::move(result));
        auto answer = PendingCalls::answerLater(pending_, id);
        auto transfer = requestOpenAiChat(
            arguments->apiKey, arguments->messages, arguments->model,
            [answer](std::optional<ValueMap> map) { answer(map ? Value(std::move(*map)) : Value()); }, arguments->keyAddress);
        pending_->setTransfer(id, std::move(transfer));
        return;
    }
    if (call.method == QLatin1String("getModels")) {
        const std::optional<QString> apiKey = textArgument(call.arguments, u"apiKey");
        std::optional<QString> keyAddress;
        // textArgument gave a text only for a map of text keys, so map() is not null here.
        if (!apiKey || !readKeyAddress(*call.arguments.map(), &keyAddress)) {
            result.success(Value());
            return;
        }
        // No transfer is recorded for this call, so cancelChatApi does not abort it.
        auto answer = PendingCalls::answerLater(pending_, pending_->add(std::move(result)));
        requestModels(
            *apiKey, [answer](const std::optional<QStringList>& ids) { answer(ids ? Value(*ids) : Value()); }, keyAddress);
        return;
    }
    if (call.method == QLatin1String("getServiceAddress")) {
        // The address is resolved again on each call.
        const corvane::ServiceAddress address = corvane::resolveServiceAddress();
        ValueMap answer = describeAddress(address);
        answer.insert(QStringLiteral("source"), sourceName(address.source));
        answer.insert(QStringLiteral("defaultAddress"), corvane::defaultServiceBase().toString());
        result.success(Value(std::move(answer)));
        return;
    }
    if (call.method == QLatin1String("checkServiceAddress")) {
        const std::optional<QString> text = textArgument(call.arguments, u"address");
        if (!text) {
            result.success(Value());
            return;
        }
        // The text is judged as a saved address would be; the answer carries no "source".
        result.success(Value(describeAddress(corvane::serviceBaseFromText(*text, corvane::ServiceAddress::Source::Saved))));
        return;
    }
    if (call.method == QLatin1String("cancelChatApi")) {
        // Answered at once; the aborted calls get their null answers later, when their transfers
        // end.
        pending_->cancelAll();
        result.success(Value());
        return;
    }
    if (call.method == QLatin1String("getPlatformVersion")) {
        result.success(Value(QStringLiteral("Linux ") + QSysInfo::kernelVersion()));
        return;
    }
    result.notImplemented();
}

namespace {

// A request to the service with its address, key header, time limit and CA bundle, or nothing
// (said in one line) when it must not be sent: a refused address, or a key that would add
// headers of its own.
std::optional<corvane::HttpsPost> serviceRequest(const corvane::ChatEndpoint& endpoint, const QString& apiKey,
                                                 const char* notSent)
{
    // An invalid URL is not sent; its refusal, when there is one, is printed first.
    if (!endpoint.url.isValid()) {
        if (!endpoint.refusal.isEmpty())
            debugPrint(endpoint.refusal);
        return std::nullopt;
    }
    if (!isHeaderSafe(apiKey)) {
        debugPrint(QStringLiteral("corvane: the API key holds a control character; ") + QLatin1String(notSent));
        return std::nullopt;
    }
    corvane::HttpsPost request;
    request.url = endpoint.url.toEncoded();
    request.headers = authorization(apiKey);
    // Read for each request, so the test hook affects every request built after it.
    request.timeout = std::chrono::milliseconds(requestTimeoutMs.load());
    // Unset gives an empty value, and the transport then sets no CA file of its own.
    request.caFile = qgetenv("SSL_CERT_FILE");
    // Loopback requests bypass any proxy.
    request.direct = corvane::isLoopbackHost(endpoint.url.host());
    return request;
}

// The request as the endpoint and key decide it, or nothing (said in one line) when it must not
// be sent. Streamed or not, every request is made here.
std::optional<corvane::HttpsPost> chatPost(const QString& apiKey, const ValueList& messages, const QString& model,
                                           bool stream, const std::optional<QString>& keyAddress,
                                           bool includeUsage = false)
{
    std::optional<corvane::HttpsPost> post =
        serviceRequest(corvane::resolveChatEndpoint(keyAddress), apiKey, "request not sent");
    if (!post)
        return std::nullopt;
    QString bodyError;
    // stream and includeUsage go into the JSON body.
    std::optional<QByteArray> body = corvane::chatRequestBody(model, messages, &bodyError, stream, includeUsage);
    if (!body) {
        debugPrint(QStringLiteral("Failed to convert dictionary to JSON string: ") + bodyError);
        return std::nullopt;
    }
    // Content-Type is placed ahead of the Authorization header.
    post->headers.prepend(QByteArrayLiteral("Content-Type: application/json"));
    post->body = std::move(*body);
    return post;
}

}  // namespace

std::shared_ptr<corvane::TransferHandle> CorvanePlugin::requestOpenAiChat(const QString& apiKey, const ValueList& messages,
                                                                          const QString& model, Completion completion,
                                                                          const std::optional<QString>& keyAddress)
{
    // Wrapping the completion lets the default empty completion be passed.
    auto finish = [completion = std::move(completion)](std::optional<ValueMap> answer) {
        if (completion)
            completion(std::move(answer));
    };
    std::optional<corvane::HttpsPost> post = chatPost(apiKey, messages, model, false, keyAddress);
    if (!post) {
        finish(std::nullopt);
        return nullptr;
    }
    // The callback runs on the network thread and parses the answer there.
    return corvane::HttpsTransport::shared().post(std::move(*post), [finish](std::optional<QByteArray> data) {
        if (!data) {
            finish(std::nullopt);
            return;
        }
        finish(corvane::chatAnswer(*data));
    });
}

void CorvanePlugin::requestModels(const QString& apiKey, ModelsCompletion completion, const std::optional<QString>& keyAddress)
{
    // Handed on by reference: moving an empty optional list trips a false warning of GCC 12.
    auto finish = [completion = std::move(completion)](const std::optional<QStringList>& ids) {
        if (completion)
            completion(ids);
    };

    std::optional<corvane::HttpsPost> get = serviceRequest(corvane::resolveModelsEndpoint(keyAddress), apiKey, "model list not asked for");
    if (!get) {
        finish(std::nullopt);
        return;
    }
    // The same HttpsPost type carries the GET; isGet makes the transport send no body.
    get->isGet = true;
    get->maxAnswerBytes = 4 * 1024 * 1024;  // a list of a few thousand ids at the most

    corvane::HttpsTransport::shared().post(std::move(*get), [finish](std::optional<QByteArray> data) {
        if (!data) {
            debugPrint(QStringLiteral("corvane: no model list: the service could not be reached"));
            finish(std::nullopt);
            return;
        }
        // Read elsewhere: the network thread carries every other request meanwhile.
        QThreadPool::globalInstance()->start([finish, data = std::move(*data)] {
            QString why;
            const std::optional<QStringList> ids = corvane::modelIds(data, &why);
            if (!ids)
                debugPrint(QStringLiteral("corvane: no model list: ") + why);
            // finish runs on the pool thread; answerLater is what brings the answer back to the
            // main thread.
            finish(ids);
        });
    });
}

std::shared_ptr<corvane::TransferHandle> CorvanePlugin::streamOpenAiChat(const QString& apiKey, const ValueList& messages,
                                                                         const QString& model,
                                                                         std::shared_ptr<corvane::StreamHandOver> handOver,
                                                                         const std::optional<QString>& keyAddress,
                                                                         bool includeUsage)
{
    using corvane::StreamEnd;
    std::optional<corvane::HttpsPost> post = chatPost(apiKey, messages, model, true, keyAddress, includeUsage);
    if (!post) {
        handOver->end(StreamEnd::NoAnswer);
        return nullptr;
    }
    // A long reply may take its time; only a silent service times out.
    post->idleTimeout = post->timeout;
    // With the default of 120 s, no byte for 120 s ends the transfer, and zero sets no limit on
    // its total time.
    post->timeout = std::chrono::milliseconds(0);

    using Reader = corvane::ChatStreamReader;
    // The reader's limit is the request's own maxAnswerBytes.
    auto reader = std::make_shared<Reader>(post->maxAnswerBytes);
    // Maps the reader's end to the hand-over's; End::None only adds values.
    auto pass = [handOver](Reader::Step step) {
        handOver->add(std::move(step.values));
        if (step.end == Reader::End::Done)
            handOver->end(StreamEnd::Done);
        else if (step.end == Reader::End::NoAnswer)
            handOver->end(StreamEnd::NoAnswer);
    };
    corvane::HttpsReceiver http;
    http.piece = [reader, pass, handOver](QByteArrayView bytes, const QByteArray& contentType) {
        // Checked before reading: a paused piece is not consumed, and libcurl hands the same bytes
        // over again on resume.
        if (handOver->mustPause())
            return corvane::PieceTaken::Paused;
        Reader::Step step;
        const bool goOn = reader->piece(bytes, contentType, step);
        // Values read before the limit was crossed are still passed on.
        pass(std::move(step));
        // After "[DONE]" the connection has nothing more to give; past the limit, the reply is
        // cut off where it stands.
        return goOn && !reader->ended() ? corvane::PieceTaken::Taken : corvane::PieceTaken::Refused;
    };
    http.finished = [reader, pass, handOver](corvane::TransferEnd end) {
        switch (end) {
        case corvane::TransferEnd::Complete:
            // Complete lets finish give Done for an event stream or parse a plain body whole.
            pass(reader->finish());
            break;
        case corvane::TransferEnd::Failed:
            // Whatever came before "[DONE]" is all there is: the reply was cut off, or, when
            // nothing came at all (no connection, no answer in time), there is none.
            if (!reader->ended())
                handOver->end(reader->sawBody() ? StreamEnd::CutOff : StreamEnd::NoAnswer);
            break;
        case corvane::TransferEnd::Cancelled:
            // A cancelled transfer ends the hand-over as Cancelled, which the sink passes over
            // without an end or an error.
            handOver->end(StreamEnd::Cancelled);
            break;
        }
    };
    std::shared_ptr<corvane::TransferHandle> transfer = corvane::HttpsTransport::shared().receive(std::move(*post), std::move(http));
    // The hand-over keeps the transfer so it can pause and resume it.
    handOver->setTransfer(transfer);
    return transfer;
}

std::function<void()> CorvanePlugin::startStream(const Value& arguments, std::shared_ptr<EventSink> sink)
{
    using corvane::StreamEnd;
    std::optional<ChatArguments> chat = chatArguments(arguments);
    if (!chat) {
        // Bad arguments end the stream at once with an error and nothing to cancel.
        sink->error(QStringLiteral("bad-arguments"), QStringLiteral("getChatApi's arguments are expected"));
        return {};
    }
    corvane::StreamHandOver::Pacing pacing;
    if (const qsizetype bytes = streamWaitingBytes.load())
        pacing.maxWaitingBytes = bytes;
    auto handOver = std::make_shared<corvane::StreamHandOver>(
        mainThreadContext(),
        [sink](corvane::StreamHandOver::Batch batch) {
            for (const Value& value : batch.values)
                sink->success(value);
            if (!batch.end)
                return;
            switch (*batch.end) {
            case StreamEnd::Done:
                sink->endOfStream();
                break;
            case StreamEnd::NoAnswer:
                sink->error(QStringLiteral("no-answer"), QStringLiteral("The service gave no usable answer"));
                break;
            case StreamEnd::CutOff:
                sink->error(QStringLiteral("cut-off"), QStringLiteral("The reply ended before it was complete"));
                break;
            case StreamEnd::Cancelled:
                break;
            }
        },
        pacing);
    std::shared_ptr<corvane::TransferHandle> transfer = streamOpenAiChat(chat->apiKey, chat->messages, chat->model, handOver, chat->keyAddress,
                                                                           chat->includeUsage);
    // A request that could not start has already ended the hand-over as NoAnswer, so the sink
    // hears "no-answer".
    if (!transfer)
        return {};
    // Whatever waits for the main thread goes with the transfer.
    return [transfer, handOver] {
        // Closing first keeps anything still queued for the main thread from reaching the sink
        // before the transfer is aborted.
        handOver->close();
        transfer->cancel();
    };
}

void CorvanePlugin::setRequestTimeoutForTesting(std::chrono::milliseconds timeout)
{
    requestTimeoutMs.store(timeout.count());
}

void CorvanePlugin::setStreamWaitingBytesForTesting(qsizetype bytes)
{
    streamWaitingBytes.store(bytes);
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QSslConfiguration>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QTemporaryDir;
class QThread;

namespace velmora::testing {

// One request as it came over the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query
    QList<std::pair<QByteArray, QByteArray>> headers;  // in arrival order, names as sent
    QByteArray body;

    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const;
    // Header names in arrival order, lower-cased.
    QList<QByteArray> headerNames() const;
};

// How the server answers a request.
struct ScriptedReply {
    enum class Kind { Answer, Silence, CloseConnection, Stream, Flood };
    // How a streamed body ends after its last piece: properly, by dropping the connection, or
    // not at all (the connection stays open until the client goes).
    enum class StreamEnd { Finish, Cut, Hold };

    Kind kind = Kind::Answer;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    std::chrono::milliseconds delay{0};  // before answering, or before dropping a silent connection
    QList<QByteArray> pieces;  // Stream: the body, each piece written on its own, a moment apart
                               // Flood: the pieces written over and over
    StreamEnd streamEnd = StreamEnd::Finish;
    // Stream: the time between two pieces; zero writes them all at once, as fast as the client
    // takes them.
    std::chrono::milliseconds pieceInterval{2};
    std::chrono::milliseconds floodFor{0};

    static ScriptedReply answer(int status, QByteArray body, QByteArray contentType = "application/json");
    // A chat completion with one choice whose message has this content.
    static ScriptedReply chatCompletion(const QString& content);
    // The service's answer to a wrong key: status 401 and an error object.
    static ScriptedReply invalidApiKey();
    // The same reply, given only after the delay.
    static ScriptedReply delayed(std::chrono::milliseconds delay, ScriptedReply reply);
    // Holds the connection without answering, then drops it.
    static ScriptedReply silent(std::chrono::milliseconds duration);
    // Drops the connection as soon as the request has arrived.
    static ScriptedReply closeConnection();
    // One server-sent event of a streamed chat answer: a chunk whose delta has this content.
    static QByteArray chatChunkEvent(const QString& content);
    // A chunked body written piece by piece (status 200, text/event-stream unless given).
    static ScriptedReply stream(QList<QByteArray> pieces, StreamEnd end = StreamEnd::Finish,
                                QByteArray contentType = "text/event-stream");
    // An event stream of these pieces, over and over, as fast as the client takes them, for this
    // long or until the client goes; then "[DONE]".
    static ScriptedReply flood(QList<QByteArray> pieces, std::chrono::milliseconds duration);
};

// A chat-completions service on 127.0.0.1 over HTTPS, on a thread of its own, with a CA and a
// server certificate (127.0.0.1, localhost) made for this instance. Records every request.
// Plain: the same over http, as a service on this machine may be.
class HttpsChatServer {
public:
    enum class Scheme { Https, Plain };

    explicit HttpsChatServer(Scheme scheme = Scheme::Https);
    ~HttpsChatServer();
    HttpsChatServer(const HttpsChatServer&) = delete;
    HttpsChatServer& operator=(const HttpsChatServer&) = delete;

    // False, with the reason in errorString(), when the certificates or the socket failed.
    bool isListening() const;
    QString errorString() const;

    quint16 port() const;
    // "https://127.0.0.1:PORT/v1" (http when plain), the form OPENAI_BASE_URL takes.
    QString baseUrl() const;
    // PEM file of the CA that signed the server's certificate, for SSL_CERT_FILE.
    QString caFile() const;

    // Every following request gets this reply (a chat completion until set).
    void setReply(ScriptedReply reply);

    QList<RecordedRequest> requests() const;
    // Forgets the requests and the counts below.
    void clearRequests();
    // Connections the client closed before the server had finished its reply.
    int closedByClient() const;
    // Bytes of reply bodies written so far.
    qint64 bodyBytesSent() const;
    // True once at least count requests have arrived; false when the timeout passes first.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const;

private:
    struct State;
    class Listener;
    void start(std::optional<QSslConfiguration> configuration);

    std::shared_ptr<State> state_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QTemporaryDir> directory_;
    QString caFile_;
    QString error_;
    quint16 port_ = 0;
    Scheme scheme_;
};

// An HTTP proxy on 127.0.0.1 that records what reaches it and forwards nothing: every request
// is answered 502. On a thread of its own.
class RecordingProxy {
public:
    RecordingProxy();
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:PORT", the form the proxy variables take.
    QString address() const;
    // Everything clients sent, in arrival order.
    QByteArray received() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<QThread> thread_;
    quint16 port_ = 0;
};

}  // namespace velmora::testing

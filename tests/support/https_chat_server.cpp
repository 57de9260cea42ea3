#include "https_chat_server.h"

#include "test_certificates.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velmora::testing {

// A linear scan that returns the first match, so a repeated header yields its earliest value; with
// no match the result is a null QByteArray.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Duplicates are kept, so a header sent twice appears twice.
QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& entry : headers)
        names.append(entry.first.toLower());
    return names;
}

ScriptedReply ScriptedReply::answer(int status, QByteArray body, QByteArray contentType)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

namespace {

// For example, the text a"b becomes ["a\"b"], and dropping the first and last byte leaves "a\"b"
// with its quotes and escapes.
QByteArray jsonString(const QString& text)
{
    // A one-element array is the shortest way to have Qt write a JSON string literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

// Each event is one "data:" line ended by a blank line; only the delta content varies.
QByteArray ScriptedReply::chatChunkEvent(const QString& content)
{
    return R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":)"
           + jsonString(content) + "},\"finish_reason\":null}]}\n\n";
}

// The id, model and usage counts are fixed, so only the message content differs between replies.
ScriptedReply ScriptedReply::chatCompletion(const QString& content)
{
    const QByteArray quoted = jsonString(content);
    return answer(200, R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"gpt-3.5-turbo",)"
                       R"("choices":[{"index":0,"message":{"role":"assistant","content":)"
                           + quoted
                           + R"(},"finish_reason":"stop"}],)"
                             R"("usage":{"prompt_tokens":9,"completion_tokens":12,"total_tokens":21}})");
}

ScriptedReply ScriptedReply::invalidApiKey()
{
    return answer(401, R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error",)"
                       R"("param":null,"code":"invalid_api_key"}})");
}

// The kind is kept. For a Stream the delay comes before the headers, and for an Answer it comes
// before the whole reply.
ScriptedReply ScriptedReply::delayed(std::chrono::milliseconds delay, ScriptedReply reply)
{
    reply.delay = delay;
    return reply;
}

ScriptedReply ScriptedReply::silent(std::chrono::milliseconds duration)
{
    ScriptedReply reply;
    reply.kind = Kind::Silence;
    reply.delay = duration;
    return reply;
}

ScriptedReply ScriptedReply::closeConnection()
{
    ScriptedReply reply;
    reply.kind = Kind::CloseConnection;
    return reply;
}

// pieceInterval keeps its default of 2 ms unless the caller changes it afterwards.
ScriptedReply ScriptedReply::stream(QList<QByteArray> pieces, StreamEnd end, QByteArray contentType)
{
    ScriptedReply reply;
    reply.kind = Kind::Stream;
    reply.contentType = std::move(contentType);
    reply.pieces = std::move(pieces);
    reply.streamEnd = end;
    return reply;
}

// Built on stream(), so the content type is text/event-stream; streamEnd and pieceInterval play no
// part in the flood path.
ScriptedReply ScriptedReply::flood(QList<QByteArray> pieces, std::chrono::milliseconds duration)
{
    ScriptedReply reply = stream(std::move(pieces));
    reply.kind = Kind::Flood;
    reply.floodFor = duration;
    return reply;
}

// Shared by the test thread and the listener thread. The mutex guards reply, requests and
// closedByClient, while bodyBytesSent is atomic so the write loops can add to it without locking.
struct HttpsChatServer::State {
    std::mutex mutex;
    std::condition_variable requestArrived;
    ScriptedReply reply = ScriptedReply::chatCompletion(QStringLiteral("Hello!"));
    QList<RecordedRequest> requests;
    int closedByClient = 0;
    std::atomic<qint64> bodyBytesSent{0};
};

namespace {

// Any status not listed still gets a reason phrase, "Status", so the status line stays well
// formed.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// The request's head and body once all of it has arrived.
std::optional<RecordedRequest> parseRequest(const QByteArray& buffer, bool* wantsContinue)
{
    // Nothing is parsed until the blank line ending the head has arrived.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // Lines are split on '\n' alone; trimmed() then removes the trailing '\r'.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one starting with a colon, is dropped rather than recorded.
        if (colon > 0)
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // A missing or non-numeric Content-Length reads as 0, giving an empty body. For example, with
    // headEnd 96 the body starts at 100; a length of 10 with 105 bytes buffered leaves 5 < 10, so
    // the parser waits for more.
    const qsizetype length = request.header("Content-Length").toLongLong();
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < length) {
        *wantsContinue = request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
        return std::nullopt;
    }
    // Bytes beyond Content-Length are ignored, since a connection carries one request.
    request.body = buffer.mid(bodyStart, length);
    return request;
}

}  // namespace

// Written by hand on QSslServer because the test needs the headers in the order they arrived,
// which header maps of HTTP server libraries do not keep.
class HttpsChatServer::Listener : public QObject {
public:
    // Without a configuration: plain http.
    Listener(std::shared_ptr<State> state, std::optional<QSslConfiguration> configuration)
        : state_(std::move(state)), configuration_(std::move(configuration))
    {
    }

    // Port 0 lets the system pick a free port. A return of 0 means failure and leaves the reason
    // in error, which is what isListening() checks.
    quint16 listen(QString* error)
    {
        if (configuration_) {
            auto* secure = new QSslServer(this);
            secure->setSslConfiguration(*configuration_);
            server_ = secure;
        } else {
            server_ = new QTcpServer(this);
        }
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, &Listener::accept);
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            *error = server_->errorString();
            return 0;
        }
        return server_->serverPort();
    }

private:
    // continueSent limits the reply to a single 100 Continue, answered stops further parsing, and
    // finished lets the disconnect handler tell a client that left early from a server that ended
    // the reply.
    struct Connection {
        QByteArray buffer;
        bool continueSent = false;
        bool answered = false;
        bool finished = false;  // the server has said all it will
    };

    void accept()
    {
        while (server_->hasPendingConnections()) {
            QTcpSocket* socket = server_->nextPendingConnection();
            connections_.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            // A close is counted only when a reply had begun but the server had not finished it.
            // The entry is removed here, so timers that fire later must look the socket up again.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                const auto found = connections_.constFind(socket);
                if (found != connections_.constEnd() && found->answered && !found->finished) {
                    std::lock_guard lock(state_->mutex);
                    ++state_->closedByClient;
                }
                connections_.remove(socket);
                socket->deleteLater();
            });
            // Bytes may already be waiting before the readyRead connection exists, so the socket
            // is read once at once.
            read(socket);
        }
    }

    void read(QTcpSocket* socket)
    {
        // Once a request has been answered, later bytes on the connection are ignored.
        auto found = connections_.find(socket);
        if (found == connections_.end() || found->answered)
            return;
        Connection& connection = *found;
        connection.buffer += socket->readAll();
        bool wantsContinue = false;
        std::optional<RecordedRequest> request = parseRequest(connection.buffer, &wantsContinue);
        if (!request) {
            if (wantsContinue && !connection.continueSent) {
                connection.continueSent = true;
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        connection.answered = true;

        // The reply is copied under the lock, so a setReply() from the test thread cannot change
        // it mid-answer; waiters are woken after the lock is released.
        ScriptedReply reply;
        {
            std::lock_guard lock(state_->mutex);
            state_->requests.append(std::move(*request));
            reply = state_->reply;
        }
        state_->requestArrived.notify_all();
        switch (reply.kind) {
        case ScriptedReply::Kind::CloseConnection:
            connection.finished = true;
            socket->abort();
            return;
        case ScriptedReply::Kind::Silence:
            // The socket is the timer's context, so the timer is dropped if the socket is deleted
            // first. finish() comes before abort() so this drop is not counted as a client close.
            QTimer::singleShot(reply.delay, socket, [this, socket] { finish(socket); socket->abort(); });
            return;
        case ScriptedReply::Kind::Answer:
            QTimer::singleShot(reply.delay, socket, [this, socket, reply] {
                finish(socket);
                answer(socket, reply);
            });
            return;
        case ScriptedReply::Kind::Stream:
            QTimer::singleShot(reply.delay, socket, [this, socket, reply] { streamFrom(socket, reply, 0); });
            return;
        case ScriptedReply::Kind::Flood:
            // A flood starts at once; its delay field is not used.
            flood(socket, reply);
            return;
        }
    }

    // Keeps a bounded amount waiting in the socket, so the stream goes exactly as fast as the
    // client reads it.
    void flood(QTcpSocket* socket, const ScriptedReply& reply)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + reply.contentType
                      + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        QByteArray block;
        // Whole pieces are repeated until the block reaches 64 KiB. For example, a 100-byte piece
        // gives 656 copies, or 65600 bytes.
        while (block.size() < 64 * 1024) {
            for (const QByteArray& piece : reply.pieces)
                block += piece;
        }
        // The chunk size is hex, so 65600 is written as 10040; the same chunk is then reused for
        // every write.
        const QByteArray chunk = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
        // Shared because the fill lambda is copied into the connection and must see one deadline
        // and one done flag across calls.
        auto deadline = std::make_shared<QDeadlineTimer>(reply.floodFor);
        auto done = std::make_shared<bool>(false);
        // Encrypted bytes wait in a buffer of their own, which bytesToWrite does not count.
        auto* secure = qobject_cast<QSslSocket*>(socket);
        const auto waiting = [socket, secure] { return socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0); };
        // Writes until 256 KiB is waiting, then returns. Each bytesWritten or
        // encryptedBytesWritten signal calls it again as the client drains, and after done it
        // returns at once.
        auto fill = [this, socket, chunk, size = block.size(), deadline, done, waiting] {
            while (!*done && waiting() < 256 * 1024) {
                if (deadline->hasExpired()) {
                    *done = true;
                    finish(socket);
                    const QByteArray last = "data: [DONE]\n\n";
                    // The last data chunk carries the [DONE] event (14 bytes, hex e), followed by
                    // the zero-length chunk that ends the body.
                    socket->write(QByteArray::number(last.size(), 16) + "\r\n" + last + "\r\n0\r\n\r\n");
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(chunk);
                // Only the payload is counted, not the chunk-size lines or CRLFs.
                state_->bodyBytesSent += size;
            }
        };
        if (secure)
            connect(secure, &QSslSocket::encryptedBytesWritten, socket, fill);
        else
            connect(socket, &QTcpSocket::bytesWritten, socket, fill);
        fill();
    }

    void finish(QTcpSocket* socket)
    {
        if (auto found = connections_.find(socket); found != connections_.end())
            found->finished = true;
    }

    // One chunk a moment, so that each piece leaves in a write of its own.
    void streamFrom(QTcpSocket* socket, const ScriptedReply& reply, qsizetype next)
    {
        // The client may have disconnected while the timer was pending.
        if (!connections_.contains(socket))
            return;
        if (next == 0) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + reply.contentType
                          + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        }
        // A zero interval skips the paced path, so every piece goes out in the single batch below.
        if (next < reply.pieces.size() && reply.pieceInterval.count() > 0) {
            const QByteArray& piece = reply.pieces.at(next);
            socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            state_->bodyBytesSent += piece.size();
            // flush() sends each piece now instead of waiting for the event loop, so pieces do not
            // merge.
            socket->flush();
            // A precise timer keeps the gap between pieces close to pieceInterval.
            QTimer::singleShot(reply.pieceInterval, Qt::PreciseTimer, socket,
                               [this, socket, reply, next] { streamFrom(socket, reply, next + 1); });
            return;
        }
        // The rest at once, in one write: the socket's buffer then holds the bytes alone, not
        // a block of its own for every piece.
        QByteArray rest;
        for (; next < reply.pieces.size(); ++next) {
            const QByteArray& piece = reply.pieces.at(next);
            rest += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            state_->bodyBytesSent += piece.size();
        }
        socket->write(rest);
        switch (reply.streamEnd) {
        case ScriptedReply::StreamEnd::Finish:
            finish(socket);
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        case ScriptedReply::StreamEnd::Cut:
            finish(socket);
            socket->abort();
            return;
        // With Hold, finished stays false, so a later close by the client is counted in
        // closedByClient.
        case ScriptedReply::StreamEnd::Hold:
            return;
        }
    }

    // Content-Length and Connection: close frame the body. disconnectFromHost() closes only after
    // pending bytes have been written.
    static void answer(QTcpSocket* socket, const ScriptedReply& reply)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        socket->write(reply.body);
        socket->disconnectFromHost();
    }

    std::shared_ptr<State> state_;
    std::optional<QSslConfiguration> configuration_;
    QTcpServer* server_ = nullptr;
    QHash<QTcpSocket*, Connection> connections_;
};

// For Plain no certificates are made and caFile_ stays empty. On any failure error_ is set and
// start() is never called, so port_ stays 0.
HttpsChatServer::HttpsChatServer(Scheme scheme)
    : state_(std::make_shared<State>()), thread_(std::make_unique<QThread>()),
      directory_(std::make_unique<QTemporaryDir>()), scheme_(scheme)
{
    if (scheme == Scheme::Plain) {
        start(std::nullopt);
        return;
    }
    std::optional<TestCertificates> certificates = makeTestCertificates(&error_);
    if (!certificates)
        return;
    if (!directory_->isValid()) {
        error_ = QStringLiteral("no temporary folder: ") + directory_->errorString();
        return;
    }
    caFile_ = directory_->filePath(QStringLiteral("ca.pem"));
    QFile ca(caFile_);
    // A short write counts as a failure, so the CA file is never left partly written.
    if (!ca.open(QIODevice::WriteOnly) || ca.write(certificates->caCertificate) != certificates->caCertificate.size()) {
        error_ = QStringLiteral("could not write ") + caFile_;
        return;
    }
    ca.close();

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificates->serverCertificate, QSsl::Pem));
    // The key is read as an elliptic-curve PEM key; a null key is caught by the check below.
    configuration.setPrivateKey(QSslKey(certificates->serverKey, QSsl::Ec, QSsl::Pem));
    // The server does not ask the client for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (configuration.localCertificate().isNull() || configuration.privateKey().isNull()) {
        error_ = QStringLiteral("Qt could not read the server certificate or key");
        return;
    }
    start(configuration);
}

void HttpsChatServer::start(std::optional<QSslConfiguration> configuration)
{
    // The Listener is created here, moved to the worker thread, and deleted on that thread when it
    // finishes.
    auto* listener = new Listener(state_, std::move(configuration));
    listener->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, listener, &QObject::deleteLater);
    thread_->start();
    // The blocking call returns only after listen() has run, so port_ and error_ are set before
    // the constructor returns, and this thread waits while they are written.
    QMetaObject::invokeMethod(
        listener, [this, listener] { port_ = listener->listen(&error_); }, Qt::BlockingQueuedConnection);
}

// Quitting and waiting stops the event loop. The deleteLater connected to finished then disposes
// of the Listener and its sockets before thread_ is destroyed.
HttpsChatServer::~HttpsChatServer()
{
    thread_->quit();
    thread_->wait();
}

bool HttpsChatServer::isListening() const
{
    return port_ != 0;
}

QString HttpsChatServer::errorString() const
{
    return error_;
}

quint16 HttpsChatServer::port() const
{
    return port_;
}

QString HttpsChatServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/v1").arg(scheme_ == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http")).arg(port_);
}

QString HttpsChatServer::caFile() const
{
    return caFile_;
}

void HttpsChatServer::setReply(ScriptedReply reply)
{
    std::lock_guard lock(state_->mutex);
    state_->reply = std::move(reply);
}

QList<RecordedRequest> HttpsChatServer::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

bool HttpsChatServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    // The predicate is checked under the lock before any waiting, so a count already reached
    // returns true at once. The count covers requests since the last clearRequests().
    return state_->requestArrived.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

void HttpsChatServer::clearRequests()
{
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
    // The counters are reset with the requests, so later checks see only what follows.
    state_->closedByClient = 0;
    state_->bodyBytesSent = 0;
}

int HttpsChatServer::closedByClient() const
{
    std::lock_guard lock(state_->mutex);
    return state_->closedByClient;
}

qint64 HttpsChatServer::bodyBytesSent() const
{
    return state_->bodyBytesSent.load();
}

struct RecordingProxy::State {
    mutable std::mutex mutex;
    QByteArray received;
};

// The server is created without a parent so it can be moved to the worker thread; if listen fails,
// port_ stays 0.
RecordingProxy::RecordingProxy() : state_(std::make_shared<State>()), thread_(std::make_unique<QThread>())
{
    auto* server = new QTcpServer;
    server->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, server, &QObject::deleteLater);
    thread_->start();
    QMetaObject::invokeMethod(
        server,
        [this, server, state = state_] {
            QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [server, state] {
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    // Each connection has its own head buffer, shared because the readyRead lambda
                    // is copied.
                    auto head = std::make_shared<QByteArray>();
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, state, head] {
                        const QByteArray bytes = socket->readAll();
                        {
                            std::lock_guard lock(state->mutex);
                            // received concatenates bytes from all connections in the order they
                            // were read.
                            state->received += bytes;
                        }
                        *head += bytes;
                        // Once the head is complete the request is refused with 502, so nothing is
                        // ever forwarded.
                        if (head->contains("\r\n\r\n")) {
                            socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                            socket->disconnectFromHost();
                        }
                    });
                }
            });
            if (server->listen(QHostAddress::LocalHost, 0))
                port_ = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

RecordingProxy::~RecordingProxy()
{
    thread_->quit();
    thread_->wait();
}

quint16 RecordingProxy::port() const
{
    return port_;
}

QString RecordingProxy::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QByteArray RecordingProxy::received() const
{
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

}  // namespace velmora::testing

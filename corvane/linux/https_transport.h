#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

struct HttpsPost {
    QByteArray url;
    QList<QByteArray> headers;  // sent in this order
    QByteArray body;
    bool isGet = false;  // a GET without a body instead
    // The whole transfer's limit; zero for none.
    std::chrono::milliseconds timeout{120'000};
    // When set, the transfer ends once nothing has arrived for this long (whole seconds), however
    // long it has run: a reply that keeps coming may take its time.
    std::chrono::milliseconds idleTimeout{0};
    QByteArray caFile;  // empty: the system's CA store
    qsizetype maxAnswerBytes = 32 * 1024 * 1024;
    // Past every proxy the environment names: what goes to this machine must not leave it.
    bool direct = false;
};

// The caller's hold on a transfer: cancel() aborts it at once from any thread. A transfer that
// was cancelled reports nothing more than its end, as Cancelled.
class TransferHandle {
public:
    void cancel()
    {
        if (!cancelled_.exchange(true) && wake_)
            wake_();
    }
    bool isCancelled() const { return cancelled_.load(); }
    // From any thread: a transfer its receiver paused reads on.
    void resume()
    {
        if (!resumeAsked_.exchange(true) && wake_)
            wake_();
    }
    // The transport's side: whether a resume was asked for since the last call.
    bool takeResume() { return resumeAsked_.exchange(false); }
    // Set by the transport before the transfer starts: wakes its thread to notice a cancel.
    void setWaker(std::function<void()> wake) { wake_ = std::move(wake); }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> resumeAsked_{false};
    std::function<void()> wake_;
};

enum class TransferEnd { Complete, Failed, Cancelled };

// What a receiver did with a piece.
enum class PieceTaken {
    Taken,
    // Not taken: the transfer reads nothing more until its handle's resume(), then offers the
    // same piece again.
    Paused,
    Refused,  // aborts the transfer (Failed)
};

// Takes an answer in pieces as they arrive, on the network thread.
struct HttpsReceiver {
    // A piece of the answer body and the answer's content type.
    std::function<PieceTaken(QByteArrayView piece, const QByteArray& contentType)> piece;
    // Once, last. Complete means the whole body arrived, whatever the HTTP status.
    std::function<void(TransferEnd end)> finished;
};

// Posts over HTTPS, any number of requests at a time. Certificates are always verified; the
// standard proxy variables apply unless the request is direct.
class HttpsTransport {
public:
    // Runs on the network thread with the whole answer body, whatever the HTTP status, or with
    // nothing when no complete answer arrived (no connection, timeout, too large, cancelled).
    using Done = std::function<void(std::optional<QByteArray> body)>;

    // The process's transport: libcurl, in a library of its own loaded on the first call, since
    // libcurl and the libraries it brings take milliseconds of every start and most starts send
    // nothing. Without that library every transfer fails at once, and the first call says why.
    static HttpsTransport& shared();

    virtual ~HttpsTransport() = default;

    // Both return at once. done, and the receiver's finished, run exactly once unless the process
    // ends first: at once when no transfer can be made.
    std::shared_ptr<TransferHandle> post(HttpsPost request, Done done);
    virtual std::shared_ptr<TransferHandle> receive(HttpsPost request, HttpsReceiver receiver) = 0;
};

}  // namespace corvane

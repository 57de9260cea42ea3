#pragma once

#include <QByteArray>
#include <QList>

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
    std::chrono::milliseconds timeout{120'000};
    QByteArray caFile;  // empty: the system's CA store
    qsizetype maxAnswerBytes = 32 * 1024 * 1024;
};

// Posts over libcurl on one network thread, any number of requests at a time. Certificates are
// always verified; the standard proxy variables apply.
class HttpsTransport {
public:
    // Runs on the network thread with the whole answer body, whatever the HTTP status, or with
    // nothing when no complete answer arrived (no connection, timeout, too large).
    using Done = std::function<void(std::optional<QByteArray> body)>;

    static HttpsTransport& shared();

    ~HttpsTransport();
    HttpsTransport(const HttpsTransport&) = delete;
    HttpsTransport& operator=(const HttpsTransport&) = delete;

    // Returns at once. done runs exactly once unless the process ends first: at once when no
    // transfer can be made.
    void post(HttpsPost request, Done done);

private:
    HttpsTransport();
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace corvane

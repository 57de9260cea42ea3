/*
 * Runs HTTP transfers through libcurl's multi interface on one network thread owned by a Worker.
 * receive builds a Transfer, holding the easy handle, its header list, the receiver callbacks and
 * a TransferHandle shared with the caller, queues it under the mutex and wakes the thread. run
 * moves queued transfers to running_, ends cancelled ones, resumes paused ones, drives
 * curl_multi_perform and ends the transfers libcurl reports done. Body bytes reach the receiver
 * from takePiece inside libcurl's calls, and Transfer::finish calls finished at most once per
 * transfer.
 */
#include "https_transport.h"

#include <QtGlobal>

#include <curl/curl.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    // curl_global_init must run once before any other libcurl call.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Its address is libcurl's callback data; the unique_ptr keeps it fixed while the transfer moves
// between incoming_, failed_ and running_.
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    HttpsPost request;
    HttpsReceiver receiver;
    std::shared_ptr<TransferHandle> handle = std::make_shared<TransferHandle>();
    QByteArray contentType;
    bool contentTypeRead = false;

    ~Transfer()
    {
        // Both libcurl calls do nothing on a null pointer, so a transfer whose easy handle failed
        // is still destroyed without trouble.
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    void finish(TransferEnd end)
    {
        // exchange clears finished, so a second call does nothing; a cancelled handle always
        // reports Cancelled, whatever end is passed.
        if (auto finished = std::exchange(receiver.finished, nullptr))
            finished(handle->isCancelled() ? TransferEnd::Cancelled : end);
    }
};

size_t takePiece(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->handle->isCancelled())
        return 0;  // libcurl ends the transfer with a write error
    if (!transfer->contentTypeRead) {
        // The content type is read once, at the first piece, when the headers have all arrived.
        transfer->contentTypeRead = true;
        const char* type = nullptr;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            transfer->contentType = QByteArray(type);
    }
    const qsizetype length = qsizetype(size * count);
    switch (transfer->receiver.piece(QByteArrayView(data, length), transfer->contentType)) {
    case PieceTaken::Taken:
        return size_t(length);
    case PieceTaken::Paused:
        // libcurl keeps the paused data and passes it again once the transfer is unpaused.
        return CURL_WRITEFUNC_PAUSE;
    case PieceTaken::Refused:
        break;
    }
    // Returning a count other than the piece's length makes libcurl fail the transfer.
    return 0;
}

// Lets libcurl give up a connect or handshake in progress as soon as the handle is cancelled.
int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return makes libcurl abort the transfer.
    return static_cast<Transfer*>(user)->handle->isCancelled() ? 1 : 0;
}

std::unique_ptr<Transfer> makeTransfer(HttpsPost request, HttpsReceiver receiver)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->receiver = std::move(receiver);
    const HttpsPost& r = transfer->request;

    for (const QByteArray& header : r.headers)
        transfer->headers = curl_slist_append(transfer->headers, header.constData());
    // Without this libcurl waits for "100 Continue" before sending a large body.
    transfer->headers = curl_slist_append(transfer->headers, "Expect:");

    CURL* easy = curl_easy_init();
    transfer->easy = easy;
    // Returned without an easy handle; receive then fails it at once.
    if (!easy)
        return transfer;
    curl_easy_setopt(easy, CURLOPT_URL, r.url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
    if (r.isGet) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl does not copy the body; it lives in transfer->request for as long as the
        // transfer does.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    // Zero means no limit on the total time.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(r.timeout.count()));
    if (r.idleTimeout.count() > 0) {
        // Rounded up to whole seconds: an idle limit of 1500 ms ends the transfer after 2 s below
        // 1 byte per second.
        const long seconds = long((r.idleTimeout.count() + 999) / 1000);
        // The connect phase is held to the idle limit too.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(r.idleTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    // Keeps libcurl from using signals, which a multithreaded process needs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, r.caFile.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, takePiece);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    // The progress callback is called only with progress turned on.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // No cache option: libcurl keeps no response cache, so every answer comes from the service.
    // Otherwise CURLOPT_PROXY stays unset so that libcurl honours https_proxy and no_proxy; an
    // empty one turns every proxy off for this transfer alone (CURLOPT_NOPROXY would replace the
    // user's no_proxy list).
    if (r.direct)
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    return transfer;
}

class Worker {
public:
    Worker()
    {
        initCurlOnce();
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
    }

    ~Worker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // Wakes the poll so run sees stopping_ at once instead of after its wait.
        curl_multi_wakeup(multi_);
        thread_.join();
        // Requests still out when the process ends are dropped unanswered.
        for (auto& [easy, transfer] : running_)
            curl_multi_remove_handle(multi_, easy);
        // Destroying the transfers cleans up their handles; their finished callbacks are never
        // called.
        running_.clear();
        incoming_.clear();
        curl_multi_cleanup(multi_);
    }

    std::function<void()> waker()
    {
        // Captures only the multi handle, so the waker does not use the Worker itself.
        return [multi = multi_] { curl_multi_wakeup(multi); };
    }

    void add(std::unique_ptr<Transfer> transfer)
    {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi_);
    }

private:
    void end(CURL* easy, TransferEnd how)
    {
        // An easy handle that is no longer running is ignored.
        auto found = running_.find(easy);
        if (found == running_.end())
            return;
        // Taken out of running_ before finish, and destroyed when this scope ends.
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        running_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        transfer->finish(how);
    }

    void run()
    {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                for (auto& transfer : incoming_) {
                    CURL* easy = transfer->easy;
                    if (curl_multi_add_handle(multi_, easy) == CURLM_OK)
                        running_.emplace(easy, std::move(transfer));
                    else
                        failed_.push_back(std::move(transfer));
                }
                incoming_.clear();
            }
            // Finished outside the lock, so a finished callback that queues a new transfer does
            // not block on mutex_.
            for (auto& transfer : failed_)
                transfer->finish(TransferEnd::Failed);
            failed_.clear();

            // A cancelled transfer leaves at once, its connection closed with it.
            std::vector<CURL*> cancelled;
            // Collected first because end erases from running_ while it is being walked.
            for (const auto& [easy, transfer] : running_) {
                if (transfer->handle->isCancelled())
                    cancelled.push_back(easy);
            }
            for (CURL* easy : cancelled)
                end(easy, TransferEnd::Cancelled);
            // Unpausing may hand the held piece over at once, from inside this call.
            for (const auto& [easy, transfer] : running_) {
                // Only transfers whose handle asks to resume are unpaused.
                if (transfer->handle->takeResume())
                    curl_easy_pause(easy, CURLPAUSE_CONT);
            }

            int active = 0;
            curl_multi_perform(multi_, &active);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    end(message->easy_handle, message->data.result == CURLE_OK ? TransferEnd::Complete : TransferEnd::Failed);
            }
            // Waits up to one second or until a wakeup, so queued transfers and cancels are seen
            // within a second even without one.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Transfer>> incoming_;
    // Touched by the network thread only.
    std::vector<std::unique_ptr<Transfer>> failed_;
    // Keyed by easy handle, the key curl_multi_info_read reports.
    std::map<CURL*, std::unique_ptr<Transfer>> running_;
    CURLM* multi_ = nullptr;
    std::thread thread_;
};

// Posts over libcurl on one network thread.
class CurlTransport final : public HttpsTransport {
public:
    std::shared_ptr<TransferHandle> receive(HttpsPost request, HttpsReceiver receiver) override
    {
        std::unique_ptr<Transfer> transfer = makeTransfer(std::move(request), std::move(receiver));
        std::shared_ptr<TransferHandle> handle = transfer->handle;
        if (!transfer->easy) {
            // Without an easy handle the transfer fails on the caller's thread, before receive
            // returns.
            transfer->finish(TransferEnd::Failed);
            return handle;
        }
        // The handle gets a way to wake the network thread from its poll.
        handle->setWaker(worker_.waker());
        worker_.add(std::move(transfer));
        return handle;
    }

private:
    Worker worker_;
};

}  // namespace

}  // namespace corvane

extern "C" Q_DECL_EXPORT corvane::HttpsTransport* corvane_https_transport()
{
    // One transport, and with it one worker thread, created on the first call.
    static corvane::CurlTransport transport;
    return &transport;
}

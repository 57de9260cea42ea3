#include "https_transport.h"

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
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    HttpsPost request;
    QByteArray answer;
    HttpsTransport::Done done;

    ~Transfer()
    {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

size_t appendAnswer(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const qsizetype length = qsizetype(size * count);
    if (transfer->answer.size() + length > transfer->request.maxAnswerBytes)
        return 0;  // libcurl ends the transfer with a write error
    transfer->answer.append(data, length);
    return size_t(length);
}

std::unique_ptr<Transfer> makeTransfer(HttpsPost request, HttpsTransport::Done done)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    const HttpsPost& r = transfer->request;

    for (const QByteArray& header : r.headers)
        transfer->headers = curl_slist_append(transfer->headers, header.constData());
    // Without this libcurl waits for "100 Continue" before sending a large body.
    transfer->headers = curl_slist_append(transfer->headers, "Expect:");

    CURL* easy = curl_easy_init();
    transfer->easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, r.url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
    if (r.isGet) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(r.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, r.caFile.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    // No cache option: libcurl keeps no response cache, so every answer comes from the service.
    // CURLOPT_PROXY stays unset so that libcurl honours https_proxy and no_proxy.
    return transfer;
}

}  // namespace

class HttpsTransport::Worker {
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
        curl_multi_wakeup(multi_);
        thread_.join();
        // Requests still out when the process ends are dropped unanswered.
        for (auto& [easy, transfer] : running_)
            curl_multi_remove_handle(multi_, easy);
        running_.clear();
        incoming_.clear();
        curl_multi_cleanup(multi_);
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
            for (auto& transfer : failed_)
                transfer->done(std::nullopt);
            failed_.clear();

            int active = 0;
            curl_multi_perform(multi_, &active);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                const CURLcode code = message->data.result;
                auto found = running_.find(message->easy_handle);
                if (found == running_.end())
                    continue;
                std::unique_ptr<Transfer> transfer = std::move(found->second);
                running_.erase(found);
                curl_multi_remove_handle(multi_, transfer->easy);
                if (code == CURLE_OK)
                    transfer->done(std::move(transfer->answer));
                else
                    transfer->done(std::nullopt);
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Transfer>> incoming_;
    // Touched by the network thread only.
    std::vector<std::unique_ptr<Transfer>> failed_;
    std::map<CURL*, std::unique_ptr<Transfer>> running_;
    CURLM* multi_ = nullptr;
    std::thread thread_;
};

HttpsTransport::HttpsTransport() : worker_(std::make_unique<Worker>()) {}

HttpsTransport::~HttpsTransport() = default;

HttpsTransport& HttpsTransport::shared()
{
    static HttpsTransport transport;
    return transport;
}

void HttpsTransport::post(HttpsPost request, Done done)
{
    std::unique_ptr<Transfer> transfer = makeTransfer(std::move(request), std::move(done));
    if (!transfer->easy) {
        transfer->done(std::nullopt);
        return;
    }
    worker_->add(std::move(transfer));
}

}  // namespace corvane

/*
 * Picks the process's HTTPS transport on first use and adapts it for whole-body requests. It looks
 * for the transport library in the directory of the shared object holding this code, resolves its
 * factory symbol and keeps the object that factory returns. If the file or the symbol is missing,
 * a fallback transport fails every request at once. post() is built on receive(): it collects the
 * pieces into one buffer under the request's answer limit, then hands the whole body, or nothing,
 * to done.
 */
#include "https_transport.h"

#include "diagnostics.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace corvane {

namespace {

// Where this library lies: the transport library is installed beside it.
QString ownDirectory()
{
    Dl_info info{};
    // dladdr on this function's own address names the shared object that contains it; when it
    // cannot, an empty directory is returned.
    if (dladdr(reinterpret_cast<void*>(&ownDirectory), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

class UnavailableTransport final : public HttpsTransport {
public:
    std::shared_ptr<TransferHandle> receive(HttpsPost, HttpsReceiver receiver) override
    {
        // The failure is reported synchronously, inside receive(), so the caller's finished runs
        // before the handle is even returned.
        if (receiver.finished)
            receiver.finished(TransferEnd::Failed);
        return std::make_shared<TransferHandle>();
    }
};

HttpsTransport& loadTransport()
{
    const QString path = QDir(ownDirectory()).filePath(QStringLiteral("libcorvane_https.so"));
    if (!QFileInfo::exists(path)) {
        velmora::debugPrint(QStringLiteral("CorvanePlugin: the HTTPS transport %1 is missing; every request fails").arg(path));
    } else {
        QLibrary library(path);
        // The hint keeps the library mapped for the life of the process: the object make() returns
        // lives in its code.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        using Make = HttpsTransport* (*)();
        // resolve() loads the library itself. The factory's object is never deleted and serves
        // every later request.
        if (auto make = reinterpret_cast<Make>(library.resolve("corvane_https_transport")))
            return *make();
        velmora::debugPrint(QStringLiteral("CorvanePlugin: the HTTPS transport could not be loaded; every request fails: ")
                            + library.errorString());
    }
    static UnavailableTransport unavailable;
    return unavailable;
}

}  // namespace

HttpsTransport& HttpsTransport::shared()
{
    // As a function-local static, loadTransport runs once, on the first call, and the language
    // makes that initialization thread-safe.
    static HttpsTransport& transport = loadTransport();
    return transport;
}

std::shared_ptr<TransferHandle> HttpsTransport::post(HttpsPost request, Done done)
{
    struct Whole {
        QByteArray body;
        qsizetype limit = 0;
        Done done;
    };
    auto whole = std::make_shared<Whole>();
    whole->limit = request.maxAnswerBytes;
    whole->done = std::move(done);
    HttpsReceiver receiver;
    receiver.piece = [whole](QByteArrayView piece, const QByteArray&) {
        // Refusing a piece aborts the transfer as Failed, so done gets nothing rather than a cut
        // body. For example, with a limit of 10, 8 bytes held and a piece of 3, the total is 11 >
        // 10, so the piece is refused.
        if (whole->body.size() + piece.size() > whole->limit)
            return corvane::PieceTaken::Refused;
        whole->body.append(piece);
        return corvane::PieceTaken::Taken;
    };
    receiver.finished = [whole](TransferEnd end) {
        if (end == TransferEnd::Complete)
            whole->done(std::move(whole->body));
        else
            whole->done(std::nullopt);
    };
    return receive(std::move(request), std::move(receiver));
}

}  // namespace corvane

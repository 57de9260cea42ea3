#pragma once

#include "box_index.h"
#include "frame_scan.h"
#include "store_cipher.h"
#include "store_error.h"

#include <value.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <utility>
#include <variant>
#include <vector>

namespace velmora::store {

// A stored value whose frame has been read and is still to be decoded. Its bytes lie at `start`
// of `span`, which one read may share with neighbouring frames.
struct FetchedFrame {
    qint64 offset = 0;
    QByteArray span;
    qsizetype start = 0;
    qsizetype length = 0;  // what was read of the frame: less when the file ended first
    bool whole = false;
    QByteArrayView bytes() const { return QByteArrayView(span).sliced(start, length); }
};

// The entries' frames read from the data file at path, each with the position it was wanted
// for, in file order.
std::vector<std::pair<qsizetype, FetchedFrame>> readFrames(int dataFd, const QString& path,
                                                           std::vector<std::pair<qsizetype, const IndexEntry*>> wanted);

// On any thread: `use` applied to the fetched frame's value as plain encoded bytes.
template <typename Use>
auto withPlainValue(const FetchedFrame& frame, const QString& path, const StoreCipher* cipher, Use&& use)
{
    FrameResult result = frame.whole ? decodeFrameOf(path, frame.offset, frame.bytes(), 0, frame.length, cipher, false)
                                     : FrameResult(BadFrame{BadFrameReason::Incomplete});
    const auto* decoded = std::get_if<DecodedFrame>(&result);
    if (!decoded || decoded->isDeletion)
        throw StoreError(QStringLiteral("Could not read value from box. Maybe your box is corrupted."));
    return inFrameContext(path, frame.offset, [&] {
        if (cipher)
            return use(QByteArrayView(cipher->decrypt(decoded->valuePart)));
        return use(decoded->valuePart);
    });
}

// On any thread: the fetched frame's value.
velmora::Value decodeFetched(const FetchedFrame& frame, const QString& path, const StoreCipher* cipher);

}  // namespace velmora::store

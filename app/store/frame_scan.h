#pragma once

#include "frame_codec.h"
#include "store_error.h"

#include <QByteArrayView>

#include <functional>
#include <optional>
#include <vector>

namespace velmora::store {

// Bytes between two intact frames (or before the end of the file) that hold no intact frame.
struct DamagedRange {
    qint64 offset = 0;
    qint64 length = 0;
    BadFrameReason reason = BadFrameReason::BadChecksum;
};

struct FrameScan {
    // Damage with intact frames after it, or damage that is no write cut short; in file order.
    std::vector<DamagedRange> damage;
    // A last frame cut short (or failing its checksum right at the end): the file ends at its offset.
    std::optional<DamagedRange> badTail;
    qint64 intactFrames = 0;

    // Not one frame passes its checksum, and the first is whole: another key, or no store at all.
    bool noIntactFrame() const { return intactFrames == 0 && !damage.empty(); }
};

// Rethrows a frame's error with the file and the frame's offset in front of its message.
[[noreturn]] void rethrowInFrameContext(const QString& path, qint64 fileOffset, const StoreError& error);

// Runs `work` on the frame at fileOffset of the file at path; a StoreError it throws names them.
template <typename Work>
auto inFrameContext(const QString& path, qint64 fileOffset, Work&& work)
{
    try {
        return work();
    } catch (const StoreError& error) {
        rethrowInFrameContext(path, fileOffset, error);
    }
}

// decodeFrame for the frame at fileOffset of the file at path; an undecodable key or value throws
// a StoreError that names the file and the offset.
FrameResult decodeFrameOf(const QString& path, qint64 fileOffset, QByteArrayView bytes, qint64 offset,
                          qint64 available, const StoreCipher* cipher, bool withValue);

// Walks every frame of a data file (read from path). After damage it resumes at the next offset
// where a frame passes its checksum, so intact history behind a damaged frame is not lost. Errors
// of a frame that passes its checksum (an undecodable key or value) are thrown.
FrameScan scanFrames(const QString& path, QByteArrayView bytes, const StoreCipher* cipher, bool withValue,
                     const std::function<void(qint64 offset, DecodedFrame&& frame)>& onFrame);

// The fast path for an intact file: reads it front to back in chunks through one small buffer.
// Returns false, after reporting some frames, at the first bad frame; the caller then starts over
// with scanFrames over the whole file.
bool scanIntactFile(int fd, qint64 size, const QString& path, const StoreCipher* cipher, bool withValue,
                    const std::function<void(qint64 offset, DecodedFrame&& frame)>& onFrame);

}  // namespace velmora::store

#include "frame_reads.h"

#include "box_files.h"
#include "value_codec.h"

#include <algorithm>

namespace velmora::store {

std::vector<std::pair<qsizetype, FetchedFrame>> readFrames(int dataFd, const QString& path,
                                                           std::vector<std::pair<qsizetype, const IndexEntry*>> wanted)
{
    // Neighbouring frames are read together: a batch whose frames lie near each other (a listing
    // read in file order) takes a few large reads instead of a system call per frame. A gap of
    // other frames up to this size is read along rather than split off.
    constexpr qint64 largestGap = 64 * 1024;
    constexpr qint64 largestRead = 4 * 1024 * 1024;
    std::sort(wanted.begin(), wanted.end(),
              [](const auto& a, const auto& b) { return a.second->offset < b.second->offset; });
    std::vector<std::pair<qsizetype, FetchedFrame>> frames;
    frames.reserve(wanted.size());
    for (size_t first = 0; first < wanted.size();) {
        const qint64 start = wanted[first].second->offset;
        qint64 end = start + wanted[first].second->length;
        size_t last = first + 1;
        for (; last < wanted.size(); ++last) {
            const IndexEntry& next = *wanted[last].second;
            const qint64 nextEnd = std::max(end, next.offset + qint64(next.length));
            if (next.offset - end > largestGap || nextEnd - start > largestRead)
                break;
            end = nextEnd;
        }
        QByteArray span(end - start, Qt::Uninitialized);
        const qint64 got = readAt(dataFd, span.data(), span.size(), start, path);
        for (size_t k = first; k < last; ++k) {
            const IndexEntry& entry = *wanted[k].second;
            const qsizetype at = entry.offset - start;
            const qsizetype length = qBound(qint64(0), got - at, qint64(entry.length));
            frames.emplace_back(wanted[k].first, FetchedFrame{entry.offset, span, at, length, length == entry.length});
        }
        first = last;
    }
    return frames;
}

velmora::Value decodeFetched(const FetchedFrame& frame, const QString& path, const StoreCipher* cipher)
{
    return withPlainValue(frame, path, cipher, [](QByteArrayView plain) { return decodeValue(plain); });
}

}  // namespace velmora::store

#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>

namespace velmora::store {

// A byte buffer that grows to the smallest power of two not below twice what it must hold, so a
// batch of frames is encoded with few copies and written with one call.
class WriteBuffer {
public:
    static constexpr qsizetype initialCapacity = 4096;

    WriteBuffer();

    qsizetype size() const { return size_; }
    qsizetype capacity() const { return capacity_; }
    const char* data() const { return bytes_.get(); }
    QByteArrayView view() const { return {bytes_.get(), size_}; }
    // Forgets the content, keeps the capacity.
    void clear() { size_ = 0; }
    // Drops everything after the first n bytes.
    void truncate(qsizetype n) { size_ = qMin(size_, n); }

    // Makes room for n more bytes and returns where they go; the size grows by n.
    char* extend(qsizetype n);
    void append(QByteArrayView bytes);
    void appendByte(quint8 byte) { *extend(1) = char(byte); }
    void appendUint32(quint32 value);
    void appendDouble(double value);
    void putUint32At(qsizetype position, quint32 value);

private:
    std::unique_ptr<char[]> bytes_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};

}  // namespace velmora::store

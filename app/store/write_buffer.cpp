/*
 * Implements WriteBuffer: bytes are appended at the end of a heap array, and a larger copy
 * replaces the array when it is full. extend is the only method that grows the array and advances
 * the size; every append writes through the pointer it returns, and numbers are written
 * little-endian.
 */
#include "write_buffer.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace velmora::store {

WriteBuffer::WriteBuffer() : bytes_(new char[initialCapacity]), capacity_(initialCapacity) {}

char* WriteBuffer::extend(qsizetype n)
{
    const qsizetype needed = size_ + n;
    if (needed > capacity_) {
        // For example, holding 4000 bytes and extending by 200 needs 4200, which exceeds 4096, so
        // the new capacity is bit_ceil(8400) = 16384.
        const auto grown = qsizetype(std::bit_ceil(quint64(needed) * 2));
        std::unique_ptr<char[]> larger(new char[grown]);
        // Only the size_ bytes in use are copied.
        std::memcpy(larger.get(), bytes_.get(), size_);
        bytes_ = std::move(larger);
        capacity_ = grown;
    }
    // The returned pointer stays valid only until the next call that grows the array.
    char* at = bytes_.get() + size_;
    size_ = needed;
    return at;
}

void WriteBuffer::append(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
}

void WriteBuffer::appendUint32(quint32 value)
{
    qToLittleEndian(value, extend(4));
}

void WriteBuffer::appendDouble(double value)
{
    qToLittleEndian(std::bit_cast<quint64>(value), extend(8));
}

void WriteBuffer::putUint32At(qsizetype position, quint32 value)
{
    // Overwrites four bytes in place and changes neither size nor capacity, so position + 4 must
    // lie within what was already written.
    qToLittleEndian(value, bytes_.get() + position);
}

}  // namespace velmora::store

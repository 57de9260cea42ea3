#pragma once

#include "method_call.h"

#include <QByteArray>

#include <optional>

namespace velmora::engine {

// Binary encoding of every kind of Value. Decoding never trusts the bytes: any malformed input
// gives nullopt and a reason, never a crash. The encoding is canonical (one byte string per
// value), and nesting is limited to maxValueNesting (value_nesting.h) both ways: encode throws
// std::length_error beyond. Method channels catch that: no handler's answer ever throws.
class StandardMessageCodec {
public:
    static QByteArray encode(const Value& value);
    static std::optional<Value> decode(const QByteArray& bytes, QString* error = nullptr);
};

// Method calls and their answers over StandardMessageCodec. An empty answer means
// "not implemented" (no handler on the channel, or the handler did not know the method).
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes, QString* error = nullptr);

    static QByteArray encodeSuccessEnvelope(const Value& result);
    static QByteArray encodeErrorEnvelope(const QString& code, const QString& message, const Value& details);
    // Undecodable bytes become an Error response with code "decode-error".
    static MethodResponse decodeEnvelope(const QByteArray& bytes);
};

}  // namespace velmora::engine

#include "diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

Q_LOGGING_CATEGORY(velmoraContent, "velmora.content", QtInfoMsg)

void debugPrint(const QString& line)
{
    DiagnosticLine() << line;
}

DiagnosticLine::DiagnosticLine()
{
    flockfile(stdout);
}

DiagnosticLine::~DiagnosticLine()
{
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

DiagnosticLine& DiagnosticLine::operator<<(QStringView text)
{
    // A long part goes out in chunks, never copied whole; a chunk never ends between the two
    // halves of a character, so every part is written as toUtf8() writes it.
    constexpr qsizetype chunk = 1024;
    while (!text.isEmpty()) {
        qsizetype length = std::min(chunk, text.size());
        if (length < text.size() && text.at(length - 1).isHighSurrogate())
            --length;
        const QByteArray encoded = text.first(length).toUtf8();
        std::fwrite(encoded.constData(), 1, size_t(encoded.size()), stdout);
        text = text.sliced(length);
    }
    return *this;
}

const QLoggingCategory& contentLog()
{
    return velmoraContent();
}

}  // namespace velmora

// An App module for tests: asks the "corvane" channel for the platform version, prints the
// answer and what pages the host's heap lies in, reports success, then closes the window once
// the host has shown it.
#include "engine.h"
#include "method_channel.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace velmora::engine;

namespace {

const char* kindName(MethodResponse::Kind kind)
{
    switch (kind) {
    case MethodResponse::Kind::Success:
        return "success";
    case MethodResponse::Kind::Error:
        return "error";
    case MethodResponse::Kind::NotImplemented:
        break;
    }
    return "not-implemented";
}

// "large" when fresh heap memory lies in mappings asked to be backed by 2 MiB pages (or in
// reserved ones), "small" when not.
const char* heapPages()
{
    // Small blocks, as most of the program's are: enough to take the heap past a thread's first,
    // lazily committed, segment, and few enough to stay in the memory the allocator took from the
    // system when it started, which large pages chosen too late miss.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < (1 << 16); ++i) {
        blocks.push_back(std::make_unique<char[]>(256));
        std::memset(blocks.back().get(), 1, 256);
    }
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool holdsBlock = false;
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        if (std::istringstream(line) >> std::hex >> start >> dash >> end && dash == '-') {
            holdsBlock = false;
            for (const auto& block : blocks) {
                const auto address = reinterpret_cast<std::uintptr_t>(block.get());
                holdsBlock = holdsBlock || (start <= address && address < end);
            }
        } else if (holdsBlock && line.starts_with("VmFlags:")
                   && (line.find(" hg") != std::string::npos || line.find(" ht") != std::string::npos)) {
            return "large";
        }
    }
    return "small";
}

void say(const QString& line)
{
    std::printf("test-module: %s\n", qPrintable(line));
    std::fflush(stdout);
}

QCoro::Task<> run(QPointer<Engine> engine)
{
    const MethodChannel channel(QStringLiteral("corvane"), engine->messenger());
    const MethodResponse answer = co_await channel.invokeMethod(QStringLiteral("getPlatformVersion"));
    if (!engine)
        co_return;
    say(QStringLiteral("answer %1 %2").arg(QString::fromLatin1(kindName(answer.kind)), answer.result.toText()));
    say(QStringLiteral("working directory %1").arg(QDir::currentPath()));
    say(QStringLiteral("heap pages %1").arg(QLatin1String(heapPages())));
    engine->reportEntryFinished({});

    QPointer<QQuickWindow> window = engine->window();
    QMetaObject::invokeMethod(
        window,
        [window] {
            say(QStringLiteral("window \"%1\" visible %2").arg(window->title()).arg(window->isVisible()));
            window->close();
        },
        Qt::QueuedConnection);
}

}  // namespace

extern "C" Q_DECL_EXPORT void velmora_app_main(Engine* engine)
{
    run(engine);
}

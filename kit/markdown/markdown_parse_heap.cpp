#include "markdown_parse_heap.h"

#ifdef VELMORA_MARKDOWN_PARSE_HEAP
#include <mimalloc.h>

#include <optional>
#include <utility>
#endif

namespace velmora::markdown {

#ifdef VELMORA_MARKDOWN_PARSE_HEAP

namespace {

// Address space only: committed as the heaps use it, decommitted when they are done.
constexpr size_t arenaSize = size_t(64) << 30;

std::optional<mi_arena_id_t> parseArena()
{
    static const std::optional<mi_arena_id_t> arena = []() -> std::optional<mi_arena_id_t> {
        mi_arena_id_t id{};
        if (mi_reserve_os_memory_ex(arenaSize, false, false, true, &id) != 0)
            return std::nullopt;
        return id;
    }();
    return arena;
}

thread_local mi_heap_t* currentHeap = nullptr;

}  // namespace

MarkdownParseHeap::MarkdownParseHeap()
{
    if (currentHeap)
        return;
    if (const std::optional<mi_arena_id_t> arena = parseArena()) {
        currentHeap = mi_heap_new_in_arena(*arena);
        owner_ = currentHeap != nullptr;
    }
}

MarkdownParseHeap::~MarkdownParseHeap()
{
    if (!owner_)
        return;
    // What is still in use moves to the thread's own heap; the rest goes back.
    mi_heap_delete(std::exchange(currentHeap, nullptr));
    mi_collect(true);
}

void MarkdownParseHeap::within(const std::function<void()>& parse)
{
    if (!currentHeap) {
        parse();
        return;
    }
    mi_heap_t* const usual = mi_heap_set_default(currentHeap);
    struct Restore {
        mi_heap_t* heap;
        ~Restore() { mi_heap_set_default(heap); }
    } restore{usual};
    parse();
}

#else

MarkdownParseHeap::MarkdownParseHeap() = default;
MarkdownParseHeap::~MarkdownParseHeap() = default;

void MarkdownParseHeap::within(const std::function<void()>& parse)
{
    parse();
}

#endif

}  // namespace velmora::markdown

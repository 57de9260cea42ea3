#include "markdown_parse_heap.h"

#include <cmark-gfm.h>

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

// Blocks of the ordinary heap when the parse heap is full: every block frees the same way.
void* allocate(size_t count, size_t size)
{
    void* block = currentHeap ? mi_heap_calloc(currentHeap, count, size) : nullptr;
    return block ? block : mi_calloc(count, size);
}

void* reallocate(void* block, size_t size)
{
    void* moved = currentHeap ? mi_heap_realloc(currentHeap, block, size) : nullptr;
    return moved ? moved : mi_realloc(block, size);
}

void release(void* block)
{
    mi_free(block);
}

cmark_mem parseMemory{allocate, reallocate, release};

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
    // The parser has freed every block by now; what is left of the heap's pages goes back.
    mi_heap_delete(std::exchange(currentHeap, nullptr));
    mi_collect(true);
}

cmark_mem* MarkdownParseHeap::parserMemory()
{
    return currentHeap ? &parseMemory : cmark_get_default_mem_allocator();
}

#else

MarkdownParseHeap::MarkdownParseHeap() = default;
MarkdownParseHeap::~MarkdownParseHeap() = default;

cmark_mem* MarkdownParseHeap::parserMemory()
{
    return cmark_get_default_mem_allocator();
}

#endif

}  // namespace velmora::markdown

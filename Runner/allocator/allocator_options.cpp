#include <mimalloc.h>

#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace {

// Loading years of history fills tens of megabytes of fresh heap at start. Backed by 2 MiB pages
// the kernel maps it in tens of faults instead of thousands: the first frame and the listing both
// come sooner, for a few megabytes more.
//
// Only transparent huge pages are asked for (madvise), never pages of the reserved hugetlb pool,
// which belong to whatever the machine's owner reserved them for: mimalloc's own large-page
// option tries that pool first. So the heap's first gigabyte is an address range reserved here
// and handed to mimalloc; beyond it, the heap grows in ordinary pages.
constexpr std::size_t largePageHeapSize = std::size_t(1) << 30;
// mimalloc carves an arena into segments aligned to their size (32 MiB in mimalloc 2): a start
// aligned to twice that leaves room.
constexpr std::size_t arenaAlignment = std::size_t(64) << 20;

void reserveLargePageHeap()
{
    void* reserved = mmap(nullptr, largePageHeapSize + arenaAlignment, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return;
    const auto first = reinterpret_cast<std::uintptr_t>(reserved);
    const auto start = (first + arenaAlignment - 1) & ~(arenaAlignment - 1);
    auto* heap = reinterpret_cast<void*>(start);
    // What the alignment left over on either side goes back.
    if (start > first)
        munmap(reserved, start - first);
    if (const std::size_t after = first + arenaAlignment - start; after > 0)
        munmap(reinterpret_cast<void*>(start + largePageHeapSize), after);
    // Where the kernel offers none, or refuses, the range is ordinary memory and still used.
    madvise(heap, largePageHeapSize, MADV_HUGEPAGE);
    // Committed and zero as any fresh anonymous mapping; "large" keeps mimalloc from handing parts
    // back page by page, which would split the huge pages.
    mi_manage_os_memory(heap, largePageHeapSize, true, true, true, -1);
}

// mimalloc takes its first memory from the system as it starts, in a library initializer, and a
// heap chosen after that misses it: so this runs before any of those, and leaves the choice to
// the environment when that makes it.
void chooseLargePages(int, char**, char** environment)
{
    for (char** variable = environment; variable && *variable; ++variable) {
        if (std::strncmp(*variable, "MIMALLOC_LARGE_OS_PAGES=", 24) == 0)
            return;
    }
    reserveLargePageHeap();
}

// Only a program has this section: linked into a shared library, it fails the link.
[[gnu::section(".preinit_array"), gnu::used]] void (*const chooseLargePagesFirst)(int, char**, char**) = chooseLargePages;

}  // namespace

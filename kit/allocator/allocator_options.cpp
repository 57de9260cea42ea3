#include <mimalloc.h>

#include <cstring>

namespace {

// Loading years of history fills tens of megabytes of fresh heap at start. Backed by 2 MiB pages
// the kernel maps it in tens of faults instead of thousands: the first frame and the listing both
// come sooner, for a few megabytes more. mimalloc takes its first memory from the system as it
// starts, in a library initializer, and large pages chosen after that miss it: so this runs
// before any of those, and leaves the choice to the environment when that makes it.
void chooseLargePages(int, char**, char** environment)
{
    for (char** variable = environment; variable && *variable; ++variable) {
        if (std::strncmp(*variable, "MIMALLOC_LARGE_OS_PAGES=", 24) == 0)
            return;
    }
    mi_option_enable(mi_option_large_os_pages);
}

// Only a program has this section: linked into a shared library, it fails the link.
[[gnu::section(".preinit_array"), gnu::used]] void (*const chooseLargePagesFirst)(int, char**, char**) = chooseLargePages;

}  // namespace

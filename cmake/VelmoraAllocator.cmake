# The program (and the benchmarks that time it) allocates through mimalloc: loading years of
# history makes millions of small allocations on several threads, where glibc's malloc took a
# third of the loading time. A sanitized build keeps the sanitizer's allocator.
add_library(velmora_allocator INTERFACE)
if(NOT VELMORA_SANITIZE)
    find_package(mimalloc 2.0 REQUIRED)
    target_link_libraries(velmora_allocator INTERFACE mimalloc)
    # Nothing calls mimalloc by name: it replaces malloc by coming first, so it must never be
    # dropped as unneeded.
    target_link_options(velmora_allocator INTERFACE LINKER:--no-as-needed)
endif()

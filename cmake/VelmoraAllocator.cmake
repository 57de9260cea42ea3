# The program (and the benchmarks that time it) allocates through mimalloc: loading years of
# history makes millions of small allocations on several threads, where glibc's malloc took a
# third of the loading time. A sanitized build keeps the sanitizer's allocator.
add_library(velmora_allocator INTERFACE)
if(NOT VELMORA_SANITIZE)
    find_package(mimalloc 2.0 REQUIRED)
    # Nothing calls mimalloc by name: it replaces malloc by being linked, so it must never be
    # dropped as unneeded (and only it is kept that way).
    target_link_libraries(velmora_allocator INTERFACE "-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
endif()

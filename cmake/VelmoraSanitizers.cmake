# VELMORA_SANITIZE builds everything with AddressSanitizer and UndefinedBehaviorSanitizer; any
# finding ends the test that made it. `make test` runs the store, engine, codec, chat answer and
# Markdown tests this way in a build folder of its own (build-sanitize).
option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VELMORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    # The instrumentation makes GCC take moved-from optionals for uninitialised, and where it does
    # shifts with unrelated changes; the plain build keeps the warning as an error.
    add_compile_options(-Wno-maybe-uninitialized)
    add_link_options(-fsanitize=address,undefined)
endif()

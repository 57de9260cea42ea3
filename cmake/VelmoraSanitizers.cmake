# VELMORA_SANITIZE builds everything with AddressSanitizer and UndefinedBehaviorSanitizer; any
# finding ends the test that made it. `make test` runs the store, engine, codec, chat answer and
# Markdown tests this way in a build folder of its own (build-sanitize).
option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VELMORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# velmora_add_fuzzer(<name> SOURCES ... CORPUS <dir> CRASHERS <dir> [INCLUDES ...] [LIBRARIES ...])
#   With VELMORA_FUZZ (clang): <name>, a libFuzzer target with ASan and UBSan; run it as
#   `<name> -max_total_time=600 <corpus>` and keep what it finds in the crashers folder.
#   Always: the test <name>_replay, the same entry without libFuzzer, fed every file of the corpus
#   and crashers folders on every test run, so nothing the fuzzer ever found comes back.
#   The sources are compiled into each target, so the sanitizers see inside them.
option(VELMORA_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VELMORA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang (libFuzzer)")
endif()

function(velmora_add_fuzzer name)
    cmake_parse_arguments(ARG "" "CORPUS;CRASHERS" "SOURCES;INCLUDES;LIBRARIES" ${ARGN})
    foreach(folder ${ARG_CORPUS} ${ARG_CRASHERS})
        if(NOT IS_DIRECTORY ${folder})
            message(FATAL_ERROR "${name}: the input folder ${folder} is missing")
        endif()
    endforeach()
    if(VELMORA_FUZZ)
        add_executable(${name} ${ARG_SOURCES})
        target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
        target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
        set(sanitizers -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
        target_compile_options(${name} PRIVATE ${sanitizers})
        target_link_options(${name} PRIVATE ${sanitizers})
    endif()
    add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    target_include_directories(${name}_replay PRIVATE ${ARG_INCLUDES})
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBRARIES})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${ARG_CORPUS} ${ARG_CRASHERS})
    set_tests_properties(${name}_replay PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

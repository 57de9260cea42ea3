# velmora_test_code(<target>)
#   Builds a target of test code for a quick build: -O1 and line tables only. Test code is built
#   once a run and mostly waits on what it drives; the code under test lives in the libraries it
#   links, which keep the project's flags, so it is tested as shipped. velmora_add_test does this
#   for every test program; libraries and helpers of test code call it themselves.
function(velmora_test_code target)
    target_compile_options(${target} PRIVATE
        $<$<CONFIG:Release,RelWithDebInfo>:-O1>
        $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# Whether <target> links velmora_test_main, itself or through other libraries.
function(velmora_links_test_main target out)
    set(pending ${target})
    set(seen)
    while(pending)
        list(POP_FRONT pending link)
        if(link STREQUAL "velmora_test_main")
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(link IN_LIST seen OR NOT TARGET ${link})
            continue()
        endif()
        list(APPEND seen ${link})
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported)
            foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
                get_target_property(links ${link} ${property})
                if(links)
                    list(APPEND pending ${links})
                endif()
            endforeach()
        endif()
    endwhile()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# velmora_test_precompiled_headers(<target>)
#   Reads the headers nearly every test reads (gtest, QtCore, QtGui, QCoro) from the one
#   precompiled header made in velmora_test_main, instead of parsing them again in each source.
#   GCC takes that header only under the options and definitions it was made with, which a target
#   of test code that links velmora_test_main has; any other is left as it is.
function(velmora_test_precompiled_headers target)
    velmora_links_test_main(${target} links)
    if(NOT links)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM velmora_test_main)
    # Moc's file is mostly empty: loading the header would cost more than compiling it.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# velmora_add_test(<target> [KEYRING] [DISPLAY] [ACCESSIBILITY] [TIMEOUT s])
#   Registers a test executable with CTest, headless by default. KEYRING runs it inside a D-Bus
#   session with an unlocked GNOME Keyring (the real Secret Service); DISPLAY under Xvfb;
#   ACCESSIBILITY (on a display) with the accessibility bus up, so its windows can be read as a
#   screen reader reads them.
function(velmora_add_test target)
    velmora_test_code(${target})
    velmora_test_precompiled_headers(${target})
    cmake_parse_arguments(ARG "KEYRING;DISPLAY;ACCESSIBILITY" "TIMEOUT" "" ${ARGN})
    set(command $<TARGET_FILE:${target}>)
    if(ARG_ACCESSIBILITY)
        list(PREPEND command ${PROJECT_SOURCE_DIR}/scripts/with-accessibility-bus)
        set(ARG_DISPLAY ON)
    endif()
    if(ARG_DISPLAY)
        list(PREPEND command ${PROJECT_SOURCE_DIR}/scripts/with-display)
    endif()
    if(ARG_KEYRING)
        list(PREPEND command ${PROJECT_SOURCE_DIR}/scripts/with-keyring)
    endif()
    add_test(NAME ${target} COMMAND ${command})
    set(env
        QT_QUICK_BACKEND=software
        QT_QUICK_CONTROLS_STYLE=Basic
        VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}
        VELMORA_BIN_DIR=${CMAKE_BINARY_DIR}/bin)
    if(NOT ARG_DISPLAY)
        list(APPEND env QT_QPA_PLATFORM=offscreen)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

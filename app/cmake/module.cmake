# The application module App: a shared library that the engine loads at run time. It carries
# its own QML module (Velmora.App) whose types and resources register when the library loads.
qt_add_library(VelmoraApp SHARED)
qt_add_qml_module(VelmoraApp
    URI Velmora.App
    VERSION 1.0
    RESOURCE_PREFIX /
    NO_PLUGIN
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Velmora/App
    SOURCES
        start/main.cpp
        start/app_platform.h start/app_platform.cpp
        start/app_shell.h start/app_shell.cpp
        start/global_store_collection.h start/global_store_collection.cpp
        start/route.h start/route.cpp
        start/startup_warm_up.h start/startup_warm_up.cpp
        texts/app_locallizations.h texts/app_locallizations.cpp
        texts/app_locallizations_delegate.h texts/app_locallizations_delegate.cpp
        chat/ai_chat_response_model.h chat/ai_chat_response_model.cpp
        chat/ai_chat_server.h chat/ai_chat_server.cpp
        chat/automatic_naming.h chat/automatic_naming.cpp
        chat/chat_reply.h chat/chat_reply.cpp
        chat/chat_request.h chat/chat_request.cpp
        controller/message_list.h
        controller/conversation_page_controller.h controller/conversation_page_controller.cpp
        controller/common_home_page_controller.h controller/common_home_page_controller.cpp
    QML_FILES
        qml/DesktopRoot.qml
        qml/PhoneRoot.qml
        qml/MyMacOsApp.qml
        qml/MyApp.qml
    DEPENDENCIES
        QtQuick
        QtQuick.Controls
)
# The generated type registration includes headers by bare name.
target_include_directories(VelmoraApp PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/start ${CMAKE_CURRENT_SOURCE_DIR}/texts ${CMAKE_CURRENT_SOURCE_DIR}/chat
    ${CMAKE_CURRENT_SOURCE_DIR}/controller)
target_link_libraries(VelmoraApp
    PUBLIC
        velmora_state velmora_store velmora_message velmora_conversation_markdown velmora_preferences
        velmora_platform_channels velmora_app_support corvane_app velmora_engine
        velmora_config velmora_value velmora_diagnostics Qt6::Qml Qt6::Quick Qt6::QuickControls2 QCoro6::Core
    PRIVATE
        velmora_toastplugin velmora_controlsplugin velmora_markdownplugin
        velmora_toast velmora_controls velmora_markdown)
set_target_properties(VelmoraApp PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    CXX_VISIBILITY_PRESET default)

# The settings and the screens add their sources and QML files to VelmoraApp.
include(${CMAKE_CURRENT_LIST_DIR}/settings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ui_common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ui_search.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ui_macos.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ui_ios.cmake)

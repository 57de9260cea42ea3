# The desktop screens: home page, conversation page, code box, API-key and settings dialogs, theme holder.
target_sources(VelmoraApp PRIVATE
    ui/macos/theme.h ui/macos/theme.cpp
    ui/macos/custom_block.h ui/macos/custom_block.cpp
    ui/macos/macos_conversation_page.h ui/macos/macos_conversation_page.cpp
    ui/macos/macos_home_page.h ui/macos/macos_home_page.cpp
    ui/macos/desktop_shortcuts.h ui/macos/desktop_shortcuts.cpp)
qt_target_qml_sources(VelmoraApp
    QML_FILES
        ui/macos/CodeBuilder.qml
        ui/macos/MacOSApiKeyDialog.qml
        ui/macos/MacOSConversationPage.qml
        ui/macos/MacOSHomePage.qml
        ui/macos/MacOSSettingsDialog.qml
        ui/macos/ShortcutsDialog.qml)
target_include_directories(VelmoraApp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/macos)

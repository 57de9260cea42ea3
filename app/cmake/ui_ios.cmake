# The phone screens: home page, conversation page, settings page, navigation bar, API-key dialog.
target_sources(VelmoraApp PRIVATE
    ui/iOS/ios_home_page.h ui/iOS/ios_home_page.cpp
    ui/iOS/ios_conversation_page.h ui/iOS/ios_conversation_page.cpp
    ui/iOS/circle_image.h ui/iOS/circle_image.cpp)
qt_target_qml_sources(VelmoraApp
    QML_FILES
        ui/iOS/ConversationActionSheet.qml
        ui/iOS/IOSApiKeyDialog.qml
        ui/iOS/IOSAppBar.qml
        ui/iOS/IOSConversationPage.qml
        ui/iOS/IOSConversationRow.qml
        ui/iOS/IOSDialogAction.qml
        ui/iOS/IOSHomagePage.qml
        ui/iOS/IOSSettingsPage.qml)
target_include_directories(VelmoraApp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/iOS)

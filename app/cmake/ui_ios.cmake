# The phone screens: home page, conversation page, navigation bar, API-key dialog.
target_sources(VelmoraApp PRIVATE
    ui/iOS/ios_home_page.h ui/iOS/ios_home_page.cpp
    ui/iOS/ios_conversation_page.h ui/iOS/ios_conversation_page.cpp)
qt_target_qml_sources(VelmoraApp
    QML_FILES
        ui/iOS/CircleImage.qml
        ui/iOS/ConversationActionSheet.qml
        ui/iOS/IOSApiKeyDialog.qml
        ui/iOS/IOSAppBar.qml
        ui/iOS/IOSConversationPage.qml
        ui/iOS/IOSConversationRow.qml
        ui/iOS/IOSDialogAction.qml
        ui/iOS/IOSHomagePage.qml)
target_include_directories(VelmoraApp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/iOS)

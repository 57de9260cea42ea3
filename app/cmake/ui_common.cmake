# Screens shared by both layouts: the message cell and the screens' texts, plus the assets.
target_sources(VelmoraApp PRIVATE
    ui/common/screen_texts.h ui/common/screen_texts.cpp
    ui/common/position_label_model.h ui/common/position_label_model.cpp
    ui/common/conversation_page_state.h ui/common/conversation_page_state.cpp
    ui/common/copy_to_clipboard.h ui/common/copy_to_clipboard.cpp
    ui/common/conversation_export_actions.h ui/common/conversation_export_actions.cpp
    ui/common/conversation_text_cell.h ui/common/conversation_text_cell.cpp
    ui/common/gear_icon.h ui/common/gear_icon.cpp
    ui/common/keyboard_shortcuts.h ui/common/keyboard_shortcuts.cpp)
qt_target_qml_sources(VelmoraApp
    QML_FILES
        ui/common/CopyTextButton.qml
        ui/common/ConversationTextCell.qml
        ui/common/ReasoningBlock.qml
        ui/common/MessageEditing.qml
        ui/common/ConversationExport.qml
        ui/common/ExportSaveDialog.qml
        ui/common/ReplaceFileDialog.qml
        ui/common/RenameDialog.qml
        ui/common/InstructionsDialog.qml
        ui/common/InstructionsButton.qml
        ui/common/SaveProblemBanner.qml
        ui/common/HistoryUnavailableDialog.qml
        ui/common/SuggestionPopup.qml
        ui/common/MessageReveal.qml
        ui/common/RevealHighlight.qml
    RESOURCES
        assets/images/app_icon_64x64.png
        assets/images/app_icon_128x128.png
        assets/images/left_tab_back.png
        assets/lottie/loading_2.json)
target_include_directories(VelmoraApp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/common)

# The settings: the chosen service and its key, the streaming switch, the models offered.
target_sources(VelmoraApp PRIVATE
    settings/chosen_service.h settings/chosen_service.cpp
    settings/model_catalog.h settings/model_catalog.cpp
    settings/settings_page_state.h settings/settings_page_state.cpp
    settings/instructions_library.h settings/instructions_library.cpp)
qt_target_qml_sources(VelmoraApp
    QML_FILES
        settings/SettingsPage.qml
        settings/InstructionsSettings.qml)
target_include_directories(VelmoraApp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/settings)

# The user's settings: preferences and the credential store, reached over the platform channels.
add_library(velmora_preferences STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/share_preferences_util.cpp ${CMAKE_CURRENT_SOURCE_DIR}/share_preferences_util.h
    ${CMAKE_CURRENT_SOURCE_DIR}/preferences_store.cpp ${CMAKE_CURRENT_SOURCE_DIR}/preferences_store.h
    ${CMAKE_CURRENT_SOURCE_DIR}/credential_store.cpp ${CMAKE_CURRENT_SOURCE_DIR}/credential_store.h
    ${CMAKE_CURRENT_SOURCE_DIR}/platform_channels.h)
target_include_directories(velmora_preferences PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(velmora_preferences PUBLIC velmora_preference_names velmora_engine velmora_value velmora_diagnostics QCoro6::Core Qt6::Core)

# The search's model over a layout's conversation list.
target_sources(VelmoraApp PRIVATE
    search/conversation_search_model.h search/conversation_search_model.cpp)
target_link_libraries(VelmoraApp PUBLIC velmora_search PRIVATE Qt6::Concurrent)
target_include_directories(VelmoraApp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/search)

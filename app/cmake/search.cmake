# Searching the conversations' texts: the matcher and the run over a snapshot build alone (the
# benchmark links them without the App module); the sidebar's model over them joins VelmoraApp.
add_library(velmora_search STATIC
    ${CMAKE_CURRENT_LIST_DIR}/../search/folded_text_matcher.h
    ${CMAKE_CURRENT_LIST_DIR}/../search/folded_text_matcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../search/conversation_search.h
    ${CMAKE_CURRENT_LIST_DIR}/../search/conversation_search.cpp)
target_include_directories(velmora_search PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../search)
target_link_libraries(velmora_search PUBLIC velmora_message Qt6::Core)

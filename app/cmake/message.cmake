add_library(velmora_message STATIC
    ${CMAKE_CURRENT_LIST_DIR}/../controller/message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controller/message.h
    ${CMAKE_CURRENT_LIST_DIR}/../controller/reply_reasoning.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controller/reply_reasoning.h
    ${CMAKE_CURRENT_LIST_DIR}/../controller/stored_messages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controller/stored_messages.h
    ${CMAKE_CURRENT_LIST_DIR}/../controller/conversation_details.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controller/conversation_details.h
    ${CMAKE_CURRENT_LIST_DIR}/../controller/conversation_title.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controller/conversation_title.h
    ${CMAKE_CURRENT_LIST_DIR}/../controller/conversation_export.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controller/conversation_export.h)
target_include_directories(velmora_message PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../controller)
target_link_libraries(velmora_message PUBLIC velmora_value Qt6::Core PRIVATE velmora_store)

# The Markdown form of a conversation reads the replies' Markdown, which the tool never needs.
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET libcmark-gfm)
add_library(velmora_conversation_markdown STATIC
    ${CMAKE_CURRENT_LIST_DIR}/../controller/conversation_markdown.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controller/conversation_markdown.h)
target_link_libraries(velmora_conversation_markdown PUBLIC velmora_message PRIVATE PkgConfig::CMARK)

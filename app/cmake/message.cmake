add_library(velmora_message STATIC
    ${CMAKE_CURRENT_LIST_DIR}/../controller/message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controller/message.h)
target_include_directories(velmora_message PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../controller)
target_link_libraries(velmora_message PUBLIC velmora_value Qt6::Core)

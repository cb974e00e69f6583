# The end-to-end test of the NETWORK2 source runs the real server program, the library a host
# loads, and a small client program built here that reads its work through the reader factory.
add_executable(network2_driver ${CMAKE_CURRENT_LIST_DIR}/Network2Driver.cpp)
target_include_directories(network2_driver PRIVATE ${PROJECT_SOURCE_DIR} ${GMP_INCLUDE_DIR})
target_link_libraries(network2_driver PRIVATE ${QORV_LIBS} ${GMP_LIBRARY} ${CMAKE_DL_LIBS})
set_target_properties(network2_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
if(TARGET inputfiles_Network2EndToEnd_test)
  add_dependencies(inputfiles_Network2EndToEnd_test network2_driver mulkern Qorv_Hub)
  target_compile_definitions(inputfiles_Network2EndToEnd_test PRIVATE
      QORV_MULKERN_PATH="$<TARGET_FILE:mulkern>" QORV_HUB_PATH="$<TARGET_FILE:Qorv_Hub>"
      QORV_DRIVER_PATH="$<TARGET_FILE:network2_driver>")
endif()

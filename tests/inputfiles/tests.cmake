# The readers' tests evaluate ABC conditions through the test symbol store; the framed client
# talks to a loopback server.
qorv_test_link(inputfiles testsupport_inputfiles)

# The end-to-end test of the NETWORK2 source runs the real server program, the library a host
# loads, and a small client program built here that reads its work through the reader factory.
add_executable(network2_driver ${CMAKE_CURRENT_LIST_DIR}/Network2Driver.cpp)
target_include_directories(network2_driver PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(network2_driver PRIVATE inputfiles ${GMP_LIBRARY} ${CMAKE_DL_LIBS})
# It passes the foundation's own sink and integers to the library (the same layout a host gets).
target_compile_definitions(network2_driver PRIVATE MULK_SOURCE_TREE)
set_target_properties(network2_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
if(TARGET inputfiles_Network2EndToEnd_test)
  add_dependencies(inputfiles_Network2EndToEnd_test network2_driver mulkern Qorv_Hub)
  target_compile_definitions(inputfiles_Network2EndToEnd_test PRIVATE
      QORV_MULKERN_PATH="$<TARGET_FILE:mulkern>" QORV_HUB_PATH="$<TARGET_FILE:Qorv_Hub>"
      QORV_DRIVER_PATH="$<TARGET_FILE:network2_driver>")
endif()

# The bad-input tests speak the framed protocol through the loopback server's client side.
qorv_test_link(server testsupport_inputfiles)

# Qorv_Hub itself with its window: the test starts the built program and reads its window
# through X, under xvfb-run, one window test at a time (see tests/platform/ui/fltk/).
if(TARGET server_HubWindow_test)
  find_package(X11 REQUIRED)
  target_link_libraries(server_HubWindow_test PRIVATE X11::X11)
  add_dependencies(server_HubWindow_test Qorv_Hub)
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_test(NAME server_HubWindow_under_xvfb
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:server_HubWindow_test>)
    set_tests_properties(server_HubWindow_under_xvfb PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb_run
                         ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/ui/fltk/lsan_fltk.supp")
  endif()
endif()

# The crash test runs the real program in a child process and kills it.
if(TARGET server_ServerCrash_test)
  add_dependencies(server_ServerCrash_test Qorv_Hub)
  target_compile_definitions(server_ServerCrash_test PRIVATE QORV_HUB_PROGRAM="$<TARGET_FILE:Qorv_Hub>")
endif()

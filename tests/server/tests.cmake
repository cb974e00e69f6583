# The bad-input tests speak the framed protocol through the loopback server's client side.
qorv_test_link(server testsupport_inputfiles)
# The window test reads Qorv_Hub's window through X itself (its xvfb run is wired with the
# window back end's tests).
if(TARGET server_HubWindow_test)
  find_package(X11 REQUIRED)
  target_link_libraries(server_HubWindow_test PRIVATE X11::X11)
endif()

# The engine's tests run the kit double.
qorv_test_link(prplib testsupport_prplib)

# The host tests load the built libmulkern.so the way a host program does.
if(TARGET prplib_HostLibrary_test AND TARGET mulkern)
  add_dependencies(prplib_HostLibrary_test mulkern)
  target_compile_definitions(prplib_HostLibrary_test PRIVATE QORV_MULKERN_PATH="$<TARGET_FILE:mulkern>")
endif()

# The build installed into a fresh prefix, and a host built against that copy of libmulkern,
# once through pkg-config and once through find_package. The host gets this build's sanitizers,
# which the installed library needs loaded first.
find_program(PKG_CONFIG_EXECUTABLE NAMES pkg-config pkgconf REQUIRED)
set(host_flags "")
if(QORV_SANITIZE)
  set(host_flags "-fsanitize=address,undefined -fno-omit-frame-pointer")
endif()
add_test(NAME prplib_InstalledLibrary
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_ROOT=${PROJECT_BINARY_DIR}/install_test
                 -DHOST_DIR=${CMAKE_CURRENT_LIST_DIR}/install_host -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
                 -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR} -DBINDIR=${CMAKE_INSTALL_BINDIR}
                 -DCXX=${CMAKE_CXX_COMPILER} -DPKG_CONFIG=${PKG_CONFIG_EXECUTABLE} "-DHOST_FLAGS=${host_flags}"
                 -P ${CMAKE_CURRENT_LIST_DIR}/install_host/InstallTest.cmake)
set_tests_properties(prplib_InstalledLibrary PROPERTIES TIMEOUT 300)

# The host tests load the built libmulkern.so the way a host program does.
if(TARGET prplib_HostLibrary_test AND TARGET mulkern)
  add_dependencies(prplib_HostLibrary_test mulkern)
  target_compile_definitions(prplib_HostLibrary_test PRIVATE QORV_MULKERN_PATH="$<TARGET_FILE:mulkern>")
endif()

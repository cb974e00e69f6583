# The crash test runs the real program in a child process and kills it.
if(TARGET server_ServerCrash_test)
  add_dependencies(server_ServerCrash_test Qorv_Hub)
  target_compile_definitions(server_ServerCrash_test PRIVATE QORV_HUB_PROGRAM="$<TARGET_FILE:Qorv_Hub>")
endif()

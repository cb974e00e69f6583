# libFuzzer targets of the readers and of the script reader: built only in a clang
# configuration with -DQORV_FUZZ=ON (cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++
# -DQORV_FUZZ=ON), run by hand, never by ctest: build-fuzz/tests/fuzz_abc2 -max_total_time=60.
if(QORV_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  foreach(reader abc2 prz_abcd prz_newpgen cpap check)
    add_executable(fuzz_${reader} ${CMAKE_CURRENT_LIST_DIR}/Readers_fuzz.cpp)
    target_compile_definitions(fuzz_${reader} PRIVATE QORV_FUZZ_READER_${reader})
    target_include_directories(fuzz_${reader} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(fuzz_${reader} PRIVATE testsupport_inputfiles)
    target_link_options(fuzz_${reader} PRIVATE -fsanitize=fuzzer)
  endforeach()
  # The script reader's loader and run loop. It runs the scripts it is given: see its file
  # first. It changes its working directory while an input runs, so give absolute paths for
  # artifacts; keep the sanitizer's caches small, so the memory limit measures what the scripts
  # hold rather than freed memory the sanitizer keeps:
  #   ASAN_OPTIONS=quarantine_size_mb=16:allocator_release_to_os_interval_ms=100
  #   build-fuzz/tests/fuzz_script -rss_limit_mb=2048 -artifact_prefix=$PWD/
  #   -dict=tests/fuzz/script.dict corpus-dir
  add_executable(fuzz_script ${CMAKE_CURRENT_LIST_DIR}/Script_fuzz.cpp)
  target_include_directories(fuzz_script PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(fuzz_script PRIVATE testsupport_inputfiles)
  target_link_options(fuzz_script PRIVATE -fsanitize=fuzzer)
endif()

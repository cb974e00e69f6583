# libFuzzer targets of the readers: built only in a clang configuration with -DQORV_FUZZ=ON
# (cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQORV_FUZZ=ON), run by hand, never by
# ctest: build-fuzz/tests/fuzz_abc2 -max_total_time=60.
if(QORV_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  foreach(reader abc2 prz_abcd prz_newpgen cpap check)
    add_executable(fuzz_${reader} ${CMAKE_CURRENT_LIST_DIR}/Readers_fuzz.cpp)
    target_compile_definitions(fuzz_${reader} PRIVATE QORV_FUZZ_READER_${reader})
    target_include_directories(fuzz_${reader} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(fuzz_${reader} PRIVATE testsupport_inputfiles)
    target_link_options(fuzz_${reader} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()

# Shared libraries that foundation tests bind at run time in place of the system ones
# (through platform::SetLibraryOverride): every folder tests/foundation/stublibs/<name>/
# becomes <build>/stublibs/lib<name>.so, built before every foundation test.
file(GLOB qorv_stub_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/stublibs/*)
file(GLOB qorv_foundation_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(dir ${qorv_stub_dirs})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(stub ${dir} NAME)
  file(GLOB stub_srcs CONFIGURE_DEPENDS ${dir}/*.c ${dir}/*.cpp)
  add_library(stub_${stub} SHARED ${stub_srcs})
  set_target_properties(stub_${stub} PROPERTIES OUTPUT_NAME ${stub}
                        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/stublibs)
  foreach(src ${qorv_foundation_tests})
    get_filename_component(name ${src} NAME_WE)
    add_dependencies(foundation_${name} stub_${stub})
  endforeach()
endforeach()

# The window back end's tests. Those that need an X display skip without one, and run once
# more under xvfb-run (Debian's xvfb and xauth) as one extra test each, one at a time
# (xvfb-run -a picks its display number with a race).
find_library(FLTK_IMAGES_LIBRARY NAMES fltk_images REQUIRED)
target_link_libraries(platform_ui_fltk_PngWriter_test PRIVATE ${FLTK_IMAGES_LIBRARY})

find_program(XVFB_RUN xvfb-run)
if(NOT XVFB_RUN)
  message(WARNING "xvfb-run not found: the window tests only run where DISPLAY is set")
  return()
endif()
foreach(name FltkBackend)
  if(TARGET platform_ui_fltk_${name}_test)
    add_test(NAME platform_ui_fltk_${name}_under_xvfb
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:platform_ui_fltk_${name}_test>)
    set_tests_properties(platform_ui_fltk_${name}_under_xvfb PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb_run
                         ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan_fltk.supp")
  endif()
endforeach()

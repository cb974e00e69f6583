# Extra wiring of the platform tests: the window back end's tests (they need FLTK's image
# reader and an X display).
include(${CMAKE_CURRENT_LIST_DIR}/ui/fltk/fltk_tests.cmake)

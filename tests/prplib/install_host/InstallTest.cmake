# cmake -P: installs the build at BUILD_DIR into a fresh prefix in a folder of its own under
# WORK_ROOT, checks the installed files, then builds the host in HOST_DIR against that prefix
# with pkg-config (PKG_CONFIG, CXX, HOST_FLAGS) and with find_package, and runs each host in a
# folder of its own. Each run has its own folder, so runs on one build tree at once do not meet;
# a passing run removes its folder, a failing one leaves it to look at.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_ROOT})
execute_process(COMMAND mktemp -d ${WORK_ROOT}/run.XXXXXX OUTPUT_VARIABLE WORK RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "no work folder under ${WORK_ROOT}")
endif()
set(prefix ${WORK}/prefix)

function(run dir)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  message("${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

run(${WORK} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The library as a distribution ships it, the program, and the headers with no tree behind them.
set(lib ${prefix}/${LIBDIR})
foreach(link libmulkern.so.1:libmulkern.so.1.1.5 libmulkern.so:libmulkern.so.1)
  string(REPLACE ":" ";" pair ${link})
  list(GET pair 0 name)
  list(GET pair 1 target)
  file(READ_SYMLINK ${lib}/${name} got)
  if(NOT got STREQUAL target)
    message(FATAL_ERROR "${name} links to '${got}', not ${target}")
  endif()
endforeach()
foreach(f ${LIBDIR}/libmulkern.so.1.1.5 ${BINDIR}/Qorv_Hub ${INCLUDEDIR}/mulkern/mulkern.h
          ${INCLUDEDIR}/mulkern/HostTypes.h ${LIBDIR}/pkgconfig/mulkern.pc ${LIBDIR}/cmake/mulkern/mulkernConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB headers RELATIVE ${prefix}/${INCLUDEDIR} ${prefix}/${INCLUDEDIR}/*)
if(NOT headers STREQUAL "mulkern")
  message(FATAL_ERROR "include/ holds more than mulkern/: ${headers}")
endif()

# pkg-config, warnings as errors, found at run time through the libdir the .pc file names.
set(ENV{PKG_CONFIG_PATH} ${lib}/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs mulkern OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${PKG_CONFIG} --variable=libdir mulkern OUTPUT_VARIABLE libdir
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know mulkern")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
run(${WORK} ${CXX} -std=c++20 -Wall -Wextra -Werror ${host_flags} ${HOST_DIR}/host.cpp ${flags}
    -Wl,-rpath,${libdir} -o ${WORK}/host_pkgconfig)
run(${WORK}/run_pkgconfig ${WORK}/host_pkgconfig)

# find_package(mulkern) and the imported target.
run(${WORK} ${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK}/host_build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}")
run(${WORK} ${CMAKE_COMMAND} --build ${WORK}/host_build)
run(${WORK}/run_find_package ${WORK}/host_build/host)

file(REMOVE_RECURSE ${WORK})

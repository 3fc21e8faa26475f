# Installs the built library into a fresh prefix, moves that prefix elsewhere (an install
# must work wherever it lands), then builds and runs hosts of it: through find_package and
# through pkg-config (C++ and C), runs the installed zib, and the installed Python module.
file(REMOVE_RECURSE ${WORK_DIR})
set(installed ${WORK_DIR}/installed)
set(prefix ${WORK_DIR}/moved/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${installed}
                RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "install failed")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/moved)
file(RENAME ${installed} ${prefix})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(result)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  message(STATUS "${what}: ${output}")
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The consumer is built by the compilers that built the library: its flags (sanitizers, for
# one) may mean nothing to whatever compiler the system would pick.
run("consumer configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/build
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("find_package host" ${WORK_DIR}/build/consumer ${WORK_DIR}/cache)

# The installed tool finds its libraries by its own run path.
file(GLOB zib_program ${prefix}/bin/zib)
if(zib_program)
  run("installed zib --version" ${zib_program} --version)
  run("installed zib info" ${zib_program} info ${WORK_DIR}/cache-levels)
  if(NOT output MATCHES "tile")
    message(FATAL_ERROR "zib info does not show the cache's texture")
  endif()
endif()

find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  return()
endif()
file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(pkg ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdirs} ${PKG_CONFIG})
run("pkg-config --modversion" ${pkg} --modversion zib_api)
execute_process(COMMAND ${pkg} --cflags --libs zib_api OUTPUT_VARIABLE flags
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(result OR NOT flags MATCHES "${prefix}")
  message(FATAL_ERROR "pkg-config names another prefix than the installed one: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
file(GLOB libdirs ${prefix}/lib ${prefix}/lib/*-*-*)
list(JOIN libdirs ":" library_path)
run("pkg-config C++ host build" ${CXX_COMPILER} -std=c++20 ${cxx_flags}
    ${SOURCE_DIR}/tests/consumer/consumer.cpp ${flags} -o ${WORK_DIR}/pkg_host)
run("pkg-config C++ host" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${library_path}
    ${WORK_DIR}/pkg_host ${WORK_DIR}/pkg_cache)
run("pkg-config C host build" ${C_COMPILER} -std=c99 ${cxx_flags}
    ${SOURCE_DIR}/tests/consumer/c_host.c ${flags} -o ${WORK_DIR}/c_host)
run("pkg-config C host" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${library_path}
    ${WORK_DIR}/c_host ${WORK_DIR}/c_cache)

# The Python module loads the library installed beside it.
file(GLOB python_dirs ${prefix}/lib*/python3/dist-packages ${prefix}/lib/*/python3/dist-packages)
find_program(PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
# A sanitized library cannot be loaded into an interpreter that was not built with the
# sanitizer's runtime first, so the module is tried with plain builds only.
if(PYTHON AND python_dirs AND NOT CXX_FLAGS MATCHES "-fsanitize")
  run("installed Python module" ${CMAKE_COMMAND} -E env PYTHONPATH=${python_dirs} ${PYTHON}
      ${SOURCE_DIR}/tests/consumer/python_host.py ${WORK_DIR}/c_cache)
  if(NOT output MATCHES "^${prefix}")
    message(FATAL_ERROR "the Python module loaded another library: ${output}")
  endif()
endif()

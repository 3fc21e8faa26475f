include(CMakePackageConfigHelpers)

# The engine stand-in goes beside the library; a real engine library is the host's to ship.
set(ZIB_INSTALLED_TARGETS zib_api)
if(NOT ZIB_API_ENGINE_LIBRARY)
  list(APPEND ZIB_INSTALLED_TARGETS morva_engine)
endif()
# The shared libraries alone are the component zib_api_runtime (what the Python wheel holds).
install(TARGETS ${ZIB_INSTALLED_TARGETS} EXPORT zib_apiTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zib_api_runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT zib_api_runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT zib_apiTargets NAMESPACE zib_api::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zib_api)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zib_apiConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zib_apiConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zib_api)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zib_apiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zib_apiConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/zib_apiConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zib_api)

# The prefix as seen from the installed pc file, so the installed tree may move anywhere.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZIB_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZIB_PC_FROM_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" ZIB_PC_FROM_PREFIX "${ZIB_PC_FROM_PREFIX}")
  set(ZIB_PC_PREFIX "\${pcfiledir}/${ZIB_PC_FROM_PREFIX}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zib_api.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zib_api.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zib_api.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python module: pure Python, it loads the library installed in the same LIBDIR.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/zib_api
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages PATTERN __pycache__ EXCLUDE)

# python_wheel: the Python package as a wheel holding the module and the shared libraries of
# this build, in BUILD/python/dist (setup.py takes the libraries from the staged component).
if(NOT WIN32)
  # Debian's interpreter first: its setuptools and wheel build the package.
  find_program(ZIB_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(ZIB_PYTHON NAMES python3)
  set(ZIB_WHEEL_STAGE ${CMAKE_BINARY_DIR}/python/stage)
  add_custom_target(python_wheel
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZIB_WHEEL_STAGE}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --component zib_api_runtime
            --prefix ${ZIB_WHEEL_STAGE}
    COMMAND ${CMAKE_COMMAND} -E env ZIB_API_STAGED_LIBDIR=${ZIB_WHEEL_STAGE}/${CMAKE_INSTALL_LIBDIR}
            ${ZIB_PYTHON} -m pip wheel --no-build-isolation --no-deps --no-index
            -w ${CMAKE_BINARY_DIR}/python/dist ${PROJECT_SOURCE_DIR}
    DEPENDS zib_api
    COMMENT "Python wheel in ${CMAKE_BINARY_DIR}/python/dist"
    VERBATIM)
endif()

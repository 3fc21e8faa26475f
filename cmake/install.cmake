include(CMakePackageConfigHelpers)

# The engine stand-in goes beside the library; a real engine library is the host's to ship.
set(ZIB_INSTALLED_TARGETS zib_api)
if(NOT ZIB_API_ENGINE_LIBRARY)
  list(APPEND ZIB_INSTALLED_TARGETS morva_engine)
endif()
install(TARGETS ${ZIB_INSTALLED_TARGETS} EXPORT zib_apiTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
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

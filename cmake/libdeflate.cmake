# libdeflate inflates zlib streams about twice as fast as zlib. Used where it is found;
# the Windows DLL keeps to zlib alone.
find_path(ZIB_LIBDEFLATE_INCLUDE_DIR libdeflate.h)
find_library(ZIB_LIBDEFLATE_LIBRARY NAMES deflate libdeflate)
if(ZIB_LIBDEFLATE_INCLUDE_DIR AND ZIB_LIBDEFLATE_LIBRARY AND NOT WIN32)
  set(ZIB_LIBDEFLATE_DEFAULT ON)
else()
  set(ZIB_LIBDEFLATE_DEFAULT OFF)
endif()
option(ZIB_API_USE_LIBDEFLATE "Inflate zlib streams with libdeflate" ${ZIB_LIBDEFLATE_DEFAULT})

if(ZIB_API_USE_LIBDEFLATE)
  if(NOT (ZIB_LIBDEFLATE_INCLUDE_DIR AND ZIB_LIBDEFLATE_LIBRARY))
    message(FATAL_ERROR "ZIB_API_USE_LIBDEFLATE is ON but libdeflate was not found")
  endif()
  add_library(zib_libdeflate UNKNOWN IMPORTED)
  set_target_properties(zib_libdeflate PROPERTIES
    IMPORTED_LOCATION ${ZIB_LIBDEFLATE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ZIB_LIBDEFLATE_INCLUDE_DIR})
endif()

# ZLIB::ZLIB: the system's zlib, or, with ZIB_API_ZLIB_FROM_SOURCE (the fuzz preset), zlib built
# from source with this build's own flags, so that the fuzzers see coverage inside the inflater
# and the sanitizers watch it. No Debian binary package carries the source of Debian's zlib
# package; binutils-source carries binutils' own copy of zlib (scripts/install-deps.sh
# binutils-source), and that is what is built here.
option(ZIB_API_ZLIB_FROM_SOURCE "Build zlib from binutils-source with the build's flags" OFF)

if(NOT ZIB_API_ZLIB_FROM_SOURCE)
  find_package(ZLIB REQUIRED)
  return()
endif()

file(GLOB ZIB_BINUTILS_TARBALLS /usr/src/binutils/binutils-*.tar.*)
if(NOT ZIB_BINUTILS_TARBALLS)
  message(FATAL_ERROR "ZIB_API_ZLIB_FROM_SOURCE needs the zlib sources of the Debian package "
                      "binutils-source: bash scripts/install-deps.sh binutils-source")
endif()
list(GET ZIB_BINUTILS_TARBALLS 0 ZIB_BINUTILS_TARBALL)

set(ZIB_ZLIB_SOURCE_DIR ${PROJECT_BINARY_DIR}/zlib-source)
if(NOT EXISTS ${ZIB_ZLIB_SOURCE_DIR}/inflate.c)
  # tar rather than file(ARCHIVE_EXTRACT): the tarball holds hard links that libarchive refuses.
  string(REGEX REPLACE ".*/([^/]*)\\.tar\\.[^/]*$" "\\1" top ${ZIB_BINUTILS_TARBALL})
  set(unpacked ${PROJECT_BINARY_DIR}/zlib-unpacked)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  execute_process(
    COMMAND tar -xf ${ZIB_BINUTILS_TARBALL} -C ${unpacked} --wildcards
            --no-wildcards-match-slash "${top}/zlib/*.[ch]"
    RESULT_VARIABLE untarred)
  if(NOT untarred EQUAL 0 OR NOT EXISTS ${unpacked}/${top}/zlib/inflate.c)
    message(FATAL_ERROR "no zlib sources in ${ZIB_BINUTILS_TARBALL}")
  endif()
  file(REMOVE_RECURSE ${ZIB_ZLIB_SOURCE_DIR})
  file(RENAME ${unpacked}/${top}/zlib ${ZIB_ZLIB_SOURCE_DIR})
  file(REMOVE_RECURSE ${unpacked})
endif()

# The library part of zlib; the gz* file functions are not used here.
set(ZIB_ZLIB_PARTS adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr
                   zutil)
list(TRANSFORM ZIB_ZLIB_PARTS PREPEND ${ZIB_ZLIB_SOURCE_DIR}/)
list(TRANSFORM ZIB_ZLIB_PARTS APPEND .c)
add_library(zib_zlib STATIC ${ZIB_ZLIB_PARTS})
set_target_properties(zib_zlib PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zib_zlib SYSTEM PUBLIC ${ZIB_ZLIB_SOURCE_DIR})
add_library(ZLIB::ZLIB ALIAS zib_zlib)
message(STATUS "zlib: built from ${ZIB_BINUTILS_TARBALL}")

# The Windows DLL also serves hosts built with Microsoft's compiler: its members are exported
# a second time under their MSVC-decorated names, through forwarders with that compiler's
# calling convention (src/api/msvc_abi.cpp). The names come from the public header itself:
# clang, in MSVC mode, compiles a probe that uses every member, and the module-definition file
# lists what the probe imports. After the link the DLL's export table
# must hold every one of them, and zib_api.lib, the import library for Microsoft's linker, is
# made from the same list.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(ZIB_MSVC_CLANG NAMES clang++ clang++-14 REQUIRED)
find_program(ZIB_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "no objdump for the Windows target")
endif()

function(zib_add_msvc_exports target header)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(arch x86_64)
    set(machine i386:x86-64)
  else()
    set(arch i686)
    set(machine i386)
  endif()
  set(script ${PROJECT_SOURCE_DIR}/cmake/msvc_exports.py)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/zib_api_msvc.def)
  set(import_def ${CMAKE_CURRENT_BINARY_DIR}/zib_api.lib.def)
  set(import_lib ${CMAKE_CURRENT_BINARY_DIR}/zib_api.lib)
  add_custom_command(OUTPUT ${def}
    COMMAND Python3::Interpreter ${script} def ${ZIB_MSVC_CLANG} ${arch} ${header} ${def}
    DEPENDS ${script} ${header}
    COMMENT "MSVC-decorated names of ${header}")
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/api/msvc_abi.cpp ${def})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND Python3::Interpreter ${script} check ${def} ${CMAKE_OBJDUMP}
            $<TARGET_FILE:${target}> ${import_def}
    COMMAND ${ZIB_LLVM_DLLTOOL} -m ${machine} -d ${import_def} -D $<TARGET_FILE_NAME:${target}>
            -l ${import_lib}
    BYPRODUCTS ${import_def} ${import_lib}
    COMMENT "Checking the MSVC exports of ${target}; its import library zib_api.lib")
  install(FILES ${import_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# Warnings for our own code only; third-party headers come in as system includes.
add_library(zib_api_warnings INTERFACE)
if(MSVC)
  target_compile_options(zib_api_warnings INTERFACE /W4 $<$<BOOL:${ZIB_API_WERROR}>:/WX>)
else()
  target_compile_options(zib_api_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    $<$<BOOL:${ZIB_API_WERROR}>:-Werror>)
endif()

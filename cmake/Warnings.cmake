# Strict warnings for every target of the project. RIMGLOW_WERROR turns them into errors (CI sets it).
option(RIMGLOW_WERROR "Treat compiler warnings as errors" OFF)

function(rimglow_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        # GCC 12 at -O3 reports a bogus overlapping memcpy inside std::string's
        # operator+(const char*, std::string&&) (GCC bug 105651); the library code is fine.
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(RIMGLOW_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

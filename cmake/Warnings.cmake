# Strict warnings for every target of the project. RIMGLOW_WERROR turns them into errors (CI sets it).
option(RIMGLOW_WERROR "Treat compiler warnings as errors" OFF)

function(rimglow_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(RIMGLOW_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The Windows installer, built with NSIS (makensis) from the cross-built program: target
# "installer" makes rimglow-<version>-setup.exe in the build folder. Included at the end of the
# top-level CMakeLists.txt in a Windows build.
if(NOT TARGET rimglow)
    return()
endif()

find_program(RIMGLOW_MAKENSIS makensis)
if(NOT RIMGLOW_MAKENSIS)
    message(STATUS "makensis not found: no installer target")
    return()
endif()

set(RIMGLOW_INSTALLER ${PROJECT_BINARY_DIR}/rimglow-${PROJECT_VERSION}-setup.exe)
add_custom_command(
    OUTPUT ${RIMGLOW_INSTALLER}
    COMMAND ${RIMGLOW_MAKENSIS} -V2 -DEXE=$<TARGET_FILE:rimglow> -DVERSION=${PROJECT_VERSION}
            -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${RIMGLOW_INSTALLER}
            ${PROJECT_SOURCE_DIR}/data/windows/rimglow.nsi
    DEPENDS rimglow ${PROJECT_SOURCE_DIR}/data/windows/rimglow.nsi ${PROJECT_SOURCE_DIR}/LICENSE
            ${PROJECT_SOURCE_DIR}/README.md
    COMMENT "Making the installer ${RIMGLOW_INSTALLER}"
    VERBATIM)
add_custom_target(installer ALL DEPENDS ${RIMGLOW_INSTALLER})

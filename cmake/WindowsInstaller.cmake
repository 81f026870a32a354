# The Windows installer, built with NSIS (makensis) from the cross-built program: target
# "installer" makes rimglow-<version>-setup.exe in the build folder (RIMGLOW_INSTALLER).
# Included by the top-level CMakeLists.txt of a Windows build once the program's target exists.
if(NOT TARGET rimglow)
    return()
endif()

find_program(RIMGLOW_MAKENSIS makensis)
if(NOT RIMGLOW_MAKENSIS)
    message(STATUS "makensis not found: no installer target")
    return()
endif()

set(RIMGLOW_INSTALLER ${PROJECT_BINARY_DIR}/rimglow-${PROJECT_VERSION}-setup.exe)
# The program that is installed carries no debugging symbols.
set(installed_program ${PROJECT_BINARY_DIR}/installer/rimglow.exe)
add_custom_command(
    OUTPUT ${installed_program}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/installer
    COMMAND ${CMAKE_STRIP} --strip-all -o ${installed_program} $<TARGET_FILE:rimglow>
    DEPENDS rimglow
    COMMENT "Stripping the program for the installer"
    VERBATIM)
# rimglow-monitor, for trying the program without lamps, goes next to it.
set(installed_monitor ${PROJECT_BINARY_DIR}/installer/rimglow-monitor.exe)
add_custom_command(
    OUTPUT ${installed_monitor}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/installer
    COMMAND ${CMAKE_STRIP} --strip-all -o ${installed_monitor} $<TARGET_FILE:rimglow-monitor>
    DEPENDS rimglow-monitor
    COMMENT "Stripping rimglow-monitor for the installer"
    VERBATIM)
# The icon and the pages' picture come from the program's resources (Win32Resources.cmake).
set(pictures ${PROJECT_BINARY_DIR}/win32-pictures)
get_property(guide_html GLOBAL PROPERTY RIMGLOW_GUIDE_HTML)
file(GLOB guide_pictures ${PROJECT_SOURCE_DIR}/docs/*.png)
add_custom_command(
    OUTPUT ${RIMGLOW_INSTALLER}
    COMMAND ${RIMGLOW_MAKENSIS} -V2 -DEXE=${installed_program} -DMONITOR=${installed_monitor}
            -DVERSION=${PROJECT_VERSION}
            -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${RIMGLOW_INSTALLER}
            -DICON=${pictures}/rimglow.ico
            -DPICTURE=${pictures}/installer.bmp -DGUIDE=${guide_html}
            ${PROJECT_SOURCE_DIR}/data/windows/rimglow.nsi
    DEPENDS ${installed_program} ${installed_monitor} ${PROJECT_SOURCE_DIR}/data/windows/rimglow.nsi
            ${PROJECT_SOURCE_DIR}/LICENSE ${guide_html} ${guide_pictures}
            ${pictures}/rimglow.ico ${pictures}/installer.bmp
    COMMENT "Making the installer ${RIMGLOW_INSTALLER}"
    VERBATIM)
add_custom_target(installer ALL DEPENDS ${RIMGLOW_INSTALLER})
add_dependencies(installer rimglow_resources rimglow_guide)

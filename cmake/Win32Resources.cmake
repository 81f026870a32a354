# The Windows program's resources. Its pictures are drawn by the program's own drawing code
# (src/ui/qt/pictures, QPainter), which builds only for the build machine: a Linux build of
# this source makes rimglow-win32-resources, which writes them as BMP and ICO files.
#   RIMGLOW_WIN32_RESOURCE_TOOL  that tool from a Linux build (scripts/test.sh passes the one
#                                it has built); empty: this build makes a small Linux build of
#                                its own, in host-tools/, for it.
set(RIMGLOW_WIN32_RESOURCE_TOOL "" CACHE FILEPATH
    "rimglow-win32-resources of a Linux build of this source")

enable_language(RC)

set(RIMGLOW_WIN32_PICTURES ${PROJECT_BINARY_DIR}/win32-pictures)
set(RIMGLOW_WIN32_PICTURE_FILES
    ${RIMGLOW_WIN32_PICTURES}/banner.bmp
    ${RIMGLOW_WIN32_PICTURES}/splash.bmp
    ${RIMGLOW_WIN32_PICTURES}/monitor.bmp
    ${RIMGLOW_WIN32_PICTURES}/rimglow.ico
    ${RIMGLOW_WIN32_PICTURES}/installer.bmp)

if(RIMGLOW_WIN32_RESOURCE_TOOL)
    set(resource_tool ${RIMGLOW_WIN32_RESOURCE_TOOL})
    set(resource_tool_target)
else()
    include(ExternalProject)
    set(host_build ${PROJECT_BINARY_DIR}/host-tools)
    set(resource_tool ${host_build}/src/ui/rimglow-win32-resources)
    # Configured without the toolchain file: the compilers and Qt of the build machine.
    ExternalProject_Add(rimglow_host_tools
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${host_build}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DRIMGLOW_WITH_X11=OFF -DRIMGLOW_BUILD_UI=ON
                   -DRIMGLOW_BUILD_TESTS=OFF -DRIMGLOW_BUILD_BENCH=OFF
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_build} --target rimglow-win32-resources
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${resource_tool})
    set(resource_tool_target rimglow_host_tools)
endif()

add_custom_command(
    OUTPUT ${RIMGLOW_WIN32_PICTURE_FILES}
    COMMAND ${resource_tool} ${RIMGLOW_WIN32_PICTURES}
    DEPENDS ${resource_tool} ${resource_tool_target}
    COMMENT "Drawing the Windows program's pictures"
    VERBATIM)

set(RIMGLOW_WIN32_MANIFEST ${PROJECT_SOURCE_DIR}/data/windows/rimglow.manifest)

# rimglow_win32_resource_script(<target> <rc file>): writes the resource script that embeds
# the manifest, the version, the icon and the pictures, and a target that makes the pictures.
function(rimglow_win32_resource_script target rc_file)
    set(RIMGLOW_MANIFEST ${RIMGLOW_WIN32_MANIFEST})
    set(RIMGLOW_PICTURES ${RIMGLOW_WIN32_PICTURES})
    set(RIMGLOW_RESOURCE_IDS ${PROJECT_SOURCE_DIR}/src/ui/win32/resource_ids.h)
    configure_file(${PROJECT_SOURCE_DIR}/src/ui/win32/rimglow.rc.in ${rc_file} @ONLY)
    add_custom_target(${target} DEPENDS ${RIMGLOW_WIN32_PICTURE_FILES})
    rimglow_win32_resource_depends(${rc_file})
endfunction()

# rimglow_win32_resource_depends(<rc file>): in the calling folder, compiles the resource
# script again when a file it embeds changes (windres reads them; CMake does not see that).
function(rimglow_win32_resource_depends rc_file)
    set_source_files_properties(${rc_file} PROPERTIES
        OBJECT_DEPENDS "${RIMGLOW_WIN32_PICTURE_FILES};${RIMGLOW_WIN32_MANIFEST}")
endfunction()

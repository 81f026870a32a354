# Installs the build in BUILD_DIR into PREFIX_DIR (emptied first) and checks what users and
# desktops find there: the README under DOC_DIR, its picture, and with the window program a
# desktop entry whose name is TITLE, the application title the running window carries, and a
# GUIDE (the path the about text names) that is where an installation under INSTALL_PREFIX
# puts the README.
# cmake -DBUILD_DIR=.. -DPREFIX_DIR=.. -DDOC_DIR=.. -DDATA_DIR=.. -DTITLE=.. -DWITH_WINDOW=0|1
#       -DINSTALL_PREFIX=.. -DGUIDE=.. -P CheckInstall.cmake
foreach(variable BUILD_DIR PREFIX_DIR DOC_DIR DATA_DIR TITLE WITH_WINDOW INSTALL_PREFIX)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "CheckInstall.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX_DIR}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(failures)
foreach(file ${DOC_DIR}/README.md ${DOC_DIR}/docs/screenshot.png ${DOC_DIR}/docs/monitor.png
             ${DOC_DIR}/docs/wayland.png ${DOC_DIR}/copyright)
    if(NOT EXISTS ${PREFIX_DIR}/${file})
        list(APPEND failures "${file} is not installed")
    endif()
endforeach()

if(WITH_WINDOW)
    set(desktop ${PREFIX_DIR}/${DATA_DIR}/applications/rimglow.desktop)
    file(STRINGS ${desktop} names REGEX "^Name=")
    if(NOT names STREQUAL "Name=${TITLE}")
        list(APPEND failures "the desktop entry's name is '${names}', not 'Name=${TITLE}'")
    endif()
    if(NOT GUIDE STREQUAL "${INSTALL_PREFIX}/${DOC_DIR}/README.md")
        list(APPEND failures "the about text names '${GUIDE}', the README goes to "
                             "'${INSTALL_PREFIX}/${DOC_DIR}/README.md'")
    endif()
    file(STRINGS ${desktop} classes REGEX "^StartupWMClass=")
    if(NOT classes STREQUAL "StartupWMClass=${TITLE}")
        list(APPEND failures "the desktop entry's window class is '${classes}'")
    endif()
endif()

file(REMOVE_RECURSE ${PREFIX_DIR})
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "The installation is not what it should be:\n  ${text}")
endif()
message(STATUS "The installation holds the guide and names the program '${TITLE}'")

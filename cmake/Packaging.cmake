# Installation into the standard places and the Debian package built from the same rules.
# Included at the end of the top-level CMakeLists.txt, when every program target exists; each
# piece installs only when the target it belongs to is part of this build.
include(GNUInstallDirs)

set(RIMGLOW_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
# Debian looks for the copyright file and the changelog under the package's name, not the
# project's ("Rimglow"), so the doc folder is named explicitly.
set(RIMGLOW_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/rimglow)
set(RIMGLOW_ICON_SIZES 16 24 32 48 64 128 256)
# The name under which the desktop lists the running program: the application title the
# window sets. The desktop entry carries the same name.
set(RIMGLOW_APPLICATION_TITLE "VELDRIX Rimglow")

# rimglow_gzip(<output> <input>): <output> is <input> compressed the way Debian wants its
# documentation: best compression and no name or time stamp inside, so that two builds of the
# same text give the same bytes.
function(rimglow_gzip output input)
    get_filename_component(dir ${output} DIRECTORY)
    get_filename_component(name ${output} NAME_WLE)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${input} ${dir}/${name}
        COMMAND gzip -9nf ${dir}/${name}
        DEPENDS ${input}
        COMMENT "Compressing ${name}"
        VERBATIM)
endfunction()

set(docs_dir ${PROJECT_BINARY_DIR}/packaging)
rimglow_gzip(${docs_dir}/doc/changelog.gz ${RIMGLOW_DATA_DIR}/debian/changelog)
set(compressed_docs ${docs_dir}/doc/changelog.gz)
install(FILES ${RIMGLOW_DATA_DIR}/debian/copyright ${docs_dir}/doc/changelog.gz
        DESTINATION ${RIMGLOW_INSTALL_DOCDIR})
# The README is the user's guide, and the window's about text points to it where it is
# installed; its pictures go with it, so that its links hold there too.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${RIMGLOW_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png ${PROJECT_SOURCE_DIR}/docs/monitor.png
              ${PROJECT_SOURCE_DIR}/docs/wayland.png
        DESTINATION ${RIMGLOW_INSTALL_DOCDIR}/docs)

if(TARGET rimglow)
    install(FILES ${RIMGLOW_DATA_DIR}/rimglow.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${RIMGLOW_DATA_DIR}/arpa.home.rimglow.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    rimglow_gzip(${docs_dir}/man/rimglow.1.gz ${RIMGLOW_DATA_DIR}/rimglow.1)
    list(APPEND compressed_docs ${docs_dir}/man/rimglow.1.gz)
    install(FILES ${docs_dir}/man/rimglow.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET rimglow-monitor)
    install(TARGETS rimglow-monitor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    rimglow_gzip(${docs_dir}/man/rimglow-monitor.1.gz ${RIMGLOW_DATA_DIR}/rimglow-monitor.1)
    list(APPEND compressed_docs ${docs_dir}/man/rimglow-monitor.1.gz)
    install(FILES ${docs_dir}/man/rimglow-monitor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

add_custom_target(rimglow_docs ALL DEPENDS ${compressed_docs})

# The icon is the program's own light bulb, rendered at build time by the same drawing code
# the window uses, one PNG per size of the hicolor theme.
if(TARGET rimglow-render-pictures)
    set(icons_dir ${PROJECT_BINARY_DIR}/packaging/icons)
    set(icons)
    foreach(size IN LISTS RIMGLOW_ICON_SIZES)
        list(APPEND icons ${icons_dir}/rimglow-${size}.png)
    endforeach()
    add_custom_command(
        OUTPUT ${icons}
        COMMAND rimglow-render-pictures ${icons_dir}
        DEPENDS rimglow-render-pictures
        COMMENT "Rendering the icon"
        VERBATIM)
    add_custom_target(rimglow_icons ALL DEPENDS ${icons})
    foreach(size IN LISTS RIMGLOW_ICON_SIZES)
        install(FILES ${icons_dir}/rimglow-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME rimglow.png)
    endforeach()
endif()

# The Debian package: scripts/package.sh builds it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rimglow)
set(CPACK_PACKAGE_VENDOR "Rimglow developers")
# A reserved domain (.invalid never resolves): the package names no address that could reach
# a stranger.
set(CPACK_PACKAGE_CONTACT "Rimglow developers <rimglow@rimglow.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen colours as room lighting through a VELDRIX server")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Stripping keeps the compiler's note on its own version (.comment) and the .note section;
# Debian's packaging tools drop both from installed programs, and so does this script, run on
# the staged files just before they are packed.
set(staged_programs)
foreach(program IN ITEMS rimglow rimglow-monitor)
    if(TARGET ${program})
        list(APPEND staged_programs ${program})
    endif()
endforeach()
if(CMAKE_OBJCOPY AND staged_programs)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/drop-notes.cmake CONTENT [[
foreach(name IN ITEMS @staged_programs@)
    set(program
        "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/${name}")
    if(NOT EXISTS "${program}")
        message(FATAL_ERROR "${name} is not staged for packaging")
    endif()
    execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note
                            "${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
]] @ONLY)
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/packaging/drop-notes.cmake)
endif()

# The long description; CPack puts the summary above it and marks the blank line as a
# paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Rimglow lets the lamps around a screen take on the colours of the picture
on it. Many times a second it samples five zones of the screen (a centre field
and a strip along each edge), corrects their colours in the hue, luminance and
saturation model, applies brightness and red, green and blue gains, fades
towards the result, and sends the fifteen channel values as text commands
over TCP to a VELDRIX lighting control server.

Everything is set up in one window, which also shows the colours as they are
sent and where the zones lie on the monitor; the setup is kept per user.
The package also holds rimglow-monitor, which shows what a lighting server
would receive. Rimglow works on X11 desktops and on Wayland desktops that share
the screen through the desktop portal.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) reads the libraries the programs link against (Qt, XCB, the C++
# runtime) and writes the matching package dependencies with their minimum versions. The X11
# platform plugin of Qt ships in libqt6gui6, which this finds through Qt's own libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (the edit fields' context menu, the buttons of its dialogs) in German come
# from Qt's translations, which no library links against: named here, and the shared-library
# dependencies above are added to it.
if(TARGET rimglow)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
    # On a Wayland desktop the window needs Qt's Wayland platform plugin, which is loaded at
    # run time and so found by no library dependency.
    if(RIMGLOW_WITH_WAYLAND)
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-wayland")
    endif()
endif()
# The window's captions are laid out for Liberation Sans; without it the window narrows
# another face until the captions fit, which works but looks worse.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
# On Wayland the screen comes through the desktop portal over PipeWire; every desktop that
# has Wayland brings them, a bare compositor may not. The portal shares a screen only through
# the desktop's own backend, and Debian 12's pipewire does not pull in WirePlumber, without
# which a stream never starts.
if(RIMGLOW_WITH_WAYLAND)
    string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS
           ", xdg-desktop-portal, pipewire, wireplumber"
           ", xdg-desktop-portal-gnome | xdg-desktop-portal-kde | xdg-desktop-portal-wlr")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")

include(CPack)

# What an installation holds, checked in the test run: the build installed into a fresh
# folder, where the README must lie at the place the about text names (GUIDE, under the
# installation's prefix) and the desktop entry must carry the application title.
if(RIMGLOW_BUILD_TESTS)
    get_property(guide GLOBAL PROPERTY RIMGLOW_GUIDE)
    add_test(NAME Packaging.InstallHoldsTheGuideAndTheDesktopNameIsTheTitle
             COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                     -DPREFIX_DIR=${PROJECT_BINARY_DIR}/install-check
                     -DDOC_DIR=${RIMGLOW_INSTALL_DOCDIR}
                     -DDATA_DIR=${CMAKE_INSTALL_DATADIR}
                     -DINSTALL_PREFIX=${CMAKE_INSTALL_PREFIX} "-DGUIDE=${guide}"
                     "-DTITLE=${RIMGLOW_APPLICATION_TITLE}"
                     -DWITH_WINDOW=$<TARGET_EXISTS:rimglow>
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckInstall.cmake)
endif()

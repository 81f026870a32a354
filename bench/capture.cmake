# Screen capture: one sampling tick through the X11 backend beside plain GetImage and, with
# the window program built, Qt's QScreen::grabWindow. It starts its own Xvfb and draws its
# picture with the tests' screen painter.
rimglow_add_bench(bench_capture SOURCES bench_capture.cpp
    LIBS rimglow_x11 rimglow_posix rimglow_screen_painter rimglow_test_support PkgConfig::XCB)
if(RIMGLOW_BUILD_UI)
    target_link_libraries(bench_capture PRIVATE Qt6::Gui)
    target_compile_definitions(bench_capture PRIVATE RIMGLOW_BENCH_QT)
endif()

# Baselines and scenes for scripts/measure.sh (not a benchmark of its own).
add_executable(rimglow_measure_loops measure_loops.cpp)
target_link_libraries(rimglow_measure_loops PRIVATE rimglow_engine rimglow_x11 rimglow_posix
                                                    rimglow_screen_painter rimglow_build_flags
                                                    PkgConfig::XCB)

# The toolkit's event loop alone at the fading tick's rate, for scripts/measure.sh.
if(RIMGLOW_BUILD_UI)
    add_executable(rimglow_measure_qt_loop measure_qt_loop.cpp)
    target_link_libraries(rimglow_measure_qt_loop PRIVATE Qt6::Widgets rimglow_build_flags)
endif()

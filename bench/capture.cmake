# Screen capture: one sampling tick through the X11 backend beside plain GetImage and, with
# the window program built, Qt's QScreen::grabWindow. Starts its own Xvfb (test support) and
# draws its picture with the tests' painter.
if(TARGET rimglow_x11 AND TARGET rimglow_test_support)
    rimglow_add_bench(bench_capture
        SOURCES bench_capture.cpp ${PROJECT_SOURCE_DIR}/tests/platform/x11/screen_painter.cpp
        LIBS rimglow_x11 rimglow_test_support PkgConfig::XCB)
    target_include_directories(bench_capture PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    if(RIMGLOW_BUILD_UI)
        target_link_libraries(bench_capture PRIVATE Qt6::Gui)
        target_compile_definitions(bench_capture PRIVATE RIMGLOW_BENCH_QT)
    endif()
endif()

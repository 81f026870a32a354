# Wayland capture beside the X11 backend: CPU per tick on a still and on a changing screen,
# and the time from the start to the first frame. Needs both backends, the tests' private
# desktops, and Qt for the helper that animates the screen.
rimglow_add_bench(bench_wayland_capture SOURCES bench_wayland_capture.cpp
    LIBS rimglow_wayland rimglow_x11 rimglow_wayland_desktop rimglow_test_support Qt6::Gui)

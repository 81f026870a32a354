# Frames through a real loopback connection to the monitor's server, in both forms.
rimglow_add_bench(bench_output SOURCES bench_output.cpp LIBS rimglow_posix rimglow_monitor_testing)

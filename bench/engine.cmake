# Colour engine: HLS conversions, the worst-case colour correction of a tick, and averaging
# of the five zones beside a plain read of the same bytes.
rimglow_add_bench(bench_engine SOURCES bench_engine.cpp LIBS rimglow_engine)

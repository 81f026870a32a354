#pragma once

#include "terminal.h"

// What the monitor program needs of its process and console that differs between POSIX
// systems and Windows: the stop request (a signal, or Ctrl+C in a Windows console) and the
// style its standard output allows. One implementation each in monitor_process_posix.cpp and
// monitor_process_win32.cpp.
namespace rimglow::monitor::process {

// Readies the process before any thread starts. POSIX: blocks the stop signals (SIGINT,
// SIGTERM, SIGHUP), which threads started later inherit, so that they are only looked for.
// Windows: UTF-8 output in the console, escape sequences turned on where the console takes
// them, and a handler for Ctrl+C, Ctrl+Break and the console's close button.
void prepare();

// Whether a stop was asked for since prepare: the program then ends through its normal path
// and leaves the terminal as it found it.
bool stopRequested();

// The program is about to end: gives the console back as it was (Windows), and lets a close
// of the console window that waits for it go on.
void finish();

// How to show the levels on standard output.
TerminalStyle outputStyle();

// Whether standard error goes to a terminal too.
bool errorIsTerminal();

}  // namespace rimglow::monitor::process

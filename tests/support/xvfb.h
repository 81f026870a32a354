#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace rimglow::test {

// A private Xvfb server for one test: started on a free display number (Xvfb picks it and
// reports it through -displayfd), stopped when the object goes away. Tests that need a
// display start their own, so they run the same with or without a desktop.
class XvfbServer {
  public:
    // extraArgs go to Xvfb as they are, e.g. {"-extension", "MIT-SHM"} to switch shared
    // memory off. Throws std::runtime_error when Xvfb cannot be started.
    XvfbServer(int width, int height, std::vector<std::string> extraArgs = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":<number>", for DISPLAY or xcb_connect.
    const std::string& display() const { return display_; }
    // The server's process id, e.g. to read its CPU time or memory maps from /proc.
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace rimglow::test

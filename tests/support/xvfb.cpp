/*
 * Starts Xvfb as a child process and learns its display number through a pipe whose write end is
 * passed as -displayfd; the destructor ends the server. The constructor builds the arguments,
 * forks, and in the child leaves only the pipe's write end open across exec, with output sent to
 * /dev/null. The parent then reads the number byte by byte and throws, leaving no process behind,
 * if none arrives.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace rimglow::test {

XvfbServer::XvfbServer(int width, int height, std::vector<std::string> extraArgs) {
    int fds[2];
    // Both ends close on exec so that no other child inherits them; the forked child clears the
    // flag on the write end alone.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                     "-screen",   "0",          screen,
                                     "-nolisten", "tcp",        "-noreset"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());

    pid_ = fork();
    if (pid_ < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // The write end must survive exec; everything else closes on exec.
        fcntl(fds[1], F_SETFD, 0);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        // Reached only when execvp fails; _exit skips the exit handlers and stdio flushing of the
        // forked copy of the test process.
        _exit(127);
    }
    // With the parent's write end closed, a failed or dead Xvfb leaves no writer, so read returns
    // 0 at once instead of waiting out the timeout.
    close(fds[1]);

    // Xvfb writes the display number and a newline once it accepts connections.
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // Up to 20 seconds for each byte; a timeout or poll error ends the loop with what was read
        // so far.
        const int ready = poll(&p, 1, 20000);
        if (ready <= 0) {
            break;
        }
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        // End of file, a read error or the newline ends the number, so "42\n" gives "42".
        if (n <= 0 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    // Empty after exec failure, early exit or timeout; the kill and waitpid reap the child before
    // the throw.
    if (number.empty()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    // waitpid blocks until Xvfb has exited, so its display is gone once the destructor returns.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace rimglow::test

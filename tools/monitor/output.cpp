#include "output.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace rimglow::monitor {

bool FileOutput::write(Stream stream, std::string_view text) {
    std::FILE* file = stream == Stream::kLevels ? levels_ : messages_;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fflush(file) == 0 && written;
}

// One stream's queue and its writer thread; shared by the owner and the thread, which keeps
// it alive while it is stuck.
struct QueuedOutput::Channel {
    int fd;
    std::size_t limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    bool stopping = false;

    Channel(int fd, std::size_t limit) : fd(fd), limit(limit) {}

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                return;
            }
            std::string text = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            writeAll(fd, text);
            lock.lock();
            queuedBytes -= text.size();
            changed.notify_all();
        }
    }

    bool push(std::string_view text) {
        {
            std::lock_guard lock(mutex);
            if (queuedBytes + text.size() > limit) {
                return false;
            }
            queue.emplace_back(text);
            queuedBytes += text.size();
        }
        changed.notify_all();
        return true;
    }

    bool idle() {
        std::lock_guard lock(mutex);
        return queuedBytes == 0;
    }

    bool finish(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [&] { return queuedBytes == 0; });
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
    }

    // A stream that fails (closed, full disk) loses this text; the monitor goes on serving.
    static void writeAll(int fd, std::string_view text) {
        while (!text.empty()) {
            const auto n = ::write(fd, text.data(), static_cast<unsigned>(text.size()));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }
};

namespace {

// Whether two descriptors lead to the same file, pipe or terminal ("2>&1").
#ifdef _WIN32
// Windows knows no inode numbers: the handles behind the descriptors are compared instead.
bool sameFile(int a, int b) {
    const auto handle = [](int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); };
    const HANDLE first = handle(a);
    const HANDLE second = handle(b);
    if (first == INVALID_HANDLE_VALUE || second == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    if (first == second ||
        (::GetConsoleMode(first, &mode) != 0 && ::GetConsoleMode(second, &mode) != 0)) {
        return true;  // one handle, or one console
    }
    BY_HANDLE_FILE_INFORMATION firstFile{};
    BY_HANDLE_FILE_INFORMATION secondFile{};
    if (::GetFileInformationByHandle(first, &firstFile) != 0 &&
        ::GetFileInformationByHandle(second, &secondFile) != 0) {
        return firstFile.dwVolumeSerialNumber == secondFile.dwVolumeSerialNumber &&
               firstFile.nFileIndexHigh == secondFile.nFileIndexHigh &&
               firstFile.nFileIndexLow == secondFile.nFileIndexLow;
    }
    // Two handles of one pipe. Looked up at run time: Windows has the call since version 10
    // only, and an older one then keeps a writer per stream.
    using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
    const HMODULE kernel = ::GetModuleHandleW(L"kernelbase.dll");
    const auto compare = kernel != nullptr ? reinterpret_cast<Compare>(reinterpret_cast<void*>(
                                                 ::GetProcAddress(kernel, "CompareObjectHandles")))
                                           : nullptr;
    return compare != nullptr && compare(first, second) != 0;
}
#else
bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}
#endif

}  // namespace

QueuedOutput::QueuedOutput(int levelsFd, int messagesFd, std::size_t limit)
    : levels_(std::make_shared<Channel>(levelsFd, limit)) {
    // Each stream has a writer of its own, so that the levels never wait for a reader of the
    // messages who does not read. Two streams into one file share one writer instead: a
    // message must then come after the panel is taken away, in the order written.
    messages_ =
        sameFile(levelsFd, messagesFd) ? levels_ : std::make_shared<Channel>(messagesFd, limit);
    std::thread([channel = levels_] { channel->run(); }).detach();
    if (messages_ != levels_) {
        std::thread([channel = messages_] { channel->run(); }).detach();
    }
}

QueuedOutput::~QueuedOutput() {
    levels_->stop();
    messages_->stop();
}

bool QueuedOutput::write(Stream stream, std::string_view text) {
    return channel(stream).push(text);
}

bool QueuedOutput::idle(Stream stream) const {
    return channel(stream).idle();
}

bool QueuedOutput::idle() const {
    return levels_->idle() && messages_->idle();
}

bool QueuedOutput::finish(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool levels = levels_->finish(deadline);
    return messages_->finish(deadline) && levels;
}

QueuedOutput::Channel& QueuedOutput::channel(Stream stream) const {
    return stream == Stream::kLevels ? *levels_ : *messages_;
}

}  // namespace rimglow::monitor

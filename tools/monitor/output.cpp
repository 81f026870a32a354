#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace rimglow::monitor {

bool FileOutput::write(Stream stream, std::string_view text) {
    std::FILE* file = stream == Stream::kLevels ? levels_ : messages_;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fflush(file) == 0 && written;
}

// Shared by the owner and the writer thread, which keeps it alive while it is stuck.
struct QueuedOutput::Shared {
    int fds[2];
    std::size_t limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<int, std::string>> queue;
    std::size_t queuedBytes = 0;
    bool writing = false;
    bool stopping = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                return;
            }
            auto [fd, text] = std::move(queue.front());
            queue.pop_front();
            writing = true;
            lock.unlock();
            writeAll(fd, text);
            lock.lock();
            writing = false;
            queuedBytes -= text.size();
            changed.notify_all();
        }
    }

    // A stream that fails (closed, full disk) loses this text; the monitor goes on serving.
    static void writeAll(int fd, std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::write(fd, text.data(), text.size());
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

QueuedOutput::QueuedOutput(int levelsFd, int messagesFd, std::size_t limit)
    : shared_(std::make_shared<Shared>()) {
    shared_->fds[0] = levelsFd;
    shared_->fds[1] = messagesFd;
    shared_->limit = limit;
    std::thread([shared = shared_] { shared->run(); }).detach();
}

QueuedOutput::~QueuedOutput() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
}

bool QueuedOutput::write(Stream stream, std::string_view text) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->queuedBytes + text.size() > shared_->limit) {
            return false;
        }
        shared_->queue.emplace_back(shared_->fds[stream == Stream::kLevels ? 0 : 1],
                                    std::string(text));
        shared_->queuedBytes += text.size();
    }
    shared_->changed.notify_all();
    return true;
}

bool QueuedOutput::idle() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queuedBytes == 0;
}

bool QueuedOutput::finish(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] { return shared_->queuedBytes == 0; });
}

}  // namespace rimglow::monitor

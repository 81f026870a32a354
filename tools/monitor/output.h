#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

namespace rimglow::monitor {

// The monitor's two output streams: the levels (standard output) and its messages (standard
// error).
enum class Stream { kLevels, kMessages };

// Where the view's text goes.
class Output {
  public:
    virtual ~Output() = default;
    // Hands text on for a stream, in order with everything handed on before; false when it was
    // dropped because the reader has fallen too far behind.
    virtual bool write(Stream stream, std::string_view text) = 0;
    // Whether everything handed on for a stream has been written: its reader is not behind.
    virtual bool idle(Stream stream) const = 0;
};

// Writes at once into two stdio files, waiting as long as they take. For tests.
class FileOutput final : public Output {
  public:
    FileOutput(std::FILE* levels, std::FILE* messages) : levels_(levels), messages_(messages) {}
    bool write(Stream stream, std::string_view text) override;
    bool idle(Stream) const override { return true; }

  private:
    std::FILE* levels_;
    std::FILE* messages_;
};

// Writes to two file descriptors, each on a thread of its own, so that a reader who does not
// read (a paused pager, a terminal stopped with Ctrl+S, an error pipe nobody reads) never
// holds up the serving nor the other stream: what a reader has not taken yet waits in a queue
// of bounded size per stream, and text beyond that is dropped.
class QueuedOutput final : public Output {
  public:
    static constexpr std::size_t kDefaultLimit = 256 * 1024;

    QueuedOutput(int levelsFd, int messagesFd, std::size_t limit = kDefaultLimit);
    // Leaves a writer that is still stuck in a write behind, for the end of the process.
    ~QueuedOutput() override;
    QueuedOutput(const QueuedOutput&) = delete;
    QueuedOutput& operator=(const QueuedOutput&) = delete;

    bool write(Stream stream, std::string_view text) override;
    bool idle(Stream stream) const override;
    // Whether both streams are idle.
    bool idle() const;
    // Waits until everything is written, at most for the given time; true when it was.
    bool finish(std::chrono::milliseconds limit);

  private:
    struct Channel;
    Channel& channel(Stream stream) const;

    std::shared_ptr<Channel> levels_;
    std::shared_ptr<Channel> messages_;  // the same as levels_ when both lead to one file
};

}  // namespace rimglow::monitor

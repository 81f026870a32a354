#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket_server.h"

// The lighting-server monitor: takes the channel command lines that Rimglow sends, keeps the
// levels of the 512 channels and reports every line it cannot use. No sockets and no
// terminal here: the server feeds it bytes, a view shows what it holds.
namespace rimglow::monitor {

inline constexpr int kChannelCount = 512;
// Longer lines are not commands that Rimglow sends (its longest has 164 bytes); they are
// reported and dropped rather than buffered without end.
inline constexpr std::size_t kMaxLineBytes = 1024;

class ChannelLevels {
  public:
    // channel 1 to 512
    std::uint8_t level(int channel) const {
        return levels_.at(static_cast<std::size_t>(channel - 1));
    }
    void set(int channel, std::uint8_t value);
    // Counts every set, so that a view can tell whether anything has come since it drew.
    std::uint64_t updates() const { return updates_; }

  private:
    std::array<std::uint8_t, kChannelCount> levels_{};
    std::uint64_t updates_ = 0;
};

struct Command {
    int channel;
    std::uint8_t value;
    friend bool operator==(const Command&, const Command&) = default;
};

// One line, without its line end: commands "SC <channel> <value>" joined by ";". The good
// commands in their order, and one readable text for each bad one.
struct ParsedLine {
    std::vector<Command> commands;
    std::vector<std::string> problems;
};
ParsedLine parseLine(std::string_view line);

// Text of a client for a message: control characters and bytes outside ASCII shown as \xNN,
// so that nothing a client sends can steer the terminal; long texts cut short.
std::string printable(std::string_view text);

// Cuts a byte stream into lines at LF, dropping one CR before it. A line that grows past
// kMaxLineBytes is reported once, at once, and dropped up to its LF.
class LineSplitter {
  public:
    template <typename OnLine, typename OnOverlong>
    void feed(std::string_view bytes, OnLine&& onLine, OnOverlong&& onOverlong);
    // Bytes of a line whose LF has not come yet (dropped bytes of an over-long one included).
    std::size_t pendingBytes() const { return pending_; }

  private:
    std::string partial_;
    std::size_t pending_ = 0;
    bool dropping_ = false;
};

// Where the monitor reports what it notices.
class MonitorReport {
  public:
    virtual ~MonitorReport() = default;
    // Input that could not be used: a bad line or command, an unfinished line at a close.
    virtual void problem(const std::string& text) = 0;
    // Clients coming and going.
    virtual void note(const std::string& text) = 0;
};

class Monitor final : public platform::SocketServerHandler {
  public:
    explicit Monitor(MonitorReport& report) : report_(report) {}

    const ChannelLevels& levels() const { return levels_; }
    std::size_t clientCount() const { return clients_.size(); }
    std::uint64_t lineCount() const { return lines_; }
    std::uint64_t problemCount() const { return problems_; }

    void accepted(int client, const std::string& peer) override;
    void received(int client, std::string_view bytes) override;
    void closed(int client, const std::string& reason) override;
    void trouble(const std::string& text) override;

  private:
    struct Client {
        std::string name;  // "client 3 (127.0.0.1:40112)"
        LineSplitter splitter;
        std::uint64_t lineNumber = 0;
    };
    void handleLine(Client& client, std::string_view line);
    void reportProblem(const std::string& text);

    MonitorReport& report_;
    ChannelLevels levels_;
    std::map<int, Client> clients_;
    std::uint64_t lines_ = 0;
    std::uint64_t problems_ = 0;
};

template <typename OnLine, typename OnOverlong>
void LineSplitter::feed(std::string_view bytes, OnLine&& onLine, OnOverlong&& onOverlong) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!dropping_) {
            partial_.append(piece);
            // One byte more than the limit may be the CR of the line end.
            if (partial_.size() > kMaxLineBytes + 1) {
                dropping_ = true;
                partial_.clear();
                onOverlong();
            }
        }
        pending_ += piece.size();
        if (end == std::string_view::npos) {
            return;
        }
        bytes.remove_prefix(end + 1);
        if (!dropping_) {
            std::string_view line = partial_;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (line.size() > kMaxLineBytes) {
                onOverlong();
            } else {
                onLine(line);
            }
        }
        partial_.clear();
        pending_ = 0;
        dropping_ = false;
    }
}

}  // namespace rimglow::monitor

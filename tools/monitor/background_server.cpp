/*
 * Runs a platform::SocketServer on a thread of its own and lets test threads watch and steer it
 * through one mutex and one condition variable. The Recorder gets the server's callbacks on that
 * thread, passes them to a Monitor, and counts and stores what arrived under the lock, notifying
 * changed_ after each event so that the waitFor helpers wake up. Other threads steer the server by
 * queueing actions, which loop runs between rounds of runOnce; pause and closeClients go this way
 * and block until their action has run.
 */
#include "background_server.h"

namespace rimglow::monitor {

// Runs on the server's thread; every call takes the lock, so that the test thread sees a
// consistent record.
class BackgroundServer::Recorder final : public platform::SocketServerHandler,
                                         public MonitorReport {
  public:
    // The Recorder is itself the Monitor's report, so problems the Monitor finds land in
    // problems_.
    Recorder(BackgroundServer& owner, bool record)
        : owner_(owner), record_(record), monitor_(*this) {}

    void accepted(int client, const std::string& peer) override {
        std::lock_guard lock(owner_.mutex_);
        ++accepted_;
        monitor_.accepted(client, peer);
        owner_.changed_.notify_all();
    }
    // count_ grows even when record_ is false, so waitForBytes also works for a benchmark that
    // keeps no bytes.
    void received(int client, std::string_view bytes) override {
        std::lock_guard lock(owner_.mutex_);
        if (record_) {
            bytes_.append(bytes);
        }
        count_ += bytes.size();
        monitor_.received(client, bytes);
        owner_.changed_.notify_all();
    }
    void closed(int client, const std::string& reason) override {
        std::lock_guard lock(owner_.mutex_);
        ++closed_;
        monitor_.closed(client, reason);
        owner_.changed_.notify_all();
    }
    void trouble(const std::string& text) override {
        std::lock_guard lock(owner_.mutex_);
        monitor_.trouble(text);
    }
    // From the monitor, inside one of the calls above: the lock is held already.
    void problem(const std::string& text) override { problems_.push_back(text); }
    // Notes from the monitor, such as connects and disconnects, are dropped; only problems are
    // kept.
    void note(const std::string&) override {}

    BackgroundServer& owner_;
    const bool record_;
    Monitor monitor_;
    std::string bytes_;
    std::uint64_t count_ = 0;
    std::size_t accepted_ = 0;
    std::size_t closed_ = 0;
    std::vector<std::string> problems_;
};

// The members are built in their declared order, so the thread starts last, once the server exists
// and port_ has been read.
BackgroundServer::BackgroundServer(bool record)
    : recorder_(std::make_unique<Recorder>(*this, record)),
      server_(std::make_unique<platform::SocketServer>("127.0.0.1", 0, *recorder_)),
      port_(server_->port()),
      thread_([this] { loop(); }) {}

// The loop checks stopping_ before it runs anything, so actions still queued at this point are
// dropped and never run.
BackgroundServer::~BackgroundServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->wake();
    thread_.join();
}

void BackgroundServer::loop() {
    constexpr Duration kRound{50};
    for (;;) {
        std::deque<std::function<void()>> actions;
        {
            std::unique_lock lock(mutex_);
            // While the server is paused and nothing is queued, the thread sleeps here instead of
            // running rounds.
            changed_.wait(lock, [&] { return stopping_ || !paused_ || !actions_.empty(); });
            if (stopping_) {
                return;
            }
            // Takes the whole queue so the actions run without the lock; they lock mutex_
            // themselves, and std::mutex cannot be locked twice by one thread.
            actions.swap(actions_);
        }
        for (const auto& action : actions) {
            action();
        }
        // paused_ is read again after the actions, because pause sets it from inside one of them
        // and the next round must then be skipped.
        bool paused;
        {
            std::lock_guard lock(mutex_);
            paused = paused_;
        }
        if (!paused) {
            server_->runOnce(kRound);
        }
    }
}

void BackgroundServer::runOnServerThread(const std::function<void()>& action) {
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        // The action captures done and action by reference. They stay alive because this call does
        // not return until done is set.
        actions_.push_back([&] {
            action();
            std::lock_guard doneLock(mutex_);
            done = true;
            changed_.notify_all();
        });
    }
    changed_.notify_all();
    server_->wake();
    std::unique_lock lock(mutex_);
    // The wait only ends when loop runs the action, so this must not be called from the server's
    // own thread.
    changed_.wait(lock, [&] { return done; });
}

bool BackgroundServer::waitFor(const std::function<bool()>& condition, Duration timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate runs with mutex_ held, so the conditions below read the Recorder's fields
    // without a lock of their own. The call returns the predicate's last value, so it still
    // returns true if the count is reached just as the time runs out.
    return changed_.wait_for(lock, timeout, condition);
}

std::string BackgroundServer::received() const {
    std::lock_guard lock(mutex_);
    return recorder_->bytes_;
}

std::uint64_t BackgroundServer::receivedCount() const {
    std::lock_guard lock(mutex_);
    return recorder_->count_;
}

std::vector<std::string> BackgroundServer::problems() const {
    std::lock_guard lock(mutex_);
    return recorder_->problems_;
}

int BackgroundServer::level(int channel) const {
    std::lock_guard lock(mutex_);
    return recorder_->monitor_.levels().level(channel);
}

std::size_t BackgroundServer::acceptedCount() const {
    std::lock_guard lock(mutex_);
    return recorder_->accepted_;
}

std::size_t BackgroundServer::closedCount() const {
    std::lock_guard lock(mutex_);
    return recorder_->closed_;
}

bool BackgroundServer::waitForBytes(std::uint64_t count, Duration timeout) const {
    return waitFor([&] { return recorder_->count_ >= count; }, timeout);
}

bool BackgroundServer::waitForAccepted(std::size_t count, Duration timeout) const {
    return waitFor([&] { return recorder_->accepted_ >= count; }, timeout);
}

bool BackgroundServer::waitForClosed(std::size_t count, Duration timeout) const {
    return waitFor([&] { return recorder_->closed_ >= count; }, timeout);
}

bool BackgroundServer::waitForProblems(std::size_t count, Duration timeout) const {
    return waitFor([&] { return recorder_->problems_.size() >= count; }, timeout);
}

void BackgroundServer::pause() {
    // Because pause runs as an action, once it returns no runOnce is in progress and no new one
    // starts until resume.
    runOnServerThread([this] {
        std::lock_guard lock(mutex_);
        paused_ = true;
    });
}

// Needs no round trip: the loop's wait has !paused_ in its predicate, so the notify wakes it.
void BackgroundServer::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

void BackgroundServer::closeClients(platform::SocketServer::CloseMode mode) {
    // The server object is only used from its own thread, so closing also goes through the queue.
    runOnServerThread([this, mode] { server_->closeClients(mode); });
}

}  // namespace rimglow::monitor

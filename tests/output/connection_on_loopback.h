#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "background_server.h"
#include "output/channel_commands.h"
#include "output/connection.h"

namespace rimglow::test {

// A connection and the monitor's server on loopback, connected and fed as the window does:
// what the connection tests of every platform stand on.
class ConnectionOnLoopback {
  protected:
    explicit ConnectionOnLoopback(std::unique_ptr<output::Connection> made)
        : made_(std::move(made)), connection(*made_) {}

    // Connects through the connect button's handler, as the window does.
    void connect(const std::string& portText, const std::string& host = "127.0.0.1") {
        setup.ipaddress.text = host;
        setup.portaddress.text = portText;
        ASSERT_FALSE(output::Button2Click(connection, setup)) << "the button stays enabled";
        ASSERT_TRUE(server.waitForAccepted(1));
    }
    void connect() { connect(std::to_string(server.port())); }

    void send(const engine::Frame& frame) { output::SendChannelValues(connection, setup, frame); }

    // Sends and returns what the server received for it.
    std::string sendAndReceive(const engine::Frame& frame, std::size_t expectedBytes) {
        const auto before = server.receivedCount();
        send(frame);
        EXPECT_TRUE(server.waitForBytes(before + expectedBytes));
        return server.received().substr(before);
    }

  private:
    std::unique_ptr<output::Connection> made_;

  protected:
    monitor::BackgroundServer server;
    setup::Setup setup;
    output::Connection& connection;
};

}  // namespace rimglow::test

#pragma once

#include <cstdint>
#include <string>

#include "engine/colour.h"
#include "output/connection.h"
#include "setup/setup_values.h"

namespace rimglow::output {

// "SC <channel> <value>" for byte k of the frame, channel = start + k.
std::string channelCommand(int channel, std::uint8_t value);
// The fifteen commands joined by ";" (without the line end).
std::string mergedLine(const engine::Frame& frame, int startChannel);

// Sends the frame if the connection stands: one merged line when mergedcmd is ticked, else
// fifteen lines, each its own write. Reads mergedcmd and startaddressedit at the call.
void SendChannelValues(Connection& connection, const setup::Setup& setup,
                       const engine::Frame& frame);

// The connect button: parses the port text ("'%s' ist kein gültiger Integerwert" when it is
// no integer), connects to the host text. Returns whether the button stays enabled (true
// exactly when not connected afterwards). Errors propagate.
bool Button2Click(Connection& connection, const setup::Setup& setup);

}  // namespace rimglow::output

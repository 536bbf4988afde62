// The steps of the hand-over that differ by system: readying a connection, sending and
// receiving bytes that end at a deadline, whether the other end has closed, and whose it
// is. hand_over.cpp holds the exchange itself, the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "shell/src/command.h"
#include "shell/src/single_instance.h"

namespace ruvo {

// Readies a client's connection for waits that end at a deadline; false when it cannot be.
bool ready_for_exchange(const Connection& peer);

// Sends all of the bytes, or receives exactly `size` of them; false when the deadline
// passes first, the other end closes or the system fails.
bool send_all(const Connection& peer, const std::uint8_t* data, std::size_t size,
              Clock::time_point deadline);
bool receive_exact(const Connection& peer, std::uint8_t* data, std::size_t size,
                   Clock::time_point deadline);

// Whether the other end has closed its end: it gave up waiting and runs on its own.
bool peer_has_closed(const Connection& peer);

// The user of the start at the other end of a client's connection; none when it cannot
// be read.
std::optional<UserId> client_user(const Connection& client);

// A later start's side of the exchange with the first instance: the message out, and
// whether the reply says it took the arguments.
bool hand_over_message(const Connection& server, const Bytes& message, Clock::time_point deadline);

}  // namespace ruvo

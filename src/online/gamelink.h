// The game link: every machine's input record goes in once per input frame,
// and every machine takes back the same sequence of combined frames holding
// the records of all machines. This build runs the link on one machine: the
// local machine is the host, no other machine ever connects, and the link's
// queues and frame builder work exactly as they do with machines attached.
#pragma once

#include <cstdint>

constexpr int COMM_PACKET_BYTES = 240;
constexpr int COMM_PACKET_HEADER = 8;
constexpr int COMM_PAYLOAD_BYTES = 232;
constexpr int COMM_POOL_ELEMENTS = 1024;

// Packet kinds.
constexpr int COMM_KIND_INPUT = 1;
constexpr int COMM_KIND_MARKER = 2;
constexpr int COMM_KIND_FRAME = 3;
constexpr int COMM_KIND_CONTROL = 4;

// Error word bits.
constexpr std::int32_t COMM_ERROR_POOL = 0x10;

// The command switch: command, buffer or value, size or index -> result.
// Unknown commands return 1.
std::intptr_t COMM_control(std::int32_t command, std::intptr_t value, std::intptr_t extra);

// The per-tick service (timer thread once command 0 has hooked it in): builds
// a combined frame when every machine's next record is there, then moves one
// packet of the send queue on.
void COMM_service();

// Queue lengths, for tests: send, receive, local input, free pool.
struct CommQueueCounts {
  std::int32_t send, receive, localInput, freePool, markers;
};
CommQueueCounts COMM_queueCounts();

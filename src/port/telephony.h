// Telephony of our own: data calls through modems driven by AT commands on
// serial lines. Each line is a modem on a terminal path, given as
// "name=path;name=path". A dial sends ATD and the number; a line opened for
// answering offers a call when the modem says RING and answering sends ATA;
// CONNECT makes the call connected, NO CARRIER (BUSY, NO ANSWER, NO
// DIALTONE, ERROR) or the line hanging up makes it disconnected. A
// connected call's communications handle is the line's descriptor, which
// the caller reads and writes itself until the call ends.
//
// Call-state messages are made while the owner's thread pumps the lines
// (getMessage), so they reach it on that thread, in order.
#pragma once

#include <cstdint>

namespace port::telephony {

constexpr std::uint32_t VERSION_LOWEST = 0x10004;
constexpr std::uint32_t VERSION_HIGHEST = 0x20002;
constexpr std::uint32_t MEDIA_DATAMODEM = 16;
// Modem responses longer than this are cut (and counted).
constexpr int RESPONSE_LINE = 256;

enum CallState : int {
  CALL_IDLE = 1,
  CALL_OFFERING = 2,
  CALL_CONNECTED = 4,
  CALL_DISCONNECTED = 8,
};

struct LineCaps {
  char name[64];
  char address[64];
  std::uint32_t ringModes;   // 0: the line's modem cannot be reached
  std::uint32_t mediaModes;
};

struct Message {
  int line;
  int call;
  int state;  // a CallState
};

struct Service;

// Starts the service over the lines of the text; null when it names none.
// Names run to 63 characters and paths to 255; longer entries are skipped.
Service* initialise(const char* lines, int* lineCount);
// Closes every line and ends the service.
void shutdown(Service* service);
// The version both sides speak within [low, high]; -1 when none or no such line.
int negotiate(Service* service, int line, std::uint32_t low, std::uint32_t high, std::uint32_t* version);
int capabilities(Service* service, int line, std::uint32_t version, LineCaps* caps);
// Opens a line's modem, for answering (offered calls) or only for dialling; 0 or -1.
int open(Service* service, int line, bool answering);
// Drops the line's call and closes it.
void close(Service* service, int line);
// Dials a number (digits, '*', '#', ',', '+', 'T', 'P', 'W' and blanks) on an
// open line without a call: the call's id (never 0), or -1.
int makeCall(Service* service, int line, const char* number);
// Answers an offered call; 0 or -1.
int answer(Service* service, int call);
// Ends a call: a call being set up is cancelled, a connected one hung up
// (the line's modem is closed; reopen the line to use it again). 0 or -1.
int drop(Service* service, int call);
// The descriptor of a connected call's line; -1 otherwise.
int commHandle(Service* service, int call);
// Reads the modems and gives the next call-state message, waiting up to
// waitMs; false when none came (or quit was asked).
bool getMessage(Service* service, Message* message, int waitMs);
// Makes getMessage return false from now on.
void postQuit(Service* service);
// Responses cut because they passed a line (tests).
std::uint32_t cutResponses(Service* service);
// Feeds bytes as a line's modem would send them (tests and fuzzing): as if
// read from the line in its current call state.
void feedResponses(Service* service, int line, const char* bytes, int length);
// What a line is doing with its call.
enum class Phase { None, Dialling, Offering, Answering, Connected };
// Puts a line into a phase of a call without a modem (tests and fuzzing).
void setPhase(Service* service, int line, Phase phase, bool answering);

}  // namespace port::telephony

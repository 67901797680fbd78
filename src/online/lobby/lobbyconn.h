// The lobby connection: one non-blocking TCP connection that carries lobby
// frames inside TLS, reconnects by itself after a failed attempt and reports
// its events as synthetic frames (connected, lost, refused). Only the socket
// layer of the net library touches the network; TLS runs over memory
// buffers (lobbytls.h). The connection is told whom to trust; a certificate
// that fails the rule ends it without retrying.
#pragma once

#include <cstdint>
#include <string>

#include "online/lobby/lobbyframe.h"

struct LobbyConn;
struct LobbyTls;

// How the client decides to trust the certificate a lobby host shows: the
// certificates of a PEM file, else a fingerprint, else the first certificate
// seen for host:port, kept in the known-hosts file (none: no keeping).
struct LobbyTrust {
  std::string certFile;
  std::string fingerprint;
  std::string hostsFile;
};

// Applies the rule to the channel's peer toward address:port. True when
// trusted; else false and a console line naming both fingerprints in *why.
bool LOBBYTRUST_check(LobbyTls* tls, const LobbyTrust& trust, std::uint32_t address, int port, std::string* why);

// Null when the socket library cannot be had.
LobbyConn* LOBBYCONN_create();
void LOBBYCONN_destroy(LobbyConn* conn);
void LOBBYCONN_setTrust(LobbyConn* conn, const LobbyTrust& trust);
// Only while no socket is open (else -1): drops a received frame, sets the
// peer and connects at the next service call. 0.
int LOBBYCONN_setPeer(LobbyConn* conn, std::uint32_t address, int port);
// Closes the socket and drops unsent data; state 3.
void LOBBYCONN_close(LobbyConn* conn);
// `addr` peer address, `port` peer port, `ladr`/`lprt` local address and
// port, `ibuf` bytes of the current frame still to come, `obuf` bytes still
// to send, `stat` 1 connecting, 2 connected, 3 closed; else 0.
std::uint32_t LOBBYCONN_query(LobbyConn* conn, std::uint32_t code);
// Advances connecting, the handshake, sending and receiving; never blocks.
void LOBBYCONN_service(LobbyConn* conn);
// Queues a frame (length -1: the body's text length and its NUL): 0, or -1
// when it is too long.
int LOBBYCONN_queueFrame(LobbyConn* conn, std::uint32_t command, std::uint32_t code, const char* body, int length);
// The body length of the complete received frame (servicing first when none
// is complete), or -1; the frame stays. Body: NUL-terminated.
int LOBBYCONN_peekFrame(LobbyConn* conn, std::uint32_t* command, std::uint32_t* code, const char** body);
// As peek, copying at most capacity bytes of the body, and releases it.
int LOBBYCONN_takeFrame(LobbyConn* conn, std::uint32_t* command, std::uint32_t* code, char* dst, int capacity);
// Hands the connection plain text (in place of any given before) as though
// it had arrived inside TLS, dropping a held frame; a
// connection given text this way never opens a socket (the fuzzer and tests
// drive the dispatcher with it).
void LOBBYCONN_inject(LobbyConn* conn, const void* bytes, int length);
// The milliseconds tick the connection works with (tests may set a clock).
using LobbyClock = std::uint32_t (*)();
void LOBBYCONN_setClock(LobbyClock clock);
std::uint32_t LOBBYCONN_now();

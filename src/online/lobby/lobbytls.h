// TLS 1.3 for every lobby connection, driven through memory buffers: the
// socket layer stays the only path of the bytes. The owner feeds what the
// socket received, reads the plain text that came out of it, writes plain
// text and drains the encrypted bytes to send. Contexts and channels are
// opaque; the server's context holds its certificate and key, the client's
// verifies nothing by itself (the lobby connection applies its own trust
// rule to the certificate the peer showed, see LOBBYTRUST_check).
#pragma once

#include <cstdint>
#include <string>

struct LobbyTlsContext;
struct LobbyTls;

LobbyTlsContext* LOBBYTLS_clientContext();
// Null with the reason when the certificate or key cannot be used.
LobbyTlsContext* LOBBYTLS_serverContext(const char* certFile, const char* keyFile, std::string* why);
void LOBBYTLS_freeContext(LobbyTlsContext* context);

LobbyTls* LOBBYTLS_open(LobbyTlsContext* context);
void LOBBYTLS_close(LobbyTls* tls);
// Hands over bytes the socket received; false when they cannot be taken.
bool LOBBYTLS_feed(LobbyTls* tls, const void* bytes, int length);
// Advances the handshake: 1 done, 0 waiting for the peer, -1 failed.
int LOBBYTLS_handshake(LobbyTls* tls);
// Plain text out: bytes read, 0 when none is ready, -1 when the peer closed
// the channel or it failed.
int LOBBYTLS_read(LobbyTls* tls, void* dst, int capacity);
// Plain text in: the bytes taken (all of them), or -1 on failure.
int LOBBYTLS_write(LobbyTls* tls, const void* bytes, int length);
// Encrypted bytes waiting for the socket, and taking them.
int LOBBYTLS_pending(LobbyTls* tls);
int LOBBYTLS_drain(LobbyTls* tls, void* dst, int capacity);
// The SHA-256 fingerprint of the peer's certificate as 32 hex pairs joined by
// ':' (upper case); empty when the peer showed none.
std::string LOBBYTLS_peerFingerprint(LobbyTls* tls);
// True when the peer's certificate verifies against the PEM certificates of
// the file (a self-signed certificate placed there trusts itself).
bool LOBBYTLS_peerTrustedBy(LobbyTls* tls, const char* pemFile);

// Writes a new self-signed certificate and its private key (mode 0600) as
// PEM files; false with the reason.
bool LOBBYTLS_makeCertificate(const char* certFile, const char* keyFile, std::string* why);
// The SHA-256 fingerprint of the first certificate of a PEM file; empty when
// the file holds none.
std::string LOBBYTLS_fileFingerprint(const char* pemFile);
// Compares two fingerprints ignoring case and ':' separators.
bool LOBBYTLS_sameFingerprint(const std::string& a, const std::string& b);

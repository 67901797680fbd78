/*
 * Runs TLS 1.3 over two memory buffers, so that no call here touches a socket. A context fixes the
 * side, client or server, and LOBBYTLS_open makes a channel from it. Received bytes enter through
 * LOBBYTLS_feed, LOBBYTLS_handshake and LOBBYTLS_read work on them, and what TLS wants to send
 * gathers until LOBBYTLS_drain takes it, so a caller drains after a handshake step or a write. The
 * certificate functions make a self-signed pair and compute or compare SHA-256 fingerprints, with
 * which a caller can judge the peer once the handshake is done.
 */
#include "online/lobby/lobbytls.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

struct LobbyTlsContext {
  SSL_CTX* ctx;
};

struct LobbyTls {
  SSL* ssl;
  BIO* in;   // bytes from the socket
  BIO* out;  // bytes for the socket
};

namespace {

SSL_CTX* newContext(bool server) {
  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (!ctx) return nullptr;
  // Minimum and maximum are the same version, so a peer without TLS 1.3 fails the handshake
  // instead of settling on an older one.
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  // The channel never sends tickets to resume with.
  SSL_CTX_set_num_tickets(ctx, 0);
  // Partial writes let SSL_write return after one record, which is why LOBBYTLS_write loops.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A client with this mode finishes the handshake whatever certificate it is shown, and a server
  // asks its client for none. The verdict is left to the caller.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  return ctx;
}

std::string fingerprintOf(X509* cert) {
  if (!cert) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!X509_digest(cert, EVP_sha256(), digest, &n)) return {};
  std::string text;
  // Holds a colon, two digits and the NUL. The 32 bytes of a SHA-256 digest become 32 * 2 + 31 =
  // 95 characters.
  char pair[4];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
    text += pair;
  }
  return text;
}

std::string lastError() {
  // Takes the oldest queued error and drops the rest: SSL_get_error looks at the same per-thread
  // queue, so a leftover could turn a later wait into a failure.
  unsigned long e = ERR_get_error();
  char text[256] = "unknown error";
  if (e) ERR_error_string_n(e, text, sizeof text);
  ERR_clear_error();
  return text;
}

}  // namespace

LobbyTlsContext* LOBBYTLS_clientContext() {
  // Made once, at the first call, and shared by the callers. If that creation fails, later calls
  // return null as well.
  static LobbyTlsContext context{newContext(false)};
  return context.ctx ? &context : nullptr;
}

LobbyTlsContext* LOBBYTLS_serverContext(const char* certFile, const char* keyFile, std::string* why) {
  SSL_CTX* ctx = newContext(true);
  if (!ctx) {
    if (why) *why = "no TLS context: " + lastError();
    return nullptr;
  }
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile) != 1) {
    if (why) *why = std::string("cannot use the certificate ") + certFile + ": " + lastError();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    if (why) *why = std::string("cannot use the key ") + keyFile + ": " + lastError();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return new LobbyTlsContext{ctx};
}

void LOBBYTLS_freeContext(LobbyTlsContext* context) {
  // The client context is a static object that did not come from new, so it must not reach the
  // delete below.
  if (!context || context == LOBBYTLS_clientContext()) return;
  // OpenSSL counts references, so channels already opened from this context keep the SSL_CTX alive
  // until they close.
  SSL_CTX_free(context->ctx);
  delete context;
}

LobbyTls* LOBBYTLS_open(LobbyTlsContext* context) {
  if (!context) return nullptr;
  SSL* ssl = SSL_new(context->ctx);
  if (!ssl) return nullptr;
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (!in || !out) {
    BIO_free(in);
    BIO_free(out);
    SSL_free(ssl);
    return nullptr;
  }
  // An empty input buffer must read as "try again" and not as end of stream, or waiting for the
  // peer would look like a closed connection.
  BIO_set_mem_eof_return(in, -1);
  // From here the SSL object owns both buffers. The pointers kept in LobbyTls are borrowed and end
  // with LOBBYTLS_close.
  SSL_set_bio(ssl, in, out);
  if (SSL_is_server(ssl))
    SSL_set_accept_state(ssl);
  else
    SSL_set_connect_state(ssl);
  return new LobbyTls{ssl, in, out};
}

void LOBBYTLS_close(LobbyTls* tls) {
  if (!tls) return;
  SSL_free(tls->ssl);  // frees both memory buffers
  delete tls;
}

bool LOBBYTLS_feed(LobbyTls* tls, const void* bytes, int length) {
  if (!tls || length < 0) return false;
  if (length == 0) return true;
  return BIO_write(tls->in, bytes, length) == length;
}

int LOBBYTLS_handshake(LobbyTls* tls) {
  if (!tls) return -1;
  if (SSL_is_init_finished(tls->ssl)) return 1;
  int r = SSL_do_handshake(tls->ssl);
  // Done does not mean that nothing is left to send: a client's last handshake message is still
  // waiting to be drained at this point.
  if (r == 1) return 1;
  int e = SSL_get_error(tls->ssl, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
  ERR_clear_error();
  return -1;
}

int LOBBYTLS_read(LobbyTls* tls, void* dst, int capacity) {
  if (!tls || capacity <= 0) return tls ? 0 : -1;
  int r = SSL_read(tls->ssl, dst, capacity);
  if (r > 0) return r;
  int e = SSL_get_error(tls->ssl, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
  ERR_clear_error();
  return -1;
}

int LOBBYTLS_write(LobbyTls* tls, const void* bytes, int length) {
  if (!tls || length < 0) return -1;
  int done = 0;
  // A record carries at most 16384 bytes of plain text, so 40000 bytes take three turns: 16384,
  // 16384 and 7232.
  while (done < length) {
    int r = SSL_write(tls->ssl, static_cast<const char*>(bytes) + done, length - done);
    if (r <= 0) {
      ERR_clear_error();
      return -1;  // memory buffers never block: anything else is a failure
    }
    done += r;
  }
  return done;
}

int LOBBYTLS_pending(LobbyTls* tls) { return tls ? static_cast<int>(BIO_ctrl_pending(tls->out)) : 0; }

int LOBBYTLS_drain(LobbyTls* tls, void* dst, int capacity) {
  if (!tls || capacity <= 0 || LOBBYTLS_pending(tls) == 0) return 0;
  int r = BIO_read(tls->out, dst, capacity);
  return r > 0 ? r : 0;
}

std::string LOBBYTLS_peerFingerprint(LobbyTls* tls) {
  if (!tls) return {};
  X509* cert = SSL_get1_peer_certificate(tls->ssl);
  std::string text = fingerprintOf(cert);
  X509_free(cert);
  return text;
}

bool LOBBYTLS_peerTrustedBy(LobbyTls* tls, const char* pemFile) {
  if (!tls || !pemFile || !*pemFile) return false;
  X509* peer = SSL_get1_peer_certificate(tls->ssl);
  if (!peer) return false;
  bool trusted = false;
  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* check = X509_STORE_CTX_new();
  // The chain the peer sent only helps to build a path; the path has to end at a certificate from
  // the file.
  if (store && check && X509_STORE_load_file(store, pemFile) == 1 &&
      X509_STORE_CTX_init(check, store, peer, SSL_get_peer_cert_chain(tls->ssl)) == 1)
    trusted = X509_verify_cert(check) == 1;
  X509_STORE_CTX_free(check);
  X509_STORE_free(store);
  X509_free(peer);
  ERR_clear_error();
  return trusted;
}

bool LOBBYTLS_makeCertificate(const char* certFile, const char* keyFile, std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!key) return fail("cannot make a key: " + lastError());
  X509* cert = X509_new();
  bool ok = cert != nullptr;
  if (ok) {
    // The field counts from zero, so 2 means an X.509 version 3 certificate.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    FILE* r = std::fopen("/dev/urandom", "rb");
    ok = r && std::fread(serial, 1, sizeof serial, r) == sizeof serial;
    if (r) std::fclose(r);
    // Clearing the top bit keeps the serial number within 127 bits, so its signed encoding needs
    // no seventeenth byte.
    serial[0] &= 0x7F;
    BIGNUM* bn = ok ? BN_bin2bn(serial, sizeof serial, nullptr) : nullptr;
    ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
  }
  if (ok) {
    // Validity starts an hour in the past, so a peer whose clock is slightly behind does not see a
    // certificate from the future.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kova-lobby"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    ok = X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (!ok) {
    X509_free(cert);
    EVP_PKEY_free(key);
    return fail("cannot sign the certificate: " + lastError());
  }
  // The key is written through a file created 0600 (replacing one there).
  ::unlink(keyFile);
  // The mode applies only to a file that open creates, hence the unlink before it. O_EXCL makes
  // the call fail if the name is taken again in between.
  int fd = ::open(keyFile, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0600);
  FILE* kf = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!kf) {
    if (fd >= 0) ::close(fd);
    X509_free(cert);
    EVP_PKEY_free(key);
    return fail(std::string("cannot write ") + keyFile);
  }
  ok = PEM_write_PrivateKey(kf, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose comes first in the expression so that it runs even after a failed write; it also
  // reports errors of the final flush.
  ok = std::fclose(kf) == 0 && ok;
  FILE* cf = ok ? std::fopen(certFile, "w") : nullptr;
  if (cf) {
    ok = PEM_write_X509(cf, cert) == 1;
    ok = std::fclose(cf) == 0 && ok;
  } else {
    ok = false;
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok ? true : fail(std::string("cannot write ") + certFile);
}

std::string LOBBYTLS_fileFingerprint(const char* pemFile) {
  FILE* f = pemFile ? std::fopen(pemFile, "r") : nullptr;
  if (!f) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  std::string text = fingerprintOf(cert);
  X509_free(cert);
  ERR_clear_error();
  return text;
}

bool LOBBYTLS_sameFingerprint(const std::string& a, const std::string& b) {
  auto strip = [](const std::string& s) {
    std::string t;
    for (char c : s)
      if (std::isxdigit(static_cast<unsigned char>(c))) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      else if (c != ':' && c != ' ') return std::string("!");
    return t;
  };
  std::string x = strip(a), y = strip(b);
  // A foreign character turns its text into "!", which fails the length test, as do two empty
  // texts. 64 is the number of hex digits in a SHA-256 digest.
  return x.size() == 64 && x == y;
}

// SPDX-License-Identifier: MIT
#include "stationtls.h"

#include "files/sharedlibrary.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// OpenSSL as libmosquitto loaded it: the station links neither (mosquittolibrary.h).
struct OpenSsl {
  // decltype takes each type from OpenSSL's headers, so a pointer fits its function without the
  // linker needing the function itself.
  decltype(&TLS_client_method) clientMethod;
  decltype(&SSL_CTX_new) contextNew;
  decltype(&SSL_CTX_free) contextFree;
  decltype(&SSL_CTX_load_verify_locations) loadAuthorities;
  decltype(&SSL_CTX_set_default_verify_paths) systemAuthorities;
  decltype(&SSL_new) sslNew;
  decltype(&SSL_free) sslFree;
  decltype(&SSL_set_fd) setFd;
  // Stands in for SSL_set_tlsext_host_name, which is a macro over SSL_ctrl and so has no symbol to
  // look up.
  decltype(&SSL_ctrl) control;
  decltype(&SSL_connect) connect;
  decltype(&SSL_get_verify_result) verifyResult;
  decltype(&SSL_get0_param) parameters;
  decltype(&X509_VERIFY_PARAM_set1_host) setHost;
  decltype(&X509_VERIFY_PARAM_set1_ip_asc) setAddress;
  decltype(&X509_verify_cert_error_string) errorText;
};

// Runs the lookup once, on the first call, and keeps its outcome, a failure included: after one
// null, later calls give null too. A single function that is not found makes the whole table
// unusable, so callers need to check only the one pointer.
const OpenSsl* LoadOpenSsl() {
  static const OpenSsl* const loaded = []() -> const OpenSsl* {
    void* library = OpenSharedLibrary("libssl.so.3");
    // Static, because the pointer returned has to outlive the lambda.
    static OpenSsl api{};
    if (!library || !Resolve(library, "TLS_client_method", api.clientMethod) ||
        !Resolve(library, "SSL_CTX_new", api.contextNew) || !Resolve(library, "SSL_CTX_free", api.contextFree) ||
        !Resolve(library, "SSL_CTX_load_verify_locations", api.loadAuthorities) ||
        !Resolve(library, "SSL_CTX_set_default_verify_paths", api.systemAuthorities) ||
        !Resolve(library, "SSL_new", api.sslNew) || !Resolve(library, "SSL_free", api.sslFree) ||
        !Resolve(library, "SSL_set_fd", api.setFd) || !Resolve(library, "SSL_ctrl", api.control) ||
        !Resolve(library, "SSL_connect", api.connect) ||
        !Resolve(library, "SSL_get_verify_result", api.verifyResult) ||
        !Resolve(library, "SSL_get0_param", api.parameters) ||
        !Resolve(library, "X509_VERIFY_PARAM_set1_host", api.setHost) ||
        !Resolve(library, "X509_VERIFY_PARAM_set1_ip_asc", api.setAddress) ||
        !Resolve(library, "X509_verify_cert_error_string", api.errorText))
      return nullptr;
    return &api;
  }();
  return loaded;
}

// Only parses the text and asks no name server. The buffer has the 16 bytes of an IPv6 address,
// which is more than the 4 of IPv4.
bool IsAddress(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// A TCP connection to the broker with a time limit on each step; -1 when there is none.
int ConnectTo(const std::string& host, int port) {
  // The family stays unspecified, so both IPv4 and IPv6 addresses are found.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return -1;
  int connected = -1;
  // Tries the addresses in the order they were found and stops at the first that connects. The
  // caller has to close the socket that is returned.
  for (const addrinfo* at = found; at && connected < 0; at = at->ai_next) {
    const int socket = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (socket < 0)
      continue;
    // Set before connecting, since on Linux the send limit also bounds connect. It holds for each
    // address, so two that do not answer can take about 6 seconds, and it stays in force for the
    // TLS handshake later. The name lookup is not covered.
    const timeval limit{3, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(socket, at->ai_addr, at->ai_addrlen) == 0)
      connected = socket;
    else
      ::close(socket);
  }
  ::freeaddrinfo(found);
  return connected;
}

// Worded to follow "is not signed by".
std::string Authority(const std::string& caFile) {
  return caFile.empty() ? "an authority the system trusts (/etc/ssl/certs; name another with mqtt-ca-file)"
                        : "the authority in " + caFile;
}

// Puts the verification results that a user can act on into words; the rest get OpenSSL's own
// text.
std::string VerifyFailureInWords(const OpenSsl& ssl, long result, const std::string& host,
                                 const std::string& caFile) {
  switch (result) {
  case X509_V_ERR_CERT_HAS_EXPIRED:
    return "the broker's certificate has expired";
  case X509_V_ERR_CERT_NOT_YET_VALID:
    return "the broker's certificate is not valid yet (is the clock right?)";
  case X509_V_ERR_HOSTNAME_MISMATCH:
  case X509_V_ERR_IP_ADDRESS_MISMATCH:
    return "the broker's certificate is made out for another name than " + host;
  // These results share one remedy, the right authority: the issuer is unknown, the certificate is
  // signed by itself, or a signature does not match.
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
  case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
  case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
  case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
  case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    return "the broker's certificate is not signed by " + Authority(caFile);
  default:
    return std::string("the broker's certificate is refused: ") + ssl.errorText(result);
  }
}

} // namespace

// Nothing is returned when no problem is found. Only the PEM marker is looked for; the certificate
// behind it is not parsed, so a damaged one passes here.
std::optional<std::string> AuthorityFileProblem(const std::string& caFile) {
  std::ifstream file(caFile, std::ios::binary);
  if (!file)
    return "cannot read " + caFile + ": " + std::strerror(errno);
  // A certificate file is a few kilobytes; a bundle of all the system's, some hundreds.
  constexpr std::streamsize limit = 4 * 1024 * 1024;
  // A file shorter than the limit ends the read early, and gcount tells how much of the buffer is
  // real. A marker beyond the first 4 MiB is not found.
  std::string text(static_cast<std::size_t>(limit), '\0');
  file.read(text.data(), limit);
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return caFile + " holds no certificate in PEM form (-----BEGIN CERTIFICATE-----); a DER file converts with "
                    "openssl x509 -inform der -in FILE -out FILE.pem";
  return std::nullopt;
}

// Makes a second connection just to learn why the first failed: it shakes hands, reads the
// verification result and hangs up without sending any MQTT. It blocks its caller meanwhile, and
// whatever fails on the way, there is some text to show.
std::string TlsFailureInWords(const std::string& host, int port, const std::string& caFile) {
  const OpenSsl* ssl = LoadOpenSsl();
  if (!ssl)
    return "a TLS error occurred";
  const int socket = ConnectTo(host, port);
  if (socket < 0)
    return "a TLS error occurred, and the broker could not be reached again to find out why";
  // These words stand unless the handshake completes, so they also cover a context or an authority
  // that could not be set up.
  std::string words = "the TLS handshake failed (does the broker speak TLS on this port?)";
  SSL_CTX* context = ssl->contextNew(ssl->clientMethod());
  SSL* connection = nullptr;
  // Both ways of loading authorities return 1 for success. The connection is made only after that,
  // so it stays null if an earlier step fails.
  if (context && (caFile.empty() ? ssl->systemAuthorities(context)
                                 : ssl->loadAuthorities(context, caFile.c_str(), nullptr)) == 1 &&
      (connection = ssl->sslNew(context)) != nullptr) {
    // Verification is not enforced here: the handshake goes on and its result says why.
    X509_VERIFY_PARAM* parameters = ssl->parameters(connection);
    // A certificate lists addresses apart from names, so each has its own check. The server name
    // is sent only for a name, as TLS does not allow an address there; a broker with several
    // certificates chooses by it.
    if (IsAddress(host)) {
      ssl->setAddress(parameters, host.c_str());
    } else {
      ssl->setHost(parameters, host.c_str(), 0);
      ssl->control(connection, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                   const_cast<char*>(host.c_str()));
    }
    ssl->setFd(connection, socket);
    if (ssl->connect(connection) == 1) {
      const long result = ssl->verifyResult(connection);
      // A certificate that verifies is not the cause, so the answer stays general.
      words = result == X509_V_OK ? "a TLS error occurred" : VerifyFailureInWords(*ssl, result, host, caFile);
    }
  }
  // Either may be null, depending on how far the setup came. SSL_set_fd leaves the socket to its
  // caller, so freeing the connection does not close it.
  if (connection)
    ssl->sslFree(connection);
  if (context)
    ssl->contextFree(context);
  ::close(socket);
  return words;
}

/*
 * Builds a throwaway certificate authority and a server certificate with OpenSSL when constructed,
 * listens on a loopback port, and runs one background thread that accepts TLS clients and pipes
 * their decrypted bytes to the plain backend port and back. The constructor must finish the keys,
 * certificates, context and listener before it starts the thread, because Run reads m_Listener and
 * Relay reads the context. Run serves one client at a time, and Relay returns only when either
 * side closes, a read or write fails, or m_Stop is set. The destructor sets m_Stop, joins the
 * thread and only then closes the listener, so the thread never polls a closed descriptor.
 */
#include "support/TlsRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

namespace {

// Lets unique_ptr release OpenSSL objects through their own free functions; because the function
// is a template argument, the deleter carries no state.
template <typename T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

// Turns a failed setup step into an exception naming that step, so a test fails at construction
// instead of later against a relay that cannot serve.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test TLS setup failed: ") + what);
}

// Each call makes an independent P-256 elliptic-curve key, so the authority and the server get
// separate keys.
Key NewKey()
{
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    return key;
}

// Adds one X.509v3 extension written in OpenSSL's config syntax. The context names issuer and
// subject so that values such as "hash" and "keyid" can be computed from their keys. X509_add_ext
// stores a copy, so the local extension is freed here.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by `issuer` (itself when null).
Certificate NewCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, long serial)
{
    Certificate certificate(X509_new());
    X509* c = certificate.get();
    // Version value 2 is X.509 v3, which the extensions added by the caller need.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // notBefore is set 3600 seconds back and notAfter 86400 seconds ahead, a window that covers a
    // test run shorter than a day.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // For the self-signed authority (issuer null) the issuer name is its own subject. Signing is
    // left to the caller and must come after the extensions, because any later change would
    // invalidate the signature.
    X509_set_issuer_name(c, X509_get_subject_name(issuer != nullptr ? issuer : c));
    return certificate;
}

} // namespace

// Keeps OpenSSL types out of the header, so only this file sees the context.
struct TlsRelay::Tls
{
    Context context;
};

TlsRelay::TlsRelay(std::uint16_t backendPort, const std::string& hostName)
    : m_Tls(std::make_unique<Tls>()), m_BackendPort(backendPort)
{
    // The authority is self-signed with serial 1 and marked as a CA that may sign certificates.
    // Its subject key identifier lets the server certificate point back to it.
    const Key authorityKey = NewKey();
    const Certificate authority = NewCertificate(authorityKey.get(), "Larkspur test authority", nullptr, 1);
    AddExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "sign the authority");

    const Key serverKey = NewKey();
    // Serial 2 names hostName both as CN and as a DNS subject alternative name, so a client that
    // connects by any other host name fails verification. The "keyid" authority identifier is read
    // from the authority's subject key identifier, so the authority's extensions must be added
    // first.
    const Certificate server = NewCertificate(serverKey.get(), hostName, authority.get(), 2);
    AddExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), authority.get(), NID_subject_alt_name, ("DNS:" + hostName).c_str());
    AddExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid");
    Check(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "sign the server");

    // The authority is exported as PEM for clients to trust. The memory BIO's buffer is copied
    // into m_AuthorityPem before BIO_free releases it.
    BIO* pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, authority.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(pem, &data);
    m_AuthorityPem.assign(data, static_cast<std::size_t>(length));
    BIO_free(pem);

    // The context takes its own references to the server certificate and key, so the local owners
    // may free them when the constructor returns.
    m_Tls->context.reset(SSL_CTX_new(TLS_server_method()));
    Check(m_Tls->context && SSL_CTX_use_certificate(m_Tls->context.get(), server.get()) == 1
              && SSL_CTX_use_PrivateKey(m_Tls->context.get(), serverKey.get()) == 1,
          "server context");

    // The port is left at 0, so the kernel picks a free one; getsockname then writes the real port
    // back into address.
    m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    Check(m_Listener >= 0 && ::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
              && ::listen(m_Listener, 16) == 0
              && ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &size) == 0,
          "listen on 127.0.0.1");
    m_Port = ntohs(address.sin_port);
    // The thread is started last, after everything it reads has been set.
    m_Thread = std::thread([this] { Run(); });
}

TlsRelay::~TlsRelay()
{
    // Both loops poll with a 20 ms timeout and check m_Stop between polls. Blocking reads and
    // writes are bounded by the 5 second socket timeouts, so join waits at most for one such call.
    m_Stop = true;
    m_Thread.join();
    ::close(m_Listener);
}

// The host comes from the caller, so a test can ask for a name that the certificate does not
// cover; the port is always this relay's.
std::string TlsRelay::Url(std::string_view host, std::string_view path) const
{
    return "https://" + std::string(host) + ":" + std::to_string(m_Port) + std::string(path);
}

void TlsRelay::Run()
{
    // While Relay runs, a second client waits in the listen backlog of 16.
    while (!m_Stop) {
        pollfd entry { m_Listener, POLLIN, 0 };
        // A timeout or an interrupted poll just loops back to check m_Stop.
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        const int client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // A client that stalls must not hold the relay for ever.
        timeval patience { 5, 0 };
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        Relay(client);
        ::close(client);
    }
}

void TlsRelay::Relay(int client)
{
    // The handshake runs under the 5 second socket timeouts set in Run, so a client that never
    // finishes it makes SSL_accept fail instead of blocking.
    Connection tls(SSL_new(m_Tls->context.get()));
    SSL_set_fd(tls.get(), client);
    if (SSL_accept(tls.get()) != 1) {
        // The client refused our certificate, as the failure tests want.
        ERR_clear_error();
        return;
    }
    // This is counted before the backend connect, so a completed handshake is counted even when
    // the backend is down.
    ++m_Handshakes;

    const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_BackendPort);
    // When the backend refuses, the client's connection just closes after its handshake.
    if (::connect(backend, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(backend);
        return;
    }
    char buffer[16384];
    while (!m_Stop) {
        pollfd entries[2] = { { client, POLLIN, 0 }, { backend, POLLIN, 0 } };
        // Records already decrypted inside OpenSSL do not make the socket readable, so poll is
        // skipped while SSL_pending is non-zero. Otherwise the relay could wait on data it already
        // holds.
        if (SSL_pending(tls.get()) == 0 && ::poll(entries, 2, 20) <= 0)
            continue;
        // POLLHUP and POLLERR also lead to a read, so a closing side shows up as a read result of
        // zero or less, which ends the loop.
        if (SSL_pending(tls.get()) > 0 || (entries[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const int got = SSL_read(tls.get(), buffer, sizeof buffer);
            // A short send to the backend also ends this connection.
            if (got <= 0 || ::send(backend, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got)
                break;
        }
        if (entries[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(backend, buffer, sizeof buffer, 0);
            if (got <= 0 || SSL_write(tls.get(), buffer, static_cast<int>(got)) != got)
                break;
        }
    }
    // Clearing the error queue after shutdown leaves no stale OpenSSL error for the next
    // connection on this thread.
    SSL_shutdown(tls.get());
    ERR_clear_error();
    ::close(backend);
}

} // namespace testing_support

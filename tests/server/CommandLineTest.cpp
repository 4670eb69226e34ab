// The zavurir-server program itself, run as a child process.

#include "ServerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <fstream>
#include <thread>

// Passed to posix_spawn so the child inherits the test process's environment.
extern char** environ;

namespace server_testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The path comes from a macro fixed at build time.
const std::string kProgram = std::string(LARKSPUR_BINARY_DIR) + "/zavurir-server";

// A started child with pipes to its standard streams.
class Child
{
public:
    // The pipes are close-on-exec so that no stray ends reach the child. The dup2 actions put the
    // child's ends on 0, 1 and 2, and those copies stay open across exec.
    explicit Child(const std::vector<std::string>& arguments)
    {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipes");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> all = { kProgram };
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // data() gives a writable char*, and `all` outlives the posix_spawn call that reads argv.
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int spawned = posix_spawn(&m_Pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The parent has closed the child's ends, so reads on m_Out and m_Err reach end of file
        // once the child exits, and closing m_In gives the child end of input.
        m_In = in[1];
        m_Out = out[0];
        m_Err = err[0];
        if (spawned != 0)
            throw std::runtime_error("cannot start " + kProgram);
    }
    // Wait sets m_Pid to -1 after reaping, so the destructor only kills a child that is still
    // running.
    ~Child()
    {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
        for (int fd : { m_In, m_Out, m_Err })
            if (fd >= 0)
                ::close(fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The pipe is closed right after one write, so the child sees end of input after this text;
    // Write can be used only once.
    void Write(const std::string& text)
    {
        ssize_t written = ::write(m_In, text.data(), text.size());
        (void)written;
        ::close(m_In);
        m_In = -1;
    }

    // The next line of standard output, waiting at most 30 s.
    std::string ReadLine()
    {
        // Whole lines are served from m_Pending first. Reading happens only when no newline is
        // buffered, and a timeout or end of file returns an empty string, which looks the same as
        // an empty line.
        for (;;) {
            std::size_t newline = m_Pending.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_Pending.substr(0, newline);
                m_Pending.erase(0, newline + 1);
                return line;
            }
            pollfd wait{ m_Out, POLLIN, 0 };
            if (::poll(&wait, 1, 30000) <= 0)
                return {};
            char buffer[4096];
            ssize_t n = ::read(m_Out, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            m_Pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    void Signal(int number) { ::kill(m_Pid, number); }

    // Waits for the end (at most 30 s, then kills) and returns the exit status.
    int Wait()
    {
        // 3000 polls of 10 ms make the 30 s limit. A child killed by SIGTERM (15) reports 143. On
        // -1 the pid is kept, so the destructor still kills the child.
        for (int i = 0; i < 3000; ++i) {
            int status = 0;
            if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

    // Blocks until the child closes its standard output.
    std::string RestOfOutput()
    {
        std::string text = m_Pending;
        m_Pending.clear();
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_Out, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    // Blocks until standard error reaches end of file, so the tests call it only after Wait.
    std::string Errors()
    {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_Err, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    pid_t m_Pid = -1;
    int m_In = -1;
    int m_Out = -1;
    int m_Err = -1;
    std::string m_Pending;
};

class CommandLine : public ::testing::Test
{
protected:
    // Declared before m_Database, which is built from its path, so this order of members must
    // stay.
    testing_support::TempDataFolder m_Folder;
    testing_support::TestDatabase m_Database{ m_Folder.Path() };
    // Target is what --db receives; it may be a file path or a "postgresql:" target (see the skip
    // below).
    std::string Db() const { return m_Database.Target(); }
};

TEST_F(CommandLine, AddUserPrintsATokenThatTheServedServiceAccepts)
{
    // The password is "-", and the test then supplies it on standard input with Write.
    Child add({ "--db", Db(), "add-user", "alice", "-" });
    add.Write("pass word\n");
    const std::string token = add.ReadLine();
    EXPECT_EQ(add.Wait(), 0);
    ASSERT_GT(token.size(), 40u);

    // Port 0 lets the system choose, and the first output line reports the port actually bound.
    Child serve({ "--db", Db(), "serve", "--listen", "127.0.0.1:0" });
    const std::string listening = serve.ReadLine();
    ASSERT_THAT(listening, StartsWith("listening 127.0.0.1:"));
    const int port = std::stoi(listening.substr(listening.rfind(':') + 1));
    HttpReply reply = Exchange(port, ClientRequest("Login", ClientEnvelope("Login", { { "token", token }, { "succeed", "0" } })));
    EXPECT_EQ(ResponseValue(reply.body, "succeed"), "1");
    // "abc" is no SOAP envelope, so the server answers with a 500 fault.
    HttpReply junk = Exchange(port, "POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(junk.status, 500);

    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0);
    const std::string log = serve.Errors();
    // The log on standard error names the operation and user id, and must not contain the first 20
    // characters of the token.
    EXPECT_THAT(log, HasSubstr("op=Login user=1"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr(token.substr(0, 20))));
}

TEST_F(CommandLine, SeedDemoPrintsTheDemoTokenAndAddAdAndSetUserWork)
{
    const std::string picture = m_Folder.File("ad.gif");
    m_Folder.Write("ad.gif", "GIF89a-bytes");
    {
        Child seed({ "--db", Db(), "--seed-demo" });
        EXPECT_EQ(seed.ReadLine(), "demo-user demo");
        EXPECT_THAT(seed.ReadLine(), StartsWith("demo-token "));
        EXPECT_EQ(seed.Wait(), 0);
    }
    {
        // Arguments are picture file, link, description, folder id and category 3. The printed id
        // is 2 because the demo seed on this database ran first.
        Child ad({ "--db", Db(), "add-ad", picture, "http://a.example/", "An ad", "F1", "--category", "3" });
        EXPECT_EQ(ad.ReadLine(), "2");
        EXPECT_EQ(ad.Wait(), 0);
    }
    {
        Child set({ "--db", Db(), "set-user", "demo", "--show-banner", "false", "--cache-version", "4", "--default-ad", "2" });
        EXPECT_EQ(set.Wait(), 0);
    }
    // Storage is opened directly only after every child has exited.
    std::shared_ptr<server::Storage> storage = m_Database.Open();
    server::UserRecord demo = *storage->FindUser("demo");
    EXPECT_FALSE(demo.showBanner);
    EXPECT_EQ(demo.cacheVersion, 4);
    EXPECT_EQ(demo.defaultAd, 2);
    EXPECT_EQ(storage->FindFolderAd("F1")->picture, "GIF89a-bytes");
    // The ad registered with --category 3 is the one found for category 3 for the demo user.
    EXPECT_EQ(storage->FindCategoryAd(3, demo.id)->id, 2);
}

int PortOf(const std::string& listening)
{
    return std::stoi(listening.substr(listening.rfind(':') + 1));
}

// A socket connected to 127.0.0.1:`port`, or -1 with errno set.
int Connect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved because close may overwrite it before the caller reads it.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Regression: SIGTERM while a request was under way left a process that
// answered nothing and never exited.
TEST_F(CommandLine, ShutdownDuringALongRequestStopsAcceptingAndExits)
{
    Child add({ "--db", Db(), "add-user", "alice", "pw" });
    const std::string token = add.ReadLine();
    ASSERT_EQ(add.Wait(), 0);
    // The 500 ms grace bounds how long shutdown waits for requests still under way.
    Child serve({ "--db", Db(), "serve", "--listen", "127.0.0.1:0", "--shutdown-grace-ms", "500" });
    const int port = PortOf(serve.ReadLine());

    // One request still sending its body, one being worked on (a large receipt).
    int sending = Connect(port);
    // This connection announces 100000 body bytes but sends only "<soap", so it stays stuck
    // reading the body.
    ASSERT_GE(sending, 0);
    const std::string head = "POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n<soap";
    ASSERT_EQ(::send(sending, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::string receipt = "<BookmarkTree><Folders/><Bookmarks>";
    for (int i = 0; i < 40000; ++i)
        receipt += "<Bookmark Action=\"Insert\" ID=\"B" + std::to_string(i) + "\" Name=\"n\"/>";
    receipt += "</Bookmarks></BookmarkTree>";
    // 40000 bookmarks keep a worker busy. The 300 ms sleep lets both requests get under way before
    // SIGTERM.
    std::thread working([&] { Exchange(port, ClientRequest("UploadTree", ClientEnvelope("UploadTree", { { "token", token }, { "xmlTree", receipt } }))); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    serve.Signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Connecting 100 ms after SIGTERM must fail, which shows the listening socket is closed.
    int late = Connect(port);
    EXPECT_EQ(late, -1) << "a connection was accepted after SIGTERM";
    if (late >= 0)
        ::close(late);
    EXPECT_EQ(serve.Wait(), 0);
    working.join();
    char byte = 0;
    // A result of 0 or -1 shows the server closed the stalled connection instead of waiting for
    // its body.
    EXPECT_LE(::recv(sending, &byte, 1, 0), 0);
    ::close(sending);
}

// The built-in pass phrase is known to anyone with a client; off this
// machine it is refused unless the operator says otherwise.
TEST_F(CommandLine, ServingBeyondLoopbackWithTheDefaultPassPhraseNeedsExplicitConsent)
{
    {
        Child refused({ "--db", Db(), "serve", "--listen", "0.0.0.0:0" });
        // Status 2 is the refusal to listen on every address with the built-in pass phrase.
        EXPECT_EQ(refused.Wait(), 2);
        EXPECT_THAT(refused.Errors(), HasSubstr("refusing to serve on 0.0.0.0"));
    }
    Child allowed({ "--db", Db(), "serve", "--listen", "0.0.0.0:0", "--allow-default-passphrase" });
    EXPECT_THAT(allowed.ReadLine(), StartsWith("listening 0.0.0.0:"));
    allowed.Signal(SIGTERM);
    EXPECT_EQ(allowed.Wait(), 0);
    // With consent the server runs, but it still warns on standard error.
    EXPECT_THAT(allowed.Errors(), HasSubstr("warning"));
}

// Regression: the database, with password hashes and every tree, was created 0644.
TEST_F(CommandLine, TheDatabaseFileIsCreatedForItsOwnerOnly)
{
    if (Db().rfind("postgresql:", 0) == 0)
        GTEST_SKIP() << "a PostgreSQL database has no file";
    // Under umask 022 a file created with 0666 would be 0644, so getting 0600 shows the program
    // sets the mode itself. The umask is restored right after.
    const mode_t old = ::umask(022);
    Child add({ "--db", Db(), "add-user", "alice", "pw" });
    EXPECT_EQ(add.Wait(), 0);
    ::umask(old);
    // The "-wal" file is checked only when it exists.
    for (const std::string& file : { Db(), Db() + "-wal" }) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0)
            continue;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
}

// A self-signed certificate and key for 127.0.0.1, as PEM text.
std::pair<std::string, std::string> SelfSigned()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from one minute ago until one hour ahead, so small clock differences do not reject it.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, so the certificate is self-signed and signed with its
    // own key.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    // Runs a PEM writer into a memory BIO and copies the bytes out before the BIO is freed.
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        std::string text(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return text;
    };
    std::string certificateText = pem([&](BIO* bio) { PEM_write_bio_X509(bio, certificate); });
    std::string keyText = pem([&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(certificate);
    EVP_PKEY_free(key);
    return { certificateText, keyText };
}

// Over TLS: `request` sent to 127.0.0.1:`port`, the whole answer read back.
std::string OverTls(int port, const std::string& request)
{
    // The context sets no certificate verification, so the self-signed certificate is accepted.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    int fd = Connect(port);
    std::string answer;
    SSL_set_fd(ssl, fd);
    if (fd >= 0 && SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
        char buffer[4096];
        int n = 0;
        // Reads until the server closes the TLS connection, gathering the whole answer.
        while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    if (fd >= 0)
        ::close(fd);
    return answer;
}

// The token is a credential: a deployment can serve HTTPS without a proxy.
TEST_F(CommandLine, WithTlsCertAndKeyTheServiceSpeaksHttpsOnly)
{
    auto [certificate, key] = SelfSigned();
    m_Folder.Write("cert.pem", certificate);
    m_Folder.Write("key.pem", key);
    Child add({ "--db", Db(), "add-user", "alice", "pw" });
    const std::string token = add.ReadLine();
    ASSERT_EQ(add.Wait(), 0);
    Child serve({ "--db", Db(), "serve", "--listen", "127.0.0.1:0", "--tls-cert", m_Folder.File("cert.pem"), "--tls-key",
                  m_Folder.File("key.pem") });
    const int port = PortOf(serve.ReadLine());
    const std::string login = ClientRequest("Login", ClientEnvelope("Login", { { "token", token }, { "succeed", "0" } }));
    const std::string answer = OverTls(port, login);
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(answer, HasSubstr("<succeed>1</succeed>"));
    // A plain HTTP request to the TLS port gets no HTTP reply, which Exchange reports as status 0.
    EXPECT_EQ(Exchange(port, login).status, 0) << "plain HTTP was answered";
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0);
}

TEST_F(CommandLine, MistakesEndWithAMessageAndAFailureStatus)
{
    // Covers no arguments, a missing --db, no command, a missing password, a bad name, an unknown
    // user, a bad listen address, a certificate without a key, and an unknown command.
    const std::vector<std::vector<std::string>> mistakes = {
        {},
        { "add-user", "x", "y" },
        { "--db", Db() },
        { "--db", Db(), "add-user", "only-name" },
        { "--db", Db(), "add-user", "two words", "pw" },
        { "--db", Db(), "set-user", "nobody" },
        { "--db", Db(), "serve", "--listen", "nonsense" },
        { "--db", Db(), "serve", "--tls-cert", "only-the-certificate.pem" },
        { "--db", Db(), "frobnicate" },
    };
    for (const auto& arguments : mistakes) {
        Child child(arguments);
        EXPECT_NE(child.Wait(), 0);
        // Every failure message begins with the program name.
        EXPECT_THAT(child.Errors(), HasSubstr("zavurir-server: "));
    }
}

} // namespace
} // namespace server_testing

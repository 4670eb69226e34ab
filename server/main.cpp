// zavurir-server: the reference ZizuzuzuZavurir service and its administration.

#include "server/Administration.h"
#include "server/HttpServer.h"
#include "server/StorageFactory.h"
#include "server/TokenCipher.h"
#include "server/XmlInput.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace {

// Printed whole to standard output by --help, and to standard error after each usage problem. It
// is help text only; the parsing below decides what is accepted.
constexpr const char* kUsage = R"(usage: zavurir-server --db FILE [options] COMMAND [arguments]

Commands:
  add-user NAME PASSWORD     add a user and print its security token
                             (PASSWORD "-" reads the password from standard input)
  add-ad PICTURE LINK DESCRIPTION [FOLDER_ID] [--category N]
                             store an advertisement (PICTURE is an image file) and
                             print its id; FOLDER_ID binds it to that folder
  set-user NAME [--show-banner true|false] [--cache-version N] [--default-ad ID]
  set-version TEXT           the version UpdateUserVersion answers with
  serve [--listen HOST:PORT] serve until SIGINT or SIGTERM (default 127.0.0.1:0;
                             port 0 picks a free port); prints "listening HOST:PORT"
        [--threads N] [--max-request-bytes N] [--io-timeout-ms N]
        [--header-deadline-ms N] [--body-deadline-ms N]
        [--max-connections-per-address N] [--shutdown-grace-ms N]
        [--tls-cert FILE --tls-key FILE] [--log FILE] [--quiet]
        [--open-registration] [--fast-sync] [--allow-default-passphrase]
                             with --tls-cert and --tls-key (PEM files) it serves
                             HTTPS. Serving on an address other than loopback with
                             the built-in default pass phrase is refused unless
                             --allow-default-passphrase is given. On SIGINT or
                             SIGTERM it stops accepting at once, lets requests under
                             way finish within the shutdown grace, and exits.

Options:
  --db FILE|URI              the SQLite database file (created when missing), or a
                             PostgreSQL connection URI postgresql://... (schema
                             created when missing; password from the URI, PGPASSFILE
                             or PGPASSWORD)
  --passphrase-file FILE     the token pass phrase (first line of FILE); must match
                             the clients' Options/Security/PassPhrase. Without it the
                             clients' built-in default is used.
  --namespace URI            the service namespace (default http://tempuri.org/)
  --seed-demo                before the command (or alone), make the user "demo" with
                             a small tree and an animated advertisement; prints
                             "demo-user demo" and "demo-token TOKEN"
)";

// Holds the global options read before the command. `command` holds the command word and every
// word after it, still unparsed, for Main and Serve to take apart.
struct Arguments
{
    std::string db;
    std::string passPhraseFile;
    std::string serviceNamespace = "http://tempuri.org/";
    bool seedDemo = false;
    std::vector<std::string> command;
};

// Ends the process with status 2, so callers never get control back. std::exit does not unwind the
// stack, so main's catch never sees these errors.
[[noreturn]] void Usage(const std::string& problem)
{
    std::cerr << "zavurir-server: " << problem << "\n\n" << kUsage;
    std::exit(2);
}

// Accepts only text that std::stoll reads to its end: "12" gives 12, and " 12" also passes, since
// leading blanks count as used. "12x" stops after two of three characters and fails, and
// out-of-range text throws out_of_range; every failure ends in Usage naming `what`.
long long Number(const std::string& text, const char* what)
{
    try {
        std::size_t used = 0;
        long long value = std::stoll(text, &used);
        if (used != text.size())
            throw std::invalid_argument(text);
        return value;
    } catch (const std::exception&) {
        Usage(std::string(what) + " must be a number");
    }
}

// Reads in binary mode, so PEM, picture and pass-phrase bytes arrive unchanged. An unreadable path
// throws AdministrationError, which main reports with status 1.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw server::AdministrationError("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string PassPhrase(const Arguments& arguments)
{
    if (arguments.passPhraseFile.empty())
        return server::TokenCipher::DefaultPassPhrase();
    std::string text = ReadFile(arguments.passPhraseFile);
    // Only the first line counts. With no newline, find gives npos and substr takes the whole
    // text. A trailing CR from a CRLF file is dropped, so "secret\r\n" gives "secret".
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // An empty first line is rejected rather than becoming an empty pass phrase.
    if (line.empty())
        throw server::AdministrationError(arguments.passPhraseFile + " holds no pass phrase");
    return line;
}

// Takes "--name value" out of `rest`; returns false when absent.
bool TakeOption(std::vector<std::string>& rest, const std::string& name, std::string& value)
{
    // Only the first occurrence is taken. A repeated option stays in `rest`, where Serve's final
    // check or the commands' argument counts reject it. A name in the last place, with no value
    // after it, ends in Usage.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != name)
            continue;
        if (i + 1 >= rest.size())
            Usage(name + " needs a value");
        value = rest[i + 1];
        // The name and its value are erased together, so later takes and the final emptiness check
        // see neither.
        rest.erase(rest.begin() + static_cast<long>(i), rest.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return false;
}

// Removes the first occurrence of a bare flag; like TakeOption, it leaves a second copy behind.
bool TakeFlag(std::vector<std::string>& rest, const std::string& name)
{
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == name) {
            rest.erase(rest.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

Arguments Parse(int argc, char** argv)
{
    Arguments arguments;
    // argv[0], the program name, is skipped.
    std::vector<std::string> all(argv + 1, argv + argc);
    // --help and -h are honoured anywhere on the line, even after the command, and exit 0 before
    // any other check.
    if (TakeFlag(all, "--help") || TakeFlag(all, "-h")) {
        std::cout << kUsage;
        std::exit(0);
    }
    // Global options come before the command.
    std::size_t i = 0;
    // The loop stops at the first word that does not start with "--", and that word becomes the
    // command. For example, "--db f serve --listen x" gives the command {"serve", "--listen",
    // "x"}.
    for (; i < all.size() && all[i].rfind("--", 0) == 0; ++i) {
        const std::string& option = all[i];
        if (option == "--seed-demo") {
            arguments.seedDemo = true;
            continue;
        }
        // Every global option except --seed-demo takes a value. An unknown option in the last
        // place therefore fails here with "needs a value" before its name is checked.
        if (i + 1 >= all.size())
            Usage(option + " needs a value");
        if (option == "--db")
            arguments.db = all[++i];
        else if (option == "--passphrase-file")
            arguments.passPhraseFile = all[++i];
        else if (option == "--namespace")
            arguments.serviceNamespace = all[++i];
        else
            Usage("unknown option " + option);
    }
    arguments.command.assign(all.begin() + static_cast<long>(i), all.end());
    if (arguments.db.empty())
        Usage("--db FILE|URI is required");
    // --seed-demo alone is a complete call; without it, a command is required.
    if (arguments.command.empty() && !arguments.seedDemo)
        Usage("no command given");
    return arguments;
}

// True for 127.0.0.0/8, ::1 and "localhost": addresses no other machine can reach.
bool IsLoopback(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // Brackets, as in "[::1]", are stripped before the IPv6 parse. Host names other than
    // "localhost" fail both parses and count as not loopback.
    std::string bare = host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
    return inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Takes its own options out of `rest`, builds the HTTP server over one shared service, and runs it
// until a signal arrives or Run ends. Returns 2 when it refuses to serve and 0 after a clean stop.
int Serve(const Arguments& arguments, std::vector<std::string> rest, std::shared_ptr<server::Storage> storage,
          std::shared_ptr<const server::TokenCipher> cipher)
{
    server::HttpServer::Options options;
    server::ZavurirService::Options serviceOptions;
    serviceOptions.serviceNamespace = arguments.serviceNamespace;
    std::string value;
    std::string listen = "127.0.0.1:0";
    TakeOption(rest, "--listen", listen);
    // The last colon splits host from port, so an IPv6 host keeps its colons: "[::1]:8080" gives
    // the host "[::1]" and the port 8080. A leading colon would leave no host, so it is rejected.
    std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        Usage("--listen takes HOST:PORT");
    options.host = listen.substr(0, colon);
    long long port = Number(listen.substr(colon + 1), "the port");
    if (port < 0 || port > 65535)
        Usage("the port must be 0 to 65535");
    options.port = static_cast<int>(port);
    // A number below an option's floor is raised rather than rejected: --threads 0 runs one
    // thread, and --max-request-bytes 10 allows 1024.
    if (TakeOption(rest, "--threads", value))
        options.threads = static_cast<std::size_t>(std::max(1LL, Number(value, "--threads")));
    if (TakeOption(rest, "--max-request-bytes", value))
        options.maxRequestBytes = static_cast<std::size_t>(std::max(1024LL, Number(value, "--max-request-bytes")));
    if (TakeOption(rest, "--io-timeout-ms", value))
        options.ioTimeout = std::chrono::milliseconds(std::max(1LL, Number(value, "--io-timeout-ms")));
    if (TakeOption(rest, "--header-deadline-ms", value))
        options.headerDeadline = std::chrono::milliseconds(std::max(1LL, Number(value, "--header-deadline-ms")));
    if (TakeOption(rest, "--body-deadline-ms", value))
        options.bodyDeadline = std::chrono::milliseconds(std::max(1LL, Number(value, "--body-deadline-ms")));
    if (TakeOption(rest, "--max-connections-per-address", value))
        options.maxConnectionsPerAddress =
            static_cast<unsigned>(std::clamp(Number(value, "--max-connections-per-address"), 1LL, 1000000LL));
    if (TakeOption(rest, "--shutdown-grace-ms", value))
        options.shutdownGrace = std::chrono::milliseconds(std::max(0LL, Number(value, "--shutdown-grace-ms")));
    std::string certificate;
    std::string key;
    TakeOption(rest, "--tls-cert", certificate);
    TakeOption(rest, "--tls-key", key);
    // Both TLS files are required, or neither. Their PEM texts, not the paths, are handed to the
    // server.
    if (certificate.empty() != key.empty())
        Usage("--tls-cert and --tls-key go together");
    if (!certificate.empty()) {
        options.tlsCertificate = ReadFile(certificate);
        options.tlsKey = ReadFile(key);
    }
    const bool allowDefaultPassPhrase = TakeFlag(rest, "--allow-default-passphrase");
    std::string logPath;
    TakeOption(rest, "--log", logPath);
    const bool quiet = TakeFlag(rest, "--quiet");
    serviceOptions.openRegistration = TakeFlag(rest, "--open-registration");
    // Anything left after all the takes is an unknown or repeated argument.
    if (!rest.empty())
        Usage("unexpected argument " + rest.front());

    // --quiet overrides --log: there is then no log stream at all, and the log file is never
    // opened.
    std::FILE* logStream = quiet ? nullptr : stderr;
    // The log file, when opened, is closed by fclose as Serve returns normally.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(nullptr, &std::fclose);
    if (!logPath.empty() && !quiet) {
        logFile.reset(std::fopen(logPath.c_str(), "a"));
        if (!logFile)
            throw server::AdministrationError("cannot open the log " + logPath);
        logStream = logFile.get();
    }
    if (arguments.passPhraseFile.empty()) {
        // Anyone who knows the built-in pass phrase can open every token sent
        // here: fine on this machine, a choice the operator must make elsewhere.
        if (!IsLoopback(options.host) && !allowDefaultPassPhrase) {
            std::cerr << "zavurir-server: refusing to serve on " << options.host
                      << " with the built-in default pass phrase; give --passphrase-file, or "
                         "--allow-default-passphrase to accept the risk\n";
            return 2;
        }
        // On loopback this is only a warning. The extra clause appears only when serving elsewhere
        // was explicitly allowed.
        std::cerr << "zavurir-server: warning: no --passphrase-file; using the clients' built-in default pass phrase"
                  << (IsLoopback(options.host) ? "" : ", which anyone can know, on an address other machines reach")
                  << "\n";
    }

    // One service instance is shared by every request the server handles.
    auto service = std::make_shared<server::ZavurirService>(storage, cipher, serviceOptions);
    server::HttpServer http(service, options, std::make_shared<server::RequestLog>(logStream));

    // Signals are taken by a thread of our own, so the handler does no work in signal context.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads created after this point, the waiter included, inherit the mask. SIGINT and SIGTERM
    // therefore stay pending until sigwait takes them, instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Bind returns the port actually bound, which differs from the requested 0 when the system
    // picks one. The printed line is how a caller learns that port.
    int bound = http.Bind();
    std::cout << "listening " << options.host << ":" << bound << std::endl;
    // `finished` stays true when no signal stops the server, that is, when Run ends by itself.
    bool finished = true;
    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        // False from Stop means some calls were still running when the grace ran out.
        finished = http.Stop();
    });
    try {
        http.Run();
    } catch (...) {
        // SIGTERM goes to the waiter, which has it blocked, so its sigwait returns and it can be
        // joined; without this, join would wait forever. The waiter then calls Stop on a server
        // whose Run has already ended.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        throw;
    }
    // Run also ends when the server fails; wake the waiter if it still waits.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    // Some calls outlived the grace, so the process exits without running destructors.
    if (!finished) {
        // A call that outlived the grace still runs on a worker; leave without
        // running destructors under it. Its transaction, unfinished, rolls back.
        std::cerr << "zavurir-server: stopped; requests still under way were abandoned" << std::endl;
        if (logFile)
            std::fflush(logFile.get());
        // _Exit skips destructors and may not flush stdio buffers, so the log file is flushed
        // explicitly first. std::endl has already flushed the message.
        std::_Exit(0);
    }
    return 0;
}

int Main(int argc, char** argv)
{
    Arguments arguments = Parse(argc, argv);
    // XML support is initialised before storage or any administration work touches XML.
    server::XmlInput::EnsureInitialised();
    // A copy, so arguments.command keeps every word the command was given.
    std::vector<std::string> rest = arguments.command;
    // --fast-sync is looked for, and removed, only when the command is serve, before Serve sees
    // `rest`. Every other command, and serve without the flag, opens storage durably.
    const bool durable = !(!rest.empty() && rest.front() == "serve" && TakeFlag(rest, "--fast-sync"));
    std::shared_ptr<server::Storage> storage = server::OpenStorage(arguments.db, durable);
    // The pass phrase is read before any command runs, so an unreadable or empty pass-phrase file
    // stops every command.
    auto cipher = std::make_shared<const server::TokenCipher>(PassPhrase(arguments));
    server::Administration admin(storage, cipher);

    // The demo is seeded before the command runs, so the command can already use it.
    if (arguments.seedDemo) {
        server::Administration::Demo demo = admin.SeedDemo();
        std::cout << "demo-user " << demo.name << "\n" << "demo-token " << demo.token << std::endl;
    }
    if (rest.empty())
        return 0;

    // Copied before the erase, since a reference to front() would then be invalid.
    const std::string command = rest.front();
    rest.erase(rest.begin());
    if (command == "add-user") {
        if (rest.size() != 2)
            Usage("add-user takes NAME PASSWORD");
        std::string password = rest[1];
        // Only the first line of standard input becomes the password; an input with no line at all
        // is a usage error.
        if (password == "-" && !std::getline(std::cin, password))
            Usage("no password on standard input");
        std::cout << admin.AddUser(rest[0], password) << std::endl;
        return 0;
    }
    if (command == "add-ad") {
        std::string value;
        std::optional<int> category;
        // --category is taken out first, so it may appear anywhere among the positional arguments.
        if (TakeOption(rest, "--category", value))
            category = static_cast<int>(Number(value, "--category"));
        if (rest.size() != 3 && rest.size() != 4)
            Usage("add-ad takes PICTURE LINK DESCRIPTION [FOLDER_ID]");
        std::optional<std::string> folder;
        if (rest.size() == 4)
            folder = rest[3];
        // The picture file's bytes, not its path, are passed on; the printed result is the new
        // advertisement's id.
        std::cout << admin.AddAd(ReadFile(rest[0]), rest[1], rest[2], folder, category) << std::endl;
        return 0;
    }
    if (command == "set-user") {
        std::string value;
        std::optional<bool> showBanner;
        std::optional<int> cacheVersion;
        std::optional<std::int64_t> defaultAd;
        // Only the exact words true and false are accepted.
        if (TakeOption(rest, "--show-banner", value)) {
            if (value != "true" && value != "false")
                Usage("--show-banner takes true or false");
            showBanner = value == "true";
        }
        if (TakeOption(rest, "--cache-version", value))
            cacheVersion = static_cast<int>(Number(value, "--cache-version"));
        if (TakeOption(rest, "--default-ad", value))
            defaultAd = Number(value, "--default-ad");
        // Once the options are taken out, exactly the user name must remain.
        if (rest.size() != 1)
            Usage("set-user takes NAME and options");
        admin.SetUser(rest[0], showBanner, cacheVersion, defaultAd);
        return 0;
    }
    if (command == "set-version") {
        if (rest.size() != 1)
            Usage("set-version takes TEXT");
        admin.SetServiceVersion(rest[0]);
        return 0;
    }
    if (command == "serve")
        return Serve(arguments, rest, storage, cipher);
    // Usage never returns, so control cannot fall off the end of Main.
    Usage("unknown command " + command);
}

} // namespace

// Exceptions end the process with status 1. Usage errors have already exited with 2, and --help
// with 0.
int main(int argc, char** argv)
{
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "zavurir-server: " << error.what() << "\n";
        return 1;
    }
}

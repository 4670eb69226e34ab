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

#include <cstring>
#include <fstream>

extern char** environ;

namespace server_testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kProgram = std::string(LARKSPUR_BINARY_DIR) + "/zavurir-server";

// A started child with pipes to its standard streams.
class Child
{
public:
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
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int spawned = posix_spawn(&m_Pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_In = in[1];
        m_Out = out[0];
        m_Err = err[0];
        if (spawned != 0)
            throw std::runtime_error("cannot start " + kProgram);
    }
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
    testing_support::TempDataFolder m_Folder;
    testing_support::TestDatabase m_Database{ m_Folder.Path() };
    std::string Db() const { return m_Database.Target(); }
};

TEST_F(CommandLine, AddUserPrintsATokenThatTheServedServiceAccepts)
{
    Child add({ "--db", Db(), "add-user", "alice", "-" });
    add.Write("pass word\n");
    const std::string token = add.ReadLine();
    EXPECT_EQ(add.Wait(), 0);
    ASSERT_GT(token.size(), 40u);

    Child serve({ "--db", Db(), "serve", "--listen", "127.0.0.1:0" });
    const std::string listening = serve.ReadLine();
    ASSERT_THAT(listening, StartsWith("listening 127.0.0.1:"));
    const int port = std::stoi(listening.substr(listening.rfind(':') + 1));
    HttpReply reply = Exchange(port, ClientRequest("Login", ClientEnvelope("Login", { { "token", token }, { "succeed", "0" } })));
    EXPECT_EQ(ResponseValue(reply.body, "succeed"), "1");
    HttpReply junk = Exchange(port, "POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(junk.status, 500);

    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0);
    const std::string log = serve.Errors();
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
        Child ad({ "--db", Db(), "add-ad", picture, "http://a.example/", "An ad", "F1", "--category", "3" });
        EXPECT_EQ(ad.ReadLine(), "2");
        EXPECT_EQ(ad.Wait(), 0);
    }
    {
        Child set({ "--db", Db(), "set-user", "demo", "--show-banner", "false", "--cache-version", "4", "--default-ad", "2" });
        EXPECT_EQ(set.Wait(), 0);
    }
    std::shared_ptr<server::Storage> storage = m_Database.Open();
    server::UserRecord demo = *storage->FindUser("demo");
    EXPECT_FALSE(demo.showBanner);
    EXPECT_EQ(demo.cacheVersion, 4);
    EXPECT_EQ(demo.defaultAd, 2);
    EXPECT_EQ(storage->FindFolderAd("F1")->picture, "GIF89a-bytes");
    EXPECT_EQ(storage->FindCategoryAd(3, demo.id)->id, 2);
}

TEST_F(CommandLine, MistakesEndWithAMessageAndAFailureStatus)
{
    const std::vector<std::vector<std::string>> mistakes = {
        {},
        { "add-user", "x", "y" },
        { "--db", Db() },
        { "--db", Db(), "add-user", "only-name" },
        { "--db", Db(), "add-user", "two words", "pw" },
        { "--db", Db(), "set-user", "nobody" },
        { "--db", Db(), "serve", "--listen", "nonsense" },
        { "--db", Db(), "frobnicate" },
    };
    for (const auto& arguments : mistakes) {
        Child child(arguments);
        EXPECT_NE(child.Wait(), 0);
        EXPECT_THAT(child.Errors(), HasSubstr("zavurir-server: "));
    }
}

} // namespace
} // namespace server_testing

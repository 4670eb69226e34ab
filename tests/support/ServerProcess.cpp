#include "support/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace testing_support {

ServerProcess::ServerProcess(const std::string& program, const std::string& target)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for " + program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments = { program, "--db", target, "serve", "--listen", "127.0.0.1:0", "--quiet" };
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        m_Pid = -1;
        throw std::runtime_error("cannot start " + program);
    }
    std::string line;
    char c = 0;
    pollfd wait{ out[0], POLLIN, 0 };
    while (::poll(&wait, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    ::close(out[0]);
    if (line.rfind("listening ", 0) != 0) {
        Kill();
        throw std::runtime_error(program + " did not start: " + line);
    }
    m_Port = std::stoi(line.substr(line.rfind(':') + 1));
}

ServerProcess::~ServerProcess()
{
    if (m_Pid > 0) {
        ::kill(m_Pid, SIGTERM);
        ::waitpid(m_Pid, nullptr, 0);
    }
}

std::string ServerProcess::Url() const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + "/WEBService/ZizuzuzuZavurir.asmx";
}

void ServerProcess::Kill()
{
    if (m_Pid <= 0)
        return;
    ::kill(m_Pid, SIGKILL);
    ::waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
}

} // namespace testing_support

#include "support/HostProcess.h"

#include "support/TempDataFolder.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {
namespace {

const std::string kLarkspur = std::string(LARKSPUR_BINARY_DIR) + "/larkspur";

std::vector<char*> Argv(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ProcessResult RunLarkspur(const TempDataFolder& scratch, std::vector<std::string> args)
{
    args.insert(args.begin(), kLarkspur);
    std::vector<char*> argv = Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, scratch.File("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, scratch.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kLarkspur.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProcessResult run;
    if (spawned != 0) {
        run.err = "cannot start " + kLarkspur;
        return run;
    }
    run.exitCode = WaitFor(pid);
    run.out = scratch.Read("stdout.txt");
    run.err = scratch.Read("stderr.txt");
    return run;
}

ProcessResult RunLarkspurOnATerminal(const TempDataFolder& scratch, std::vector<std::string> args, int columns)
{
    ProcessResult run;
    int master = -1;
    int slave = -1;
    winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        run.err = "no pseudo-terminal";
        return run;
    }
    args.insert(args.begin(), kLarkspur);
    std::vector<char*> argv = Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addopen(&actions, 2, scratch.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kLarkspur.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    if (spawned != 0) {
        close(master);
        run.err = "cannot start " + kLarkspur;
        return run;
    }
    // Read until the child's side closes (EIO on Linux once it exited).
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
    run.exitCode = WaitFor(pid);
    run.err = scratch.Read("stderr.txt");
    return run;
}

} // namespace testing_support

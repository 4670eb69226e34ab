#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

// A zavurir-server process serving `target` (a SQLite file or PostgreSQL URI)
// on an ephemeral port of 127.0.0.1. Shared by the tests and the benchmarks,
// so it depends on neither's framework.
class ServerProcess
{
public:
    // Starts `program` and waits (up to 30 s) for its "listening" line;
    // throws std::runtime_error with what it printed instead.
    ServerProcess(const std::string& program, const std::string& target);
    // Stops the process as an operator would (SIGTERM) and reaps it.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return m_Port; }
    // The service's SOAP endpoint.
    std::string Url() const;
    // Ends the process at once, as a crash would.
    void Kill();

private:
    pid_t m_Pid = -1;
    int m_Port = 0;
};

} // namespace testing_support

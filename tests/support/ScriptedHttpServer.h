#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

// An HTTP server on 127.0.0.1 (ephemeral port) that answers each request with
// the next scripted reply, byte for byte. It serves one connection at a time
// on its own thread, records every request it read, and stops in its
// destructor. When the script runs dry the last reply is used again, which
// makes endless redirect loops easy to stage.
class ScriptedHttpServer
{
public:
    struct Reply
    {
        // Sent unchanged once the request (headers and Content-Length body) is in.
        std::string Bytes;
        // Close the connection after sending; otherwise read the next request on it.
        bool CloseAfter = true;
        // Read the request, then keep the connection open without answering.
        bool NeverAnswer = false;
    };

    // A hostile answer: Head, then Repeat sent over and over (waiting PauseMs
    // between pieces) until the client goes away, the server stops or Cap
    // bytes were sent in all; then the connection is closed.
    struct Endless
    {
        std::string Head;
        std::string Repeat;
        int PauseMs = 0;
        std::size_t Cap = std::size_t { 64 } << 20;
    };

    ScriptedHttpServer();
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    void Add(Reply reply);
    void Add(std::string bytes, bool closeAfter = true) { Add(Reply { std::move(bytes), closeAfter, false }); }
    void Add(Endless endless);

    std::uint16_t Port() const { return m_Port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path = "/WEBService/ZizuzuzuZavurir.asmx") const;
    // Every request read so far, exactly as received.
    std::vector<std::string> Requests() const;
    // Connections accepted so far.
    int Connections() const { return m_Connections.load(); }
    // Bytes of replies sent so far.
    std::size_t BytesSent() const { return m_BytesSent.load(); }

    // A complete response with a Content-Length body.
    static std::string Response(int status, std::string_view body, std::string_view extraHeaders = "",
                                std::string_view reason = "OK");

private:
    void Run();
    void Serve(int connection);
    bool ReadRequest(int connection, std::string& request);
    // Sends all of `bytes`; false when the client went away.
    bool SendAll(int connection, std::string_view bytes);
    struct Entry
    {
        Reply reply;
        Endless tail;
    };
    Entry NextReply();

    int m_Listener = -1;
    std::uint16_t m_Port = 0;
    std::atomic<bool> m_Stop { false };
    std::atomic<int> m_Connections { 0 };
    std::atomic<std::size_t> m_BytesSent { 0 };
    mutable std::mutex m_Lock;
    std::deque<Entry> m_Script;
    Entry m_Last;
    bool m_HasLast = false;
    std::vector<std::string> m_Requests;
    std::thread m_Thread;
};

} // namespace testing_support

#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// A server on 127.0.0.1 for fuzzing whole sessions: for each Serve() it
// accepts one connection, sends the given bytes, shuts its sending side (the
// client reads the bytes and then the close) and records what the client sends
// until the client closes. One thread; every wait is bounded.
class TLoopbackFeeder {
public:
    // Aborts when it cannot listen.
    TLoopbackFeeder();
    ~TLoopbackFeeder();
    TLoopbackFeeder(const TLoopbackFeeder&) = delete;
    TLoopbackFeeder& operator=(const TLoopbackFeeder&) = delete;

    uint16_t Port() const noexcept { return ListenPort; }
    // The bytes for the next connection.
    void Serve(std::string bytes);
    // What the client of that connection sent, once it has closed; nothing
    // when no client came or it did not close within a few seconds.
    std::optional<std::string> ClientBytes();

private:
    void Run();
    std::optional<std::string> ServeOne(const std::string& bytes);

    int Listener = -1;
    uint16_t ListenPort = 0;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::optional<std::string> Pending;
    std::optional<std::optional<std::string>> Done;
    bool Stopping = false;
    std::thread Thread;
};

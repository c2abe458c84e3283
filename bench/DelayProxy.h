#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A TCP proxy on 127.0.0.1 that holds every piece of data for a fixed time in each direction, standing in for a
// distant server: these machines have no traffic shaping. A round trip through it takes at least twice the one-way
// delay; bandwidth is not limited and the order of bytes is kept. Each accepted client gets its own connection to
// 127.0.0.1:targetPort. Everything stops when the proxy is destroyed.
//
// Throws (constructor): std::runtime_error when the listening socket cannot be made.
class TDelayProxy {
public:
    TDelayProxy(uint16_t targetPort, std::chrono::microseconds oneWayDelay);
    TDelayProxy(const TDelayProxy&) = delete;
    TDelayProxy& operator=(const TDelayProxy&) = delete;
    ~TDelayProxy();

    uint16_t Port() const { return ListenPort; }

private:
    class TDirection;
    class TLink;

    void AcceptLoop();
    void Relay(int client);

    uint16_t TargetPort;
    std::chrono::microseconds OneWayDelay;
    int ListenFd = -1;
    uint16_t ListenPort = 0;
    std::atomic<bool> Stopping{false};
    std::mutex LinksMutex;
    std::vector<std::unique_ptr<TLink>> Links;
    std::thread Acceptor;
};

/*
 * Fakes a single client socket with an AF_UNIX stream pair. The constructor preloads the far end
 * with the server's bytes and closes it for writing. WSSocket hands out the near end once, and the
 * binding, connecting and option calls report success without touching any socket. ClientBytes
 * drains the far end without blocking.
 */
#include "fuzz/SocketPairStack.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

TSocketPairStack::TSocketPairStack(std::string_view serverBytes) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::abort();
    }
    ClientEnd = pair[0];
    ServerEnd = pair[1];
    // A 1 MiB send buffer, so the whole input fits before any client reads.
    const int size = 1 << 20;
    ::setsockopt(ServerEnd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    while (!serverBytes.empty()) {
        // With MSG_DONTWAIT, a full buffer makes send fail and abort instead of hanging.
        const ssize_t sent = ::send(ServerEnd, serverBytes.data(), serverBytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent <= 0) {
            std::abort();
        }
        serverBytes.remove_prefix(static_cast<size_t>(sent));
    }
    ::shutdown(ServerEnd, SHUT_WR);
}

TSocketPairStack::~TSocketPairStack() {
    // Once handed out, the client end belongs to the caller.
    if (!Handed) {
        ::close(ClientEnd);
    }
    ::close(ServerEnd);
}

int TSocketPairStack::WSSocket(int, int, int) {
    if (Handed) {
        return -1;
    }
    Handed = true;
    return ClientEnd;
}

int TSocketPairStack::WSBind(int, int, const std::string&, int) {
    return 0;
}

int TSocketPairStack::WSConnect(int, int, const std::string&, int, int) {
    return 0;
}

int TSocketPairStack::WSSetSockOpt(int, int, int, const void*, int) {
    return 0;
}

void TSocketPairStack::WSGetPeerName(int, int& family, std::string& ip, int& port) {
    family = AF_INET;
    ip = "127.0.0.1";
    port = 110;
}

void TSocketPairStack::WSGetSockName(int, int& family, std::string& ip, int& port) {
    family = AF_INET;
    ip = "127.0.0.1";
    port = 40000;
}

std::string TSocketPairStack::ClientBytes() {
    std::string bytes;
    char chunk[4096];
    // Bounded: the pair's buffer holds a finite number of bytes.
    for (;;) {
        const ssize_t n = ::recv(ServerEnd, chunk, sizeof(chunk), MSG_DONTWAIT);
        // Zero means the client has closed, and negative means nothing is buffered yet; either way
        // nothing blocks.
        if (n <= 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
}

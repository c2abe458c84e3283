/*
 * Wraps one operating-system socket descriptor together with its local and peer addresses, passing
 * every system call to the stack held by reference. Allocated records whether Handle is owned:
 * OpenSocket and Adopt release any socket already held before taking the new one, and
 * ReleaseSocket shuts the sending side, closes the descriptor and clears the state. Addresses are
 * read back from the system after a bind, an adoption and a successful connect, so the fields show
 * what the system chose, such as a real port in place of 0.
 */
#include "net/IdSocketHandle.h"

#include <sys/socket.h>

#include "net/IdAntiFreezeBase.h"
#include "net/IdException.h"
#include "net/IdStack.h"

TIdSocketHandle::TIdSocketHandle(TIdStack& stack) : Stack(stack) {
    ClearSocketState(true);
}

TIdSocketHandle::~TIdSocketHandle() {
    ReleaseSocket(true);
}

void TIdSocketHandle::OpenSocket(int type, int protocol) {
    ReleaseSocket(true);
    Handle = Stack.CreateSocket(type, protocol);
    Allocated = true;
}

void TIdSocketHandle::ReleaseSocket(bool resetLocal) noexcept {
    if (!Allocated) {
        return;
    }
    // The socket counts as gone before it is closed; a second call returns at once.
    Allocated = false;
    Stack.WSShutdown(Handle, SHUT_WR);
    Stack.WSCloseSocket(Handle);
    ClearSocketState(resetLocal);
}

void TIdSocketHandle::ClearSocketState(bool resetLocal) noexcept {
    Allocated = false;
    Handle = -1;
    if (resetLocal) {
        LocalIP.clear();
        LocalPort = 0;
    }
    PeerIP.clear();
    PeerPort = 0;
}

void TIdSocketHandle::BindLocal(const std::string& ip, int port) {
    LocalIP = ip;
    LocalPort = port;
    const int rc = Stack.WSBind(Handle, AF_INET, LocalIP, LocalPort);
    // Raising here comes before the read-back, so LocalIP and LocalPort keep the requested values
    // when the bind fails.
    if (Stack.CheckSocketResult(rc, {10048})) {
        throw EIdCouldNotBindSocket();
    }
    RefreshLocalAddress();
}

void TIdSocketHandle::SetRemote(const std::string& address, int port) {
    PeerIP = address;
    PeerPort = port;
}

void TIdSocketHandle::Adopt(int socket) {
    ReleaseSocket(true);
    Handle = socket;
    Allocated = true;
    RefreshLocalAddress();
    RefreshRemoteAddress();
}

int TIdSocketHandle::ConnectSocket(int family, int timeout) {
    const int rc = Stack.WSConnect(Handle, family, PeerIP, PeerPort, timeout);
    // -1 marks failure; any other result counts as connected and has both addresses read back.
    if (rc != -1) {
        RefreshLocalAddress();
        RefreshRemoteAddress();
    }
    return rc;
}

void TIdSocketHandle::RefreshLocalAddress() {
    int family = 0;
    Stack.WSGetSockName(Handle, family, LocalIP, LocalPort);
}

void TIdSocketHandle::RefreshRemoteAddress() {
    int family = 0;
    Stack.WSGetPeerName(Handle, family, PeerIP, PeerPort);
}

void TIdSocketHandle::SetOption(int level, int name, const void* value, int length) {
    Stack.CheckSocketResult(Stack.WSSetSockOpt(Handle, level, name, value, length), {});
}

bool TIdSocketHandle::WaitReadable(int timeout) {
    if (!Allocated) {
        throw EIdConnClosedGracefully();
    }
    TIdSocketList readList{Handle};
    const int rc = Stack.WaitForSockets(&readList, nullptr, nullptr, timeout);
    // A wait that fails rather than times out would fail again at once; report
    // it instead of letting a caller without a time limit spin on it.
    Stack.CheckSocketResult(rc, {});
    // Only this one socket is waited on, so a count of 1 means it is readable; any other result is
    // taken as the time running out.
    const bool readable = rc == 1;
    // The idle hook is told whether the wait ended without data.
    TIdAntiFreezeBase::IdleHook(!readable);
    return readable;
}

int TIdSocketHandle::ReceiveBytes(void* buffer, int length, int flags) {
    return Stack.WSRecv(Handle, buffer, length, flags);
}

int TIdSocketHandle::SendBytes(const void* buffer, int length, int flags) {
    return Stack.WSSend(Handle, buffer, length, flags);
}

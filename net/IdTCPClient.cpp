#include "net/IdTCPClient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdint>

#include "net/IdException.h"
#include "net/IdStack.h"

void TIdTCPClient::Connect() {
    if (SocketHandle.IsAllocated) {
        throw EIdAlreadyConnected();
    }
    ClearConnectionState();
    SocketHandle.OpenSocket(SOCK_STREAM, 0);
    try {
        SocketHandle.IP = BoundIP;
        SocketHandle.BindLocal();
        if (!SocketStack->IsDottedQuad(Host)) {
            ReportStatus(TIdStatus::StatusResolving, Host);
        }
        SocketHandle.SetRemote(SocketStack->LookUpHost(Host), Port);
        if (!UseNagle) {
            const int32_t on = 1;
            SocketHandle.SetOption(IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        }
        ReportStatus(TIdStatus::StatusConnecting, SocketHandle.RemoteIP);
        const int rc = SocketHandle.ConnectSocket(AF_INET, ConnectTimeout);
        SocketStack->CheckSocketResult(rc, {});
    } catch (...) {
        // The most derived Disconnect runs (a protocol client may try its
        // closing command first); whatever it raises is beside the point.
        try {
            Disconnect();
        } catch (...) {
        }
        throw;
    }
    ReportStatus(TIdStatus::StatusConnected, SocketHandle.RemoteIP);
    DoOnConnected();
}

void TIdTCPClient::DoOnConnected() {
    if (OnConnected) {
        OnConnected(this);
    }
}

/*
 * Connects a TCP client in one of two ways: a socket from Dial is adopted, or one is opened, bound
 * to BoundIP, given the resolved Host and connected within ConnectTimeout. Any failure runs the
 * most derived Disconnect before the exception is raised again, and only success reports connected
 * and calls OnConnected.
 */
#include "net/IdTCPClient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdint>

#include "net/IdException.h"
#include "net/IdStack.h"

void TIdTCPClient::Connect() {
    TIdSocketHandle& socket = Socket();
    if (socket.IsAllocated()) {
        throw EIdAlreadyConnected();
    }
    // Clears the TLS channel, unread input and the closed flag left by an earlier connection.
    ClearConnectionState();
    if (!Dial) {
        socket.OpenSocket(SOCK_STREAM, 0);
    }
    try {
        if (Dial) {
            ReportStatus(TIdStatus::StatusConnecting, Host);
            socket.Adopt(Dial(Host, Port, ConnectTimeout));
            // The adopted socket only exists now, so TCP_NODELAY can only be set here.
            SetNoDelayUnlessNagle();
        } else {
            socket.BindLocal(BoundIP);
            if (!Stack().IsDottedQuad(Host)) {
                ReportStatus(TIdStatus::StatusResolving, Host);
            }
            socket.SetRemote(Stack().LookUpHost(Host), Port);
            SetNoDelayUnlessNagle();
            ReportStatus(TIdStatus::StatusConnecting, socket.RemoteIP());
            const int rc = socket.ConnectSocket(AF_INET, ConnectTimeout);
            // An empty list excuses no error code, so any failed connect raises.
            Stack().CheckSocketResult(rc, {});
        }
    } catch (...) {
        // The most derived Disconnect runs (a protocol client may try its
        // closing command first); whatever it raises is beside the point.
        try {
            Disconnect();
        } catch (...) {
        }
        throw;
    }
    ReportStatus(TIdStatus::StatusConnected, socket.RemoteIP());
    DoOnConnected();
}

void TIdTCPClient::SetNoDelayUnlessNagle() {
    if (!UseNagle) {
        const int32_t on = 1;
        Socket().SetOption(IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
}

void TIdTCPClient::DoOnConnected() {
    if (OnConnected) {
        OnConnected(this);
    }
}

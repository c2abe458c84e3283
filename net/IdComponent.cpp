#include "net/IdComponent.h"

#include <mutex>

#include "net/IdStackWinsock.h"

namespace {

// The count and the stack are process-wide; a mutex keeps them consistent even
// when components live on several threads (tests and benchmarks do that).
std::mutex gStackMutex;
int gComponentCount = 0;

}  // namespace

TIdComponent::TIdComponent() {
    std::lock_guard lock(gStackMutex);
    if (gComponentCount == 0) {
        SocketStack = std::make_unique<TIdStackWinsock>();
    }
    ++gComponentCount;
}

TIdComponent::~TIdComponent() {
    std::lock_guard lock(gStackMutex);
    if (--gComponentCount == 0) {
        SocketStack.reset();
    }
}

int ComponentCount() {
    std::lock_guard lock(gStackMutex);
    return gComponentCount;
}

std::string TIdComponent::StatusText(TIdStatus kind, const std::string& argument) {
    switch (kind) {
        case TIdStatus::StatusResolving:
            return "Resolving hostname " + argument + ".";
        case TIdStatus::StatusConnecting:
            return "Connecting to " + argument + ".";
        case TIdStatus::StatusConnected:
            return "Connected.";
        case TIdStatus::StatusDisconnecting:
            return "Disconnecting from " + argument + ".";
        case TIdStatus::StatusDisconnected:
            return "Not connected.";
        case TIdStatus::StatusText:
            return argument;
    }
    return argument;
}

void TIdComponent::ReportStatus(TIdStatus kind, const std::string& argument) {
    if (OnStatus) {
        OnStatus(this, kind, StatusText(kind, argument));
    }
}

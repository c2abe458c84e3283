/*
 * Counts live components under one mutex so that a TIdStackWinsock lives in SocketStack while any
 * component does: the first constructor creates it, and the destructor that brings the count to
 * zero resets it. StatusText turns a status kind and argument into display text, and ReportStatus
 * hands that text to OnStatus.
 */
#include "net/IdComponent.h"

#include <mutex>

#include "net/IdStackWinsock.h"

namespace {

// The count and the stack are process-wide; a mutex keeps them consistent even
// when components live on several threads (tests and benchmarks do that).
std::mutex StackMutex;
int LiveComponents = 0;

}  // namespace

TIdComponent::TIdComponent() {
    std::lock_guard lock(StackMutex);
    if (LiveComponents == 0) {
        // If creating the stack raises, the count is not incremented, so the next component tries
        // again.
        SocketStack = std::make_unique<TIdStackWinsock>();
    }
    ++LiveComponents;
}

TIdComponent::~TIdComponent() {
    std::lock_guard lock(StackMutex);
    if (--LiveComponents == 0) {
        SocketStack.reset();
    }
}

int ComponentCount() {
    std::lock_guard lock(StackMutex);
    return LiveComponents;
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
    // Reached only for a value outside the enumerators; the argument is returned unchanged.
    return argument;
}

void TIdComponent::ReportStatus(TIdStatus kind, const std::string& argument) {
    if (OnStatus) {
        OnStatus(this, kind, StatusText(kind, argument));
    }
}

#pragma once

#include <functional>
#include <string>

// The kinds of status change a connection component reports.
enum class TIdStatus {
    StatusResolving,
    StatusConnecting,
    StatusConnected,
    StatusDisconnecting,
    StatusDisconnected,
    StatusText
};

class TIdComponent;

using TIdStatusEvent = std::function<void(TIdComponent* sender, TIdStatus status, const std::string& text)>;

// The base of every connection component. While any component exists the
// process-wide socket stack (SocketStack) exists: the first component to be
// created makes it, the last one to be destroyed frees it. Components are
// neither copied nor moved, so the count stays exact.
//
// Throws: what creating the stack throws (EIdStackCanNotLoadWinsock,
// EIdStackInitializationFailed), from the constructor only.
class TIdComponent {
public:
    TIdComponent();
    TIdComponent(const TIdComponent&) = delete;
    TIdComponent& operator=(const TIdComponent&) = delete;
    virtual ~TIdComponent();

    // Formats the kind's text with `argument` and hands it to OnStatus, when set.
    void ReportStatus(TIdStatus kind, const std::string& argument);
    // The text a status report carries.
    static std::string StatusText(TIdStatus kind, const std::string& argument);

    TIdStatusEvent OnStatus;
};

// The number of live connection components.
int ComponentCount();

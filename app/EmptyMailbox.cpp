#include "app/EmptyMailbox.h"

#include <exception>

#include "app/TrustPrompt.h"
#include "net/IdException.h"
#include "net/IdPOP3.h"
#include "net/ServerAddress.h"
#include "platform/gui/Application.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Screen.h"
#include "settings/TrustedCertificates.h"

bool CancelRequested = false;

namespace {

const char* const ConfirmText = "Are you sure you want to delete all the email messages in your inbox?";
const char* const ConfirmCaption = "Delete all emails?";
const char* const RemovedSuffix = " messages have been removed from your inbox!";

// A second "Empty Mailbox !" clicked while the deletion loop processes events
// would otherwise end the running session from under it.
bool Running = false;

struct TRunning {
    TRunning() { Running = true; }
    ~TRunning() { Running = false; }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;
};

bool UserConfirms() {
    return Application.MessageBox(ConfirmText, ConfirmCaption, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

// False when the user declined to trust a certificate that cannot be
// verified; the run then ends without a further box.
bool LogIn(TIdPOP3& pop, const TServerAddress& server, const std::string& userId, const std::string& password) {
    if (pop.Connected()) {
        pop.Disconnect();
    }
    pop.Host = server.Host;
    pop.Port = server.Port;
    pop.TlsMode = server.TlsMode;
    pop.TrustedFingerprint = TrustedFingerprint(server.Key());
    pop.UserId = userId;
    pop.Password = password;
    try {
        pop.Connect();
    } catch (const EIdCertificateError& e) {
        if (!AskToTrustCertificate(server.Key(), e)) {
            return false;
        }
        // A fresh connection that accepts exactly the certificate just trusted.
        pop.TrustedFingerprint = e.Facts.Fingerprint;
        pop.Connect();
    }
    return true;
}

// Returns the number of deletions the server accepted. A refused or failed
// deletion never ends the run: the next number is tried.
int DeleteMessages(TIdPOP3& pop, int messageCount) {
    int accepted = 0;
    for (int number = 1; number <= messageCount; ++number) {
        if (CancelRequested) {
            break;
        }
        try {
            if (pop.DeleteMessage(number)) {
                ++accepted;
            }
        } catch (...) {
        }
        Application.ProcessMessages();
    }
    return accepted;
}

void RunConfirmed(TIdPOP3& pop, const TServerAddress& server, const std::string& userId, const std::string& password) {
    const TCursor savedCursor = Screen.Cursor();
    Screen.SetCursor(crHourGlass);
    try {
        if (!LogIn(pop, server, userId, password)) {
            Screen.SetCursor(savedCursor);
            return;
        }
    } catch (...) {
        Screen.SetCursor(savedCursor);
        throw;
    }

    // Once logged in, the session is always ended with "Quit" (the server
    // removes what was marked) and the user always learns how many went, even
    // when counting or ending failed; that error is shown afterwards.
    std::exception_ptr pending;
    int accepted = 0;
    try {
        CancelRequested = false;
        const int messageCount = pop.CountMessages();
        Application.ProcessMessages();
        accepted = DeleteMessages(pop, messageCount);
    } catch (...) {
        pending = std::current_exception();
    }
    try {
        pop.Disconnect();
    } catch (...) {
        pending = std::current_exception();
    }
    Screen.SetCursor(savedCursor);
    ShowMessage(std::to_string(accepted) + RemovedSuffix);
    if (pending) {
        std::rethrow_exception(pending);
    }
}

}  // namespace

void EmptyMailbox(TIdPOP3& pop, const std::string& server, const std::string& userId, const std::string& password) {
    if (Running) {
        return;
    }
    // A server field that cannot be used is reported before anything else.
    const TServerAddress address = TServerAddress::Parse(server);
    if (!UserConfirms()) {
        return;
    }
    const TRunning running;
    RunConfirmed(pop, address, userId, password);
}

void RequestCancel() {
    CancelRequested = true;
    Application.ProcessMessages();
}

bool EmptyMailboxRunning() {
    return Running;
}

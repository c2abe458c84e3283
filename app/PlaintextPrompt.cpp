/*
 * Decides whether a password may go in plain text to a server: a remembered choice decides first,
 * and otherwise a warning box asks, whose tick box can store the answer.
 */
#include "app/PlaintextPrompt.h"

#include "platform/core/Translation.h"
#include "platform/gui/Application.h"
#include "settings/TrustedCertificates.h"

const char* const DontAskAgainText = TrNoop("Don't ask again for this server");

std::string PlaintextQuestion(const std::string& server) {
    return TrFormat(
        "The mail server {0} offers no encryption: your user id and password would go over the network in plain "
        "text, where anyone in between can read them.\n\nSend them in plain text anyway?",
        server);
}

bool MaySendPasswordInPlainText(const std::string& server) {
    // A stored answer, Yes or No, returns at once without showing any box.
    if (const std::optional<bool> remembered = PlaintextChoiceFor(server)) {
        return *remembered;
    }
    bool dontAskAgain = false;
    // No is the default answer: Enter must not send a password unprotected.
    const bool allowed = Application.MessageBoxWithCheck(PlaintextQuestion(server), Application.Title,
                                                         MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2,
                                                         Tr(DontAskAgainText), dontAskAgain) == IDYES;
    // Only a ticked box stores the answer, a No as well as a Yes; unticked, the same question
    // comes again the next time.
    if (dontAskAgain) {
        RememberPlaintextChoice(server, allowed);
    }
    return allowed;
}

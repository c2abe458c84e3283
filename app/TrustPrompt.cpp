#include "app/TrustPrompt.h"

#include "net/IdException.h"
#include "platform/gui/Application.h"
#include "settings/TrustedCertificates.h"

std::string TrustQuestion(const std::string& server, const EIdCertificateError& error) {
    return error.Message + "\n\nDo you want to trust this certificate for " + server +
           " from now on? Only do so if you know the server uses a certificate of its own and this is it.\n\n" +
           "SHA-256 fingerprint:\n" + error.Facts.Fingerprint + "\n\nValid from " + error.Facts.ValidFrom +
           "\nValid until " + error.Facts.ValidUntil;
}

bool AskToTrustCertificate(const std::string& server, const EIdCertificateError& error) {
    // No is the default answer: Enter must not trust a certificate unread.
    const int answer = Application.MessageBox(TrustQuestion(server, error), Application.Title,
                                              MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2);
    if (answer != IDYES) {
        return false;
    }
    TrustCertificate(server, error.Facts.Fingerprint);
    return true;
}

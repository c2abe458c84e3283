/*
 * Builds the trust question from a certificate error and, on Yes, records that certificate's
 * fingerprint for the server.
 */
#include "app/TrustPrompt.h"

#include "net/IdException.h"
#include "platform/core/Translation.h"
#include "platform/gui/Application.h"
#include "settings/TrustedCertificates.h"

std::string TrustQuestion(const std::string& server, const EIdCertificateError& error) {
    // The error's own message comes first, then the translated question with its placeholders
    // filled in order: server, fingerprint, valid-from and valid-until.
    return error.Message + "\n\n" +
           TrFormat(
               "Do you want to trust this certificate for {0} from now on? Only do so if you know the server "
               "uses a certificate of its own and this is it.\n\nSHA-256 fingerprint:\n{1}\n\nValid from "
               "{2}\nValid until {3}",
               server, error.Facts.Fingerprint, error.Facts.ValidFrom, error.Facts.ValidUntil);
}

bool AskToTrustCertificate(const std::string& server, const EIdCertificateError& error) {
    // No is the default answer: Enter must not trust a certificate unread.
    const int answer = Application.MessageBox(TrustQuestion(server, error), Application.Title,
                                              MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2);
    // Any answer other than IDYES returns false, and nothing is stored.
    if (answer != IDYES) {
        return false;
    }
    // If storing throws, the exception leaves before true is returned.
    TrustCertificate(server, error.Facts.Fingerprint);
    return true;
}

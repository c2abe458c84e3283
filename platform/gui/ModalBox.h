#pragma once

#include <string>

// The one place where the program's modal boxes are shown (private to the
// platform pieces: the message box, the information message and the error
// display all go through here). Records the box with the dialog seam, answers
// from the seam when a test queued an answer, and otherwise runs a real,
// application-modal QMessageBox. Once the program was told to end it shows
// nothing and answers IDCANCEL.
namespace ModalBox {

// kind: "MessageBox", "ShowMessage" or "Error" (as recorded by the seam).
// flags: icon and buttons as for TApplication::MessageBox.
int Ask(const char* kind, const std::string& text, const std::string& caption, unsigned flags);
// The same with a tick box labelled `checkText` under the text, unticked at
// first; `checked` tells how it was left.
int AskWithCheck(const char* kind, const std::string& text, const std::string& caption, unsigned flags,
                 const std::string& checkText, bool& checked);

// The information message: no icon, one OK that answers Enter and Escape.
void Inform(const std::string& text, const std::string& caption);

}  // namespace ModalBox

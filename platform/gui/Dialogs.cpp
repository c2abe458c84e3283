/*
 * Shows the information message through ModalBox, captioned with the application's title.
 */
#include "platform/gui/Dialogs.h"

#include "platform/gui/Application.h"
#include "platform/gui/ModalBox.h"

void ShowMessage(const std::string& text) {
    ModalBox::Inform(text, Application.Title);
}

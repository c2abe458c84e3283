/*
 * Shows the text in a modal information box titled with the application's title.
 */
#include "platform/Dialogs.h"

#include "platform/Application.h"
#include "platform/ModalBox.h"

void ShowMessage(const std::string& text) {
    ModalBox::Inform(text, Application.Title);
}

#pragma once

class QAbstractButton;
class QDialogButtonBox;

// Qt's standard buttons (OK, Cancel, Yes, No...) in the user's language from
// the program's catalogue. A button keeps Qt's own text when the catalogue
// has nothing else for it, so English buttons stay exactly as Qt makes them.
namespace ButtonTexts {

// `standardButton` is a QMessageBox::StandardButton or a
// QDialogButtonBox::StandardButton (they share their values).
void Translate(QAbstractButton& button, int standardButton);

// Every standard button of the box.
void TranslateAll(QDialogButtonBox& buttons);

}  // namespace ButtonTexts

#pragma once

#include <QDialog>

#include <string>

#include "settings/LoginMethod.h"

class QComboBox;
class QLineEdit;
class QDialogButtonBox;

// The "Authentication…" dialog of the main window's Mailbox menu: the login
// method (Automatic, or one the user insists on) and the command that prints
// an OAuth 2.0 access token. OK is taken only for a choice that can work: a
// token method needs a command, and a command goes with Automatic or a token
// method; otherwise a warning says why and the dialog stays.
class TAuthenticationDialog : public QDialog {
public:
    explicit TAuthenticationDialog(QWidget* parent = nullptr);

    void SetChoice(const TLoginMethod& choice);
    TLoginMethod Choice() const;

    // Why `choice` cannot work, as a sentence; empty when it can.
    static std::string ProblemWith(const TLoginMethod& choice);

    void accept() override;

    QComboBox* MethodBox = nullptr;
    QLineEdit* TokenCommandEdit = nullptr;
    QDialogButtonBox* Buttons = nullptr;
};

// Shows the dialog with the stored choice and stores the new one when it is
// confirmed. Raises ERegistryException when the choice cannot be read or
// stored.
void EditLoginMethod(QWidget* parent);

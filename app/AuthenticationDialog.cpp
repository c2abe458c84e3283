/*
 * Lets the user choose a login method and an optional token command. EditLoginMethod shows the
 * stored choice, runs the dialog and saves the choice on OK. The data of each list item is the
 * method's name, empty for Automatic, and Choice reads the choice back from that data. accept
 * keeps the dialog open while ProblemWith finds the method and the token command at odds.
 */
#include "app/AuthenticationDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "net/SaslLogin.h"
#include "platform/gui/Application.h"
#include "platform/gui/ButtonTexts.h"
#include "platform/gui/QtTranslation.h"

namespace {

// What the list shows for each method; Automatic first.
QString LabelOf(const std::string& method) {
    // The empty name stands for Automatic.
    if (method.empty()) {
        return QTr("Automatic (the strongest the server offers)");
    }
    if (method == "USER") {
        return QTr("USER/PASS (plain POP3)");
    }
    return QString::fromStdString(method);
}

}  // namespace

TAuthenticationDialog::TAuthenticationDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AuthenticationDialog"));
    setWindowTitle(QTr("Authentication"));
    MethodBox = new QComboBox(this);
    MethodBox->setObjectName(QStringLiteral("MethodBox"));
    // Automatic goes first, with empty data, so it is also what SetChoice falls back on.
    MethodBox->addItem(LabelOf(std::string()), QString());
    for (const std::string& method : TSaslLogin::Mechanisms()) {
        MethodBox->addItem(LabelOf(method), QString::fromStdString(method));
    }
    TokenCommandEdit = new QLineEdit(this);
    TokenCommandEdit->setObjectName(QStringLiteral("TokenCommandEdit"));
    TokenCommandEdit->setPlaceholderText(QTr("none: log in with the password"));
    auto* hint = new QLabel(QTr("The command prints an OAuth 2.0 access token on its first line; it runs "
                                "without a shell, for every session."),
                            this);
    hint->setWordWrap(true);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ButtonTexts::TranslateAll(*Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &TAuthenticationDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TAuthenticationDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QTr("&Login method:"), MethodBox);
    form->addRow(QTr("&Token command:"), TokenCommandEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(Buttons);
}

void TAuthenticationDialog::SetChoice(const TLoginMethod& choice) {
    // The stored method is put in its canonical form before the search; a method not in the list
    // shows Automatic.
    const int index = MethodBox->findData(QString::fromStdString(TSaslLogin::Canonical(choice.Method)));
    MethodBox->setCurrentIndex(index < 0 ? 0 : index);
    TokenCommandEdit->setText(QString::fromStdString(choice.TokenCommand));
}

TLoginMethod TAuthenticationDialog::Choice() const {
    return TLoginMethod{MethodBox->currentData().toString().toStdString(),
                        TokenCommandEdit->text().trimmed().toStdString()};
}

std::string TAuthenticationDialog::ProblemWith(const TLoginMethod& choice) {
    // A method that logs in with a token needs a command to get one.
    if (TSaslLogin::UsesToken(choice.Method) && choice.TokenCommand.empty()) {
        return TrFormat("{0} logs in with an access token: name the command that prints one.", choice.Method);
    }
    // A command with a method that uses the password is refused; with Automatic a command is
    // allowed.
    if (!choice.TokenCommand.empty() && !choice.Method.empty() && !TSaslLogin::UsesToken(choice.Method)) {
        return TrFormat(
            "{0} logs in with the password: choose Automatic, OAUTHBEARER or XOAUTH2 for a token, "
            "or leave the token command empty.",
            choice.Method);
    }
    // Empty means nothing is wrong.
    return std::string();
}

void TAuthenticationDialog::accept() {
    const std::string problem = ProblemWith(Choice());
    if (!problem.empty()) {
        // The dialog stays open with what was typed, so the user can correct it.
        Application.MessageBox(problem, windowTitle().toStdString(), MB_ICONWARNING | MB_OK);
        return;
    }
    QDialog::accept();
}

void EditLoginMethod(QWidget* parent) {
    TAuthenticationDialog dialog(parent);
    dialog.SetChoice(TLoginMethod::Load());
    if (dialog.exec() == QDialog::Accepted) {
        // Saved only on OK; Cancel leaves the stored choice as it was.
        dialog.Choice().Save();
    }
}

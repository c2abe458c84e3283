#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "accounts/Account.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

// The account editor of the Accounts window: name, server, user, password,
// login method, folder for copies, the rule (the list window's: older than,
// larger than, from, subject, keep the newest N; or every message) and the
// schedule (off, every N hours, daily at a time, at log-on).
//
// OK is taken only for an account that can be stored: a name the store
// takes and no other account has, a server in a form Purlox can use, rules
// that can be read. "Every message" is stored only after a question that
// says what it means, with No as the default answer; nothing else that an
// account holds and the editor does not show (a password command, a trusted
// fingerprint, the last run) is changed. The name of an account being edited
// stays as it is (it names the account's password and history).
class TAccountEditor : public QDialog {
    Q_OBJECT

public:
    // `account` nothing: a new account.
    explicit TAccountEditor(const std::optional<TAccount>& account, QWidget* parent = nullptr);

    // The account as edited, once accepted.
    const TAccount& Edited() const noexcept { return Result; }
    // The password typed; empty when none was (the stored one stays).
    std::string TypedPassword() const;

    void accept() override;

    QLineEdit* NameEdit = nullptr;
    QLineEdit* ServerEdit = nullptr;
    QLineEdit* UserEdit = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QComboBox* MethodBox = nullptr;
    QLineEdit* FolderEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QLineEdit* OlderThanEdit = nullptr;
    QLineEdit* LargerThanEdit = nullptr;
    QLineEdit* FromEdit = nullptr;
    QLineEdit* SubjectEdit = nullptr;
    QLineEdit* KeepNewestEdit = nullptr;
    QCheckBox* EveryMessageBox = nullptr;
    QComboBox* ScheduleBox = nullptr;
    QSpinBox* HoursBox = nullptr;
    QTimeEdit* TimeEdit = nullptr;
    QDialogButtonBox* Buttons = nullptr;

private:
    void CreateControls();
    void LayOut();
    void SetTabOrder();
    void Show(const TAccount& account);
    void ShowRuleState();
    void ShowScheduleState();
    void ChooseFolder();
    // The account from the fields; raises with the words of what is wrong.
    TAccount FromFields() const;
    TAccountRule RuleFromFields() const;
    TSchedule ScheduleFromFields() const;
    void CheckAccount(const TAccount& account) const;
    bool ConfirmEveryMessage(const TAccount& account) const;

    std::optional<TAccount> Original;
    TAccount Result;
};

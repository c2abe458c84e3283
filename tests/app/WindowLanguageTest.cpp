// The window in German and French, and exactly as written in English: the
// menus opened and the confirmation answered with real keys (XTEST, through
// xdotool) on a virtual display; every mnemonic unique within its menu or
// window; the main window's fixed layout with no text cut off, its screenshot
// kept in the build tree (run at 100 % and, as a second test, at 200 %).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/RunNotice.h"
#include "app/AccountEditor.h"
#include "app/AccountsWindow.h"
#include "app/AuthenticationDialog.h"
#include "app/CommandLine.h"
#include "app/EmptyMailbox.h"
#include "app/HistoryWindow.h"
#include "app/InfoUnit.h"
#include "app/MessageListWindow.h"
#include "app/SpaceView.h"
#include "app/Unit1.h"
#include "platform/core/Translation.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/OvalBtn.h"
#include "platform/gui/QtCatalogue.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fixtures/FakePop3Server.h"

// glibc's count of loaded catalogues: raised, it makes gettext look texts up
// anew after LANGUAGE has changed.
extern "C" int _nl_msg_cat_cntr;

namespace {

// The texts in `language` ("C": the English ones) while it lives. gettext
// honours LANGUAGE only under a locale other than C, hence C.UTF-8.
class TTextLanguage {
public:
    explicit TTextLanguage(const std::string& language) {
        static const bool started = [] {
            ::setenv("LC_ALL", "C.UTF-8", 1);
            Translation::Start();
            return true;
        }();
        (void)started;
        if (language == "C") {
            ::unsetenv("LANGUAGE");
        } else {
            ::setenv("LANGUAGE", language.c_str(), 1);
        }
        ++_nl_msg_cat_cntr;
    }
    ~TTextLanguage() {
        ::unsetenv("LANGUAGE");
        ++_nl_msg_cat_cntr;
    }
    TTextLanguage(const TTextLanguage&) = delete;
    TTextLanguage& operator=(const TTextLanguage&) = delete;
};

bool Xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Presses the keys as the keyboard does, wherever the focus is.
bool Press(const QStringList& keys) {
    return Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys);
}

// Gives the window the X focus, then presses the keys.
bool FocusAndPress(const QWidget& window, const QStringList& keys) {
    return Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.winId())}) &&
           Press(keys);
}

QString WithoutMnemonic(QString text) {
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// The key of "&File" is F: the letter after a single ampersand, if any.
std::optional<QChar> MnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&')) {
                return text[i + 1].toLower();
            }
            ++i;
        }
    }
    return std::nullopt;
}

// Texts that share a mnemonic, in one place (a menu, or a window with its menu bar).
class TMnemonics {
public:
    explicit TMnemonics(std::string place) : Place(std::move(place)) {}
    void Add(const QString& text) {
        if (const std::optional<QChar> key = MnemonicOf(text)) {
            Users[key->unicode()].push_back(text.toStdString());
        }
    }
    void ExpectUnique() const {
        for (const auto& [key, texts] : Users) {
            if (texts.size() > 1) {
                std::string list;
                for (const std::string& text : texts) {
                    list += " \"" + text + "\"";
                }
                ADD_FAILURE() << Place << ": Alt+" << QString(QChar(key)).toStdString() << " for" << list;
            }
        }
    }

private:
    std::string Place;
    std::map<char16_t, std::vector<std::string>> Users;
};

// A window's mnemonics (buttons, labels of a field, group boxes, the menu bar's
// titles) and each of its menus'.
void ExpectUniqueMnemonics(const QWidget& window, const std::string& name) {
    TMnemonics inWindow(name);
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        inWindow.Add(button->text());
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->buddy() != nullptr) {
            inWindow.Add(label->text());
        }
    }
    for (const QGroupBox* box : window.findChildren<QGroupBox*>()) {
        inWindow.Add(box->title());
    }
    for (const QMenuBar* bar : window.findChildren<QMenuBar*>()) {
        for (const QAction* action : bar->actions()) {
            inWindow.Add(action->text());
        }
    }
    inWindow.ExpectUnique();
    for (const QMenu* menu : window.findChildren<QMenu*>()) {
        TMnemonics inMenu(name + " > " + WithoutMnemonic(menu->title()).toStdString() + " (" +
                          menu->objectName().toStdString() + ")");
        for (const QAction* action : menu->actions()) {
            inMenu.Add(action->text());
        }
        inMenu.ExpectUnique();
    }
}

// What the main window says in one language.
struct TMainTexts {
    const char* Language;
    const char* File;
    const char* Mailbox;
    const char* Help;
    const char* Exit;
    const char* Accounts;
    const char* About;
    const char* EmptyMailbox;
    const char* Yes;
    const char* No;
    const char* FileKey;  // the menus' keys, as a person presses them
    const char* MailboxKey;
    const char* AccountsKey;
    const char* NoKey;
    const char* YesKey;
    const char* Confirmation;
    const char* RemovedOne;  // the closing box after one message, and after two
    const char* RemovedTwo;
};

const TMainTexts German{"de",
                        "&Datei",
                        "&Postfach",
                        "&Hilfe",
                        "Beenden",
                        "&Konten...",
                        "Über Purlox...",
                        "Postfach leeren!",
                        "&Ja",
                        "&Nein",
                        "alt+d",
                        "alt+p",
                        "k",
                        "alt+n",
                        "alt+j",
                        "Möchten Sie wirklich alle Nachrichten in Ihrem Posteingang löschen?",
                        "1 Nachricht wurde aus Ihrem Posteingang entfernt!",
                        "2 Nachrichten wurden aus Ihrem Posteingang entfernt!"};
const TMainTexts French{"fr",
                        "&Fichier",
                        "&Boîte aux lettres",
                        "&Aide",
                        "Quitter",
                        "&Comptes...",
                        "À propos...",
                        "Vider la boîte\u202F!",
                        "&Oui",
                        "&Non",
                        "alt+f",
                        "alt+b",
                        "c",
                        "alt+n",
                        "alt+o",
                        "Voulez-vous vraiment supprimer tous les messages de votre boîte de réception\u202F?",
                        "1 message a été supprimé de votre boîte de réception\u202F!",
                        "2 messages ont été supprimés de votre boîte de réception\u202F!"};

class WindowLanguageTest : public ::testing::TestWithParam<TMainTexts> {
protected:
    void SetUp() override {
        StartProgramTestApplication();
        TDialogSeam::Clear();
    }
};

// The menus carry the language's words and open with its keys; the
// confirmation asks in it and its own No key answers it: nothing is deleted.
TEST_P(WindowLanguageTest, MenusAndConfirmationSpeakTheLanguageAndAnswerItsKeys) {
    const TMainTexts& texts = GetParam();
    TTextLanguage language(texts.Language);
    TProgramWindows windows;
    TForm1& form = *windows.Form;
    EXPECT_EQ(form.File1->title(), QString::fromUtf8(texts.File));
    EXPECT_EQ(form.Mailbox1->title(), QString::fromUtf8(texts.Mailbox));
    EXPECT_EQ(form.Help1->title(), QString::fromUtf8(texts.Help));
    EXPECT_EQ(form.ZXit1->text(), QString::fromUtf8(texts.Exit));
    EXPECT_EQ(form.Accounts1->text(), QString::fromUtf8(texts.Accounts));
    EXPECT_EQ(form.About1->text(), QString::fromUtf8(texts.About));
    EXPECT_EQ(form.BitBtn1->text(), QString::fromUtf8(texts.EmptyMailbox));

    ASSERT_TRUE(FocusAndPress(form, {QString::fromLatin1(texts.FileKey)}));
    EXPECT_TRUE(WaitFor([&] { return form.File1->isVisible(); })) << texts.FileKey << " did not open the file menu";
    ASSERT_TRUE(Press({QStringLiteral("Escape"), QStringLiteral("Escape")}));
    ASSERT_TRUE(WaitFor([&] { return !form.File1->isVisible(); }));
    ASSERT_TRUE(FocusAndPress(form, {QString::fromLatin1(texts.MailboxKey)}));
    ASSERT_TRUE(WaitFor([&] { return form.Mailbox1->isVisible(); })) << texts.MailboxKey << " did not open the menu";
    // The open menu has the keyboard: the next key goes to it.
    ASSERT_TRUE(Press({QString::fromLatin1(texts.AccountsKey)}));
    ASSERT_TRUE(WaitFor([&] { return form.AccountsWindow != nullptr && form.AccountsWindow->isVisible(); }))
        << texts.MailboxKey << " " << texts.AccountsKey << " did not open the Accounts window";
    form.AccountsWindow->close();

    // Should the answer go wrong, the run meets a server on loopback that only counts.
    TFakePop3Server server;
    form.SetServerText("127.0.0.1:" + std::to_string(server.Port()));
    QString asked;
    QStringList buttons;
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (answered || box == nullptr || !box->isVisible()) {
            return;
        }
        answered = true;
        asked = box->text();
        for (const QAbstractButton* button : box->buttons()) {
            buttons << button->text();
        }
        EXPECT_TRUE(FocusAndPress(*box, {QString::fromLatin1(texts.NoKey)}));
    });
    poll.start(50);
    // The person goes back to the button and presses it.
    form.BitBtn1->setFocus();
    ASSERT_TRUE(FocusAndPress(form, {QStringLiteral("space")}));
    ASSERT_TRUE(
        WaitFor([&] { return answered && QApplication::activeModalWidget() == nullptr; }, std::chrono::seconds(30)))
        << "no confirmation came, or " << texts.NoKey << " did not answer it; asked: " << asked.toStdString();
    EXPECT_EQ(asked.toStdString(), texts.Confirmation);
    EXPECT_TRUE(buttons.contains(QString::fromUtf8(texts.Yes))) << buttons.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(buttons.contains(QString::fromUtf8(texts.No))) << buttons.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(EmptyMailboxRunning());
    EXPECT_EQ(server.Connections(), 0u);
}

// Confirmed with the language's Yes key, a run against a loopback server
// ends in the box that counts in the language's plural forms.
TEST_P(WindowLanguageTest, TheClosingBoxCountsInTheLanguage) {
    const TMainTexts& texts = GetParam();
    TTextLanguage language(texts.Language);
    TProgramWindows windows;
    TForm1& form = *windows.Form;
    form.LabeledEdit2->setText(QStringLiteral("you"));
    form.LabeledEdit3->setText(QStringLiteral("secret"));
    for (const int messages : {1, 2}) {
        SCOPED_TRACE(messages);
        TFakePop3Server server;
        std::vector<TFakeStep> rest{TFakeStep::Reply("-ERR no CAPA")};
        rest.insert(rest.end(), static_cast<size_t>(messages), TFakeStep::Reply("+OK marked"));
        rest.push_back(TFakeStep::Reply("+OK bye"));
        server.Script(LoggedInSteps("+OK " + std::to_string(messages) + " 400", rest));
        form.SetServerText("pop3://127.0.0.1:" + std::to_string(server.Port()));
        QStringList seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || (!seen.empty() && seen.back() == box->text())) {
                return;
            }
            seen << box->text();
            // The first box asks; the second tells, and Return closes it.
            EXPECT_TRUE(
                FocusAndPress(*box, {seen.size() == 1 ? QString::fromLatin1(texts.YesKey) : QStringLiteral("Return")}));
        });
        poll.start(50);
        form.BitBtn1->setFocus();
        ASSERT_TRUE(FocusAndPress(form, {QStringLiteral("space")}));
        ASSERT_TRUE(WaitFor([&] { return seen.size() == 2 && QApplication::activeModalWidget() == nullptr; },
                            std::chrono::seconds(60)))
            << seen.join(QLatin1Char('|')).toStdString();
        poll.stop();
        EXPECT_EQ(seen[0].toStdString(), texts.Confirmation);
        EXPECT_EQ(seen[1].toStdString(), messages == 1 ? texts.RemovedOne : texts.RemovedTwo);
        EXPECT_TRUE(server.WaitUntilClientClosed());
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLanguageTest, ::testing::Values(German, French),
                         [](const auto& info) { return std::string(info.param.Language); });

class WindowMnemonicsTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { StartProgramTestApplication(); }
};

// Alt+letter reaches one thing only, in every menu and window of the program.
TEST_P(WindowMnemonicsTest, EveryMenuAndWindowHasEachMnemonicOnce) {
    TTextLanguage language(GetParam());
    TProgramWindows windows;
    TForm1& form = *windows.Form;
    ExpectUniqueMnemonics(form, "main window");
    TMnemonics tray("notification area menu");
    for (const QAction* action : form.TrayMenu->actions()) {
        tray.Add(action->text());
    }
    tray.ExpectUnique();
    ExpectUniqueMnemonics(*windows.About, "About");
    TAuthenticationDialog authentication(&form);
    ExpectUniqueMnemonics(authentication, "Authentication");
    TAccountsWindow accounts(*form.Scheduler, &form);
    ExpectUniqueMnemonics(accounts, "Accounts");
    TAccountEditor editor(std::nullopt, &form);
    ExpectUniqueMnemonics(editor, "Account editor");
    THistoryWindow history(&form);
    ExpectUniqueMnemonics(history, "History");
    // The list window: its rule fields and buttons beside "Where the space goes" and its charts.
    TMessageListWindow list(&form);
    ExpectUniqueMnemonics(list, "list window");

    // A real question box, with the program's Yes, No and Cancel.
    TDialogSeam::Clear();
    TModalDriver driver([&](QWidget* modal) {
        ExpectUniqueMnemonics(*modal, "question box");
        modal->close();
    });
    Application.MessageBox("?", "?", MB_YESNOCANCEL);
    EXPECT_TRUE(driver.Acted());
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowMnemonicsTest, ::testing::Values("C", "de", "fr"),
                         [](const auto& info) { return std::string(info.param); });

struct TBarNameCase {
    const char* Language;
    int64_t Messages;
    const char* Name;
};

class SpaceBarNameTest : public ::testing::TestWithParam<TBarNameCase> {};

// A bar's name counts in the language's plural forms (French counts 0 as one,
// German as many); the numbers are written as the locale writes them (here C),
// the units in the language ("Mo" in French).
TEST_P(SpaceBarNameTest, CountsInTheLanguagesPluralForms) {
    const TBarNameCase& c = GetParam();
    TTextLanguage language(c.Language);
    constexpr int64_t Megabyte = 1024 * 1024;
    EXPECT_EQ(TSpaceView::BarName(QStringLiteral("x"), c.Messages, Megabyte, 4 * Megabyte).toStdString(), c.Name);
}

INSTANTIATE_TEST_SUITE_P(Languages, SpaceBarNameTest,
                         ::testing::Values(TBarNameCase{"C", 0, "x: 0 messages, 1.0 MB, 25 %"},
                                           TBarNameCase{"C", 1, "x: 1 message, 1.0 MB, 25 %"},
                                           TBarNameCase{"C", 1234, "x: 1,234 messages, 1.0 MB, 25 %"},
                                           TBarNameCase{"de", 0, "x: 0 Nachrichten, 1.0 MB, 25 %"},
                                           TBarNameCase{"de", 1, "x: 1 Nachricht, 1.0 MB, 25 %"},
                                           TBarNameCase{"de", 2, "x: 2 Nachrichten, 1.0 MB, 25 %"},
                                           TBarNameCase{"de", 1234, "x: 1,234 Nachrichten, 1.0 MB, 25 %"},
                                           TBarNameCase{"fr", 0, "x\u00A0: 0 message, 1.0 Mo, 25\u00A0%"},
                                           TBarNameCase{"fr", 1, "x\u00A0: 1 message, 1.0 Mo, 25\u00A0%"},
                                           TBarNameCase{"fr", 2, "x\u00A0: 2 messages, 1.0 Mo, 25\u00A0%"},
                                           TBarNameCase{"fr", 1234, "x\u00A0: 1,234 messages, 1.0 Mo, 25\u00A0%"}),
                         [](const auto& info) {
                             return std::string(info.param.Language) + "_" + std::to_string(info.param.Messages);
                         });

struct TNoticeCase {
    const char* Language;
    int64_t Removed;
    int64_t Kept;
    const char* Text;
};

class RunNoticeLanguageTest : public ::testing::TestWithParam<TNoticeCase> {};

// A scheduled run's notice, shown by the window's notification-area icon,
// counts what it removed in the language's plural forms.
TEST_P(RunNoticeLanguageTest, CountsInTheLanguagesPluralForms) {
    const TNoticeCase& c = GetParam();
    TTextLanguage language(c.Language);
    TRunRecord run;
    run.User = "you@example.com";
    run.Rule = "every message";
    run.Removed = c.Removed;
    run.Bytes = 3 * 1024 + 512;
    run.Kept = c.Kept;
    EXPECT_EQ(TRunNotice::SuccessText(run), c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, RunNoticeLanguageTest,
    ::testing::Values(TNoticeCase{"C", 1, 0, "Removed 1 message (3.5 KB) from you@example.com; 0 kept"},
                      TNoticeCase{"de", 1, 0, "1 Nachricht (3.5 KB) bei you@example.com entfernt; 0 behalten"},
                      TNoticeCase{"de", 2, 1, "2 Nachrichten (3.5 KB) bei you@example.com entfernt; 1 behalten"},
                      TNoticeCase{"fr", 1, 0, "1 message supprimé (3.5 Ko) pour you@example.com\u202F; 0 conservé(s)"},
                      TNoticeCase{"fr", 2, 1234,
                                  "2 messages supprimés (3.5 Ko) pour you@example.com\u202F; 1,234 conservé(s)"}),
    [](const auto& info) {
        return std::string(info.param.Language) + "_" + std::to_string(info.param.Removed) + "_" +
               std::to_string(info.param.Kept);
    });

struct THelpCase {
    const char* Language;
    const char* FirstLine;
    const char* SettingsLine;
};

class WindowHelpTest : public ::testing::TestWithParam<THelpCase> {};

// purlox --help in the language, with the real folders in their places.
TEST_P(WindowHelpTest, HelpSpeaksTheLanguage) {
    const THelpCase& c = GetParam();
    TTextLanguage language(c.Language);
    std::ostringstream out;
    std::ostringstream err;
    char program[] = "purlox";
    char option[] = "--help";
    char* argv[] = {program, option};
    ASSERT_EQ(TCommandLine::Handle(2, argv, out, err), 0);
    const std::string help = out.str();
    EXPECT_EQ(help.substr(0, help.find('\n')), c.FirstLine);
    EXPECT_NE(help.find(std::string(c.SettingsLine) + qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() +
                        "/purlox/HKEY_CURRENT_USER.reg\n"),
              std::string::npos)
        << help;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WindowHelpTest,
    ::testing::Values(THelpCase{"C", "Usage: purlox [--help | --version]", "  settings         "},
                      THelpCase{"de", "Aufruf: purlox [--help | --version]", "  Einstellungen       "},
                      THelpCase{"fr", "Utilisation\u00A0: purlox [--help | --version]", "  réglages                 "}),
    [](const auto& info) { return std::string(info.param.Language); });

struct TQtTextCase {
    const char* Language;
    const char* Copy;  // the edit menu's Copy
};

class QtCatalogueTest : public ::testing::TestWithParam<TQtTextCase> {
protected:
    void SetUp() override { StartProgramTestApplication(); }
};

// Qt's own menus speak the program's language, and stay Qt's English with it.
TEST_P(QtCatalogueTest, QtsOwnTextsFollowTheProgramsLanguage) {
    const TQtTextCase& c = GetParam();
    TTextLanguage language(c.Language);
    const TQtCatalogue qtTexts;
    // The words the edits' context menu asks Qt for.
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy").toStdString(), c.Copy);
}

INSTANTIATE_TEST_SUITE_P(Languages, QtCatalogueTest,
                         ::testing::Values(TQtTextCase{"C", "&Copy"}, TQtTextCase{"de", "&Kopieren"},
                                           TQtTextCase{"fr", "Cop&ier"}),
                         [](const auto& info) { return std::string(info.param.Language); });

// Where the main window's screenshots go, named after the language and the scale.
QString ScreenshotPath(const QWidget& window, const std::string& language) {
    const QString folder = qEnvironmentVariable("PURLOX_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(folder);
    return folder + QStringLiteral("/main-window-") + QString::fromStdString(language) + QLatin1Char('-') +
           QString::number(qRound(window.devicePixelRatioF() * 100)) + QStringLiteral(".png");
}

int TextWidth(const QWidget& widget, const QString& text) {
    return widget.fontMetrics().horizontalAdvance(WithoutMnemonic(text));
}

// Every text of the fixed layout fits the room its control's style gives it.
void ExpectEveryTextWhole(const TForm1& form) {
    for (const QPushButton* button : form.centralWidget()->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_LE(TextWidth(*button, button->text()), room.width());
    }
    for (const QCheckBox* check : form.centralWidget()->findChildren<QCheckBox*>()) {
        SCOPED_TRACE(check->text().toStdString());
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        const QRect room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        EXPECT_LE(TextWidth(*check, check->text()), room.width());
    }
    for (const QLabel* label : form.centralWidget()->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(TextWidth(*label, label->text()), label->contentsRect().width());
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry())) << "the label leaves its box";
    }
    for (const QGroupBox* box : form.centralWidget()->findChildren<QGroupBox*>()) {
        SCOPED_TRACE(box->title().toStdString());
        EXPECT_LE(TextWidth(*box, box->title()), box->contentsRect().width());
    }
}

class MainWindowLayoutTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { StartProgramTestApplication(); }
};

// The fixed layout keeps every text whole; the screenshot is kept for a person to look at.
TEST_P(MainWindowLayoutTest, EveryTextIsWholeAndTheScreenshotIsKept) {
    TTextLanguage language(GetParam());
    TProgramWindows windows;
    TForm1& form = *windows.Form;
    EXPECT_EQ(form.centralWidget()->size(), QSize(266, 251));
    ExpectEveryTextWhole(form);
    const QString path = ScreenshotPath(form, GetParam());
    ASSERT_TRUE(WaitFor([&] { return form.isVisible() && form.windowHandle()->isExposed(); }));
    QApplication::processEvents();
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(form.winId()), path}),
        0);
    EXPECT_TRUE(QFileInfo(path).size() > 0);
    std::cout << "screenshot: " << path.toStdString() << "\n";

    // The About box's oval buttons: a caption stays inside the oval, whose
    // sides curve in a few pixels at the height of a line of text.
    constexpr int OvalSides = 8;
    for (const TOvalButton* button : windows.About->findChildren<TOvalButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_LE(TextWidth(*button, button->text()) + OvalSides, button->width());
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowLayoutTest, ::testing::Values("C", "de", "fr"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

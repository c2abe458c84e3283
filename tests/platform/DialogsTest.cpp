// The program's modal boxes: the message box's flags against the real Qt box,
// the information message, the default error display with its full-stop rule,
// and the dialog seam tests of the windows rely on.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <stdexcept>

#include "platform/core/Exception.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/Dialogs.h"
#include "tests/fixtures/ModalDriver.h"
#include "tests/fixtures/QtTestApp.h"

namespace {

// SetUp and TearDown empty the seam's queued answers and records and clear the terminated state,
// so no test inherits another's. Title "Purlox" is the caption the tests below expect from
// ShowMessage and the error display.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TDialogSeam::Clear();
        Application.ClearTerminated();
        Application.Title = "Purlox";
    }
    void TearDown() override {
        TDialogSeam::Clear();
        Application.ClearTerminated();
    }
};

// Drops '&', which Qt button texts use to mark a keyboard shortcut, so "&Yes" compares equal to
// "Yes".
QString Plain(QString text) {
    return text.remove('&');
}

// The texts come in the box's own layout order, which can differ from the program's. The checks
// therefore compare by count and membership.
QStringList ButtonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons()) {
        texts << Plain(button->text());
    }
    return texts;
}

// Records a failure and returns null when the modal window is not a QMessageBox, and callers then
// return early.
QMessageBox* AsBox(QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    EXPECT_NE(box, nullptr) << "the modal window is no message box";
    return box;
}

// --- ErrorDisplayText ---------------------------------------------------------

struct TFullStopCase {
    const char* Message;
    const char* Shown;
};

class FullStopTest : public ::testing::TestWithParam<TFullStopCase> {};

// The full stop is added only when the last byte, taken as unsigned, is above '.' (0x2E).
TEST_P(FullStopTest, AppendsAFullStopOnlyAfterBytesAboveTheFullStop) {
    EXPECT_EQ(ErrorDisplayText(GetParam().Message), GetParam().Shown);
}

// Worked cases: "slash/" (0x2F), "x" and a final 0xA9 each gain a full stop. "dash-" (0x2D),
// "comma,", "Gone!", ")", a blank, a line end and "." itself do not. The empty message stays
// empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, FullStopTest,
    ::testing::Values(TFullStopCase{"", ""}, TFullStopCase{"-ERR Authentication failed", "-ERR Authentication failed."},
                      TFullStopCase{"Socket Error # 10061", "Socket Error # 10061."},
                      TFullStopCase{"Already ended.", "Already ended."}, TFullStopCase{"Gone!", "Gone!"},
                      TFullStopCase{"Refused (by server)", "Refused (by server)"},
                      TFullStopCase{"trailing blank ", "trailing blank "}, TFullStopCase{"line\n", "line\n"},
                      TFullStopCase{"line\r\n", "line\r\n"}, TFullStopCase{"comma,", "comma,"},  // 0x2C
                      TFullStopCase{"dash-", "dash-"},                                           // 0x2D
                      TFullStopCase{"slash/", "slash/."},  // 0x2F, the first byte above '.'
                      TFullStopCase{"colon:", "colon:."}, TFullStopCase{"x", "x."},
                      TFullStopCase{"caf\xC3\xA9", "caf\xC3\xA9."},  // a byte above 0x7F is above '.' too
                      TFullStopCase{".", "."}));

// --- MessageBox against the real box ------------------------------------------

enum class TPress { Return, Escape, Click, EscapeThenClick };

// One message-box case: the flags passed, the icon and buttons expected, the key or click used,
// and the ID code expected back.
struct TBoxCase {
    const char* Name;
    unsigned Flags;
    QMessageBox::Icon Icon;
    QStringList Buttons;  // in the program's order
    // Plain text of the button expected to be the box's default.
    QString DefaultButton;
    TPress Action;
    QString ClickOn;  // for Click and EscapeThenClick
    int Answer;
};

class MessageBoxFlagsTest : public DialogsTest, public ::testing::WithParamInterface<TBoxCase> {};

// Performs the case's action on the shown box. The click actions find the button by its plain text
// and fail the test when none matches.
void PressOn(QMessageBox* box, const TBoxCase& c) {
    auto clickOn = [box](const QString& text) {
        for (QAbstractButton* button : box->buttons()) {
            if (Plain(button->text()) == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    };
    switch (c.Action) {
        case TPress::Return:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case TPress::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case TPress::Click:
            clickOn(c.ClickOn);
            break;
        case TPress::EscapeThenClick:
            QTest::keyClick(box, Qt::Key_Escape);
            // Lets the Escape key be handled before checking that the box is still up.
            // Abort/Retry/Ignore has no answer that Escape maps to.
            QCoreApplication::processEvents();
            EXPECT_TRUE(box->isVisible()) << "Escape closed a box that has no cancel-type answer";
            clickOn(c.ClickOn);
            break;
    }
}

// The driver's callback inspects the real box while MessageBox waits, then answers it. The return
// code and the seam's record are checked after the box has closed.
TEST_P(MessageBoxFlagsTest, ShowsTheIconAndButtonsAndReturnsTheButtonCode) {
    const TBoxCase& c = GetParam();
    TModalDriver driver([&](QWidget* modal) {
        QMessageBox* box = AsBox(modal);
        if (box == nullptr) {
            return;
        }
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->windowTitle(), "Question caption");
        EXPECT_EQ(box->text(), "Some <b>question</b>?");
        // The "<b>" in the text must stay literal, because the box uses plain text rather than
        // rich text.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), c.Icon);
        const QStringList shown = ButtonTexts(box);
        EXPECT_EQ(shown.size(), c.Buttons.size()) << shown.join(",").toStdString();
        for (const QString& expected : c.Buttons) {
            EXPECT_TRUE(shown.contains(expected)) << "missing " << expected.toStdString();
        }
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(Plain(box->defaultButton()->text()), c.DefaultButton);
        PressOn(box, c);
    });
    EXPECT_EQ(Application.MessageBox("Some <b>question</b>?", "Question caption", c.Flags), c.Answer);
    EXPECT_TRUE(driver.Acted());
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, "MessageBox");
    EXPECT_EQ(shown[0].Caption, "Question caption");
    EXPECT_EQ(shown[0].Flags, c.Flags);
}

// Escape depends on the buttons: with only OK it gives IDOK, with a Cancel it gives IDCANCEL, and
// with Yes/No and no Cancel it gives IDNO. With Abort/Retry/Ignore it does nothing. MB_DEFBUTTON2
// moves the default to the second button, so Return answers IDNO.
INSTANTIATE_TEST_SUITE_P(
    Flags, MessageBoxFlagsTest,
    ::testing::Values(
        TBoxCase{
            "OkReturn", MB_OK | MB_ICONINFORMATION, QMessageBox::Information, {"OK"}, "OK", TPress::Return, "", IDOK},
        TBoxCase{"OkEscape", MB_OK, QMessageBox::NoIcon, {"OK"}, "OK", TPress::Escape, "", IDOK},
        TBoxCase{"OkCancelReturn",
                 MB_OKCANCEL | MB_ICONWARNING,
                 QMessageBox::Warning,
                 {"OK", "Cancel"},
                 "OK",
                 TPress::Return,
                 "",
                 IDOK},
        TBoxCase{"OkCancelEscape",
                 MB_OKCANCEL | MB_ICONWARNING,
                 QMessageBox::Warning,
                 {"OK", "Cancel"},
                 "OK",
                 TPress::Escape,
                 "",
                 IDCANCEL},
        TBoxCase{"YesNoReturn",
                 MB_YESNO | MB_ICONQUESTION,
                 QMessageBox::Question,
                 {"Yes", "No"},
                 "Yes",
                 TPress::Return,
                 "",
                 IDYES},
        TBoxCase{"YesNoEscape",
                 MB_YESNO | MB_ICONQUESTION,
                 QMessageBox::Question,
                 {"Yes", "No"},
                 "Yes",
                 TPress::Escape,
                 "",
                 IDNO},
        TBoxCase{"YesNoClickNo",
                 MB_YESNO | MB_ICONQUESTION,
                 QMessageBox::Question,
                 {"Yes", "No"},
                 "Yes",
                 TPress::Click,
                 "No",
                 IDNO},
        TBoxCase{"YesNoSecondDefault",
                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                 QMessageBox::Question,
                 {"Yes", "No"},
                 "No",
                 TPress::Return,
                 "",
                 IDNO},
        TBoxCase{"YesNoCancelEscape",
                 MB_YESNOCANCEL | MB_ICONERROR,
                 QMessageBox::Critical,
                 {"Yes", "No", "Cancel"},
                 "Yes",
                 TPress::Escape,
                 "",
                 IDCANCEL},
        TBoxCase{"YesNoCancelClickNo",
                 MB_YESNOCANCEL | MB_ICONERROR,
                 QMessageBox::Critical,
                 {"Yes", "No", "Cancel"},
                 "Yes",
                 TPress::Click,
                 "No",
                 IDNO},
        TBoxCase{"RetryCancelReturn",
                 MB_RETRYCANCEL,
                 QMessageBox::NoIcon,
                 {"Retry", "Cancel"},
                 "Retry",
                 TPress::Return,
                 "",
                 IDRETRY},
        TBoxCase{"AbortRetryIgnoreEscapeDoesNothing",
                 MB_ABORTRETRYIGNORE | MB_ICONWARNING,
                 QMessageBox::Warning,
                 {"Abort", "Retry", "Ignore"},
                 "Abort",
                 TPress::EscapeThenClick,
                 "Ignore",
                 IDIGNORE}),
    [](const ::testing::TestParamInfo<TBoxCase>& info) { return std::string(info.param.Name); });

// The box's window must be transient for the window that was active when it opened, so it is kept
// above that window.
TEST_F(DialogsTest, TheBoxStaysAboveTheWindowTheUserWasWorkingIn) {
    QWidget mainWindow;
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    mainWindow.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &mainWindow; }));
    TModalDriver driver([&](QWidget* modal) {
        ASSERT_NE(modal->windowHandle(), nullptr);
        EXPECT_EQ(modal->windowHandle()->transientParent(), mainWindow.windowHandle());
        QTest::keyClick(modal, Qt::Key_Return);
    });
    EXPECT_EQ(Application.MessageBox("Text", "Caption", MB_OK), IDOK);
    EXPECT_TRUE(driver.Acted());
}

// --- the seam -------------------------------------------------------------------

// A queued answer must be returned without any box appearing; should one
// appear anyway, the guard closes it so that the test fails instead of hanging.
class TNoBoxGuard {
public:
    // Any box that opens is failed and closed at once, so MessageBox returns instead of waiting
    // for input that never comes.
    TNoBoxGuard()
        : Driver([](QWidget* modal) {
              ADD_FAILURE() << "a box was shown although an answer was queued";
              modal->close();
          }) {}

private:
    TModalDriver Driver;
};

// The three queued answers are used one per call, in the order queued. The seam still records each
// box with its kind, text, caption and flags.
TEST_F(DialogsTest, QueuedAnswersAreTakenInOrderAndEveryBoxIsRecorded) {
    TNoBoxGuard guard;
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::SetNextAnswer(IDOK);
    TDialogSeam::SetNextAnswer(IDOK);

    EXPECT_EQ(Application.MessageBox("Delete?", "Delete all emails?", MB_ICONQUESTION | MB_YESNO), IDYES);
    ShowMessage("3 messages have been removed from your inbox!");
    // The handler's error reaches the seam with a full stop added, because 'd' is above '.'.
    Application.RunHandler([] { throw std::runtime_error("-ERR Mailbox locked"); });

    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].Kind, "MessageBox");
    EXPECT_EQ(shown[0].Text, "Delete?");
    EXPECT_EQ(shown[0].Caption, "Delete all emails?");
    EXPECT_EQ(shown[0].Flags, MB_ICONQUESTION | MB_YESNO);
    EXPECT_EQ(shown[1].Kind, "ShowMessage");
    EXPECT_EQ(shown[1].Text, "3 messages have been removed from your inbox!");
    // The caption comes from Application.Title, set in SetUp.
    EXPECT_EQ(shown[1].Caption, "Purlox");
    EXPECT_EQ(shown[2].Kind, "Error");
    EXPECT_EQ(shown[2].Text, "-ERR Mailbox locked.");
    EXPECT_EQ(shown[2].Caption, "Purlox");
    EXPECT_EQ(shown[2].Flags, MB_ICONERROR | MB_OK);
}

// After Clear the queued IDYES is gone, so a real box appears, and Escape on Yes/No answers IDNO.
TEST_F(DialogsTest, ClearDropsQueuedAnswers) {
    TDialogSeam::SetNextAnswer(IDYES);
    TDialogSeam::Clear();
    TModalDriver driver([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(Application.MessageBox("Delete?", "Delete all emails?", MB_ICONQUESTION | MB_YESNO), IDNO);
    EXPECT_TRUE(driver.Acted());
}

// Once the application is terminated, MessageBox returns IDCANCEL without a box and without taking
// the queued IDYES. ShowMessage also returns at once, yet both calls are recorded. After
// ClearTerminated the kept IDYES answers the next box.
TEST_F(DialogsTest, AfterTerminateBoxesReturnAtOnceWithoutUsingQueuedAnswers) {
    TNoBoxGuard guard;
    TDialogSeam::SetNextAnswer(IDYES);
    Application.Terminate();
    EXPECT_TRUE(Application.Terminated());
    EXPECT_EQ(Application.MessageBox("Delete?", "Delete all emails?", MB_ICONQUESTION | MB_YESNO), IDCANCEL);
    ShowMessage("0 messages have been removed from your inbox!");
    EXPECT_EQ(TDialogSeam::Shown().size(), 2u);
    Application.ClearTerminated();
    EXPECT_EQ(Application.MessageBox("Delete?", "Delete all emails?", MB_ICONQUESTION | MB_YESNO), IDYES);
}

// --- the information message -------------------------------------------------------

class ShowMessageTest : public DialogsTest, public ::testing::WithParamInterface<Qt::Key> {};

// Each parameter key is pressed on the box. The driver reports acting and ShowMessage returns, so
// Return, Enter and Escape each close the single OK box.
TEST_P(ShowMessageTest, HasTheTitleNoIconAndOneOkThatTheKeyAnswers) {
    TModalDriver driver([](QWidget* modal) {
        QMessageBox* box = AsBox(modal);
        if (box == nullptr) {
            return;
        }
        EXPECT_EQ(box->windowTitle(), "Purlox");
        EXPECT_EQ(box->text(), "12 messages have been removed from your inbox!");
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(ButtonTexts(box), QStringList{"OK"});
        QTest::keyClick(box, GetParam());
    });
    ShowMessage("12 messages have been removed from your inbox!");
    EXPECT_TRUE(driver.Acted());
}

INSTANTIATE_TEST_SUITE_P(Keys, ShowMessageTest, ::testing::Values(Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape));

// --- the default error display ---------------------------------------------------

TEST_F(DialogsTest, AnExceptionLeavingAHandlerIsShownWithTheStopIconAndOneOk) {
    // The message already holds a line break. The full stop goes only at the very end, after
    // "refused", since 'd' is above '.'.
    TModalDriver driver([](QWidget* modal) {
        QMessageBox* box = AsBox(modal);
        if (box == nullptr) {
            return;
        }
        EXPECT_EQ(box->windowTitle(), "Purlox");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->text(), "Socket Error # 10061\nConnection refused.");
        EXPECT_EQ(ButtonTexts(box), QStringList{"OK"});
        QTest::keyClick(box, Qt::Key_Return);
    });
    Application.RunHandler([] { throw std::runtime_error("Socket Error # 10061\nConnection refused"); });
    EXPECT_TRUE(driver.Acted());
}

// The int thrown is not a std::exception, so there is no what() text; the shown text only has to
// be non-empty.
TEST_F(DialogsTest, AnExceptionOfNoStandardTypeIsShownWithAGenericText) {
    TDialogSeam::SetNextAnswer(IDOK);
    Application.RunHandler([] { throw 42; });
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, "Error");
    EXPECT_FALSE(shown[0].Text.empty());
}

// A handler that returns normally shows nothing, and the seam's record stays empty.
TEST_F(DialogsTest, AHandlerThatReturnsNormallyShowsNothing) {
    bool ran = false;
    Application.RunHandler([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(TDialogSeam::Shown().empty());
}

}  // namespace

namespace {

// A server's reply with a zero byte and an escape sequence in it, as the
// program's own exception carries it: the error display shows all of it.
TEST_F(DialogsTest, TheErrorDisplayShowsEveryByteOfTheMessage) {
    // The length 21 keeps the zero byte and everything after it: 7 + 1 + 5 + 1 + 3 + 4. The
    // display writes the zero as \0 and byte 0x1B as \x1B, then adds a full stop after the final
    // 'r'.
    TDialogSeam::SetNextAnswer(IDOK);
    Application.ShowException(Exception(std::string("-ERR no\0such \x1B[2Juser", 21)));
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "-ERR no\\0such \\x1B[2Juser.");
}

TEST_F(DialogsTest, AMessageBoxShowsControlCharactersVisibly) {
    TDialogSeam::SetNextAnswer(IDOK);
    // Four bytes holding a zero and 0x01. MessageBox shows them as \0 and \x01 and, unlike the
    // error display, adds no full stop.
    Application.MessageBox(std::string("a\0b\x01", 4), "Purlox", MB_OK);
    const auto shown = TDialogSeam::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "a\\0b\\x01");
}

}  // namespace

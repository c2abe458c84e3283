// The main window as the user meets it: layout, menu, keyboard and closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cstdlib>

#include "app/EmptyMailbox.h"
#include "app/InfoUnit.h"
#include "app/Unit1.h"
#include "platform/gui/Application.h"
#include "platform/gui/DialogSeam.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/OvalBtn.h"
#include "platform/registry/Registry.h"
#include "settings/StoredSettings.h"
#include "tests/app/AppTestSupport.h"

namespace {

// Each test gets its own freshly built TProgramWindows; `form` borrows that object's main window,
// so any test that rebuilds `Windows` must take `form` again, as the close-box round below does.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seam's record is emptied before the windows are built, so every box counted later
        // was shown by this test's windows or actions.
        TDialogSeam::Clear();
        Windows = std::make_unique<TProgramWindows>();
        form = Windows->Form.get();
    }
    void TearDown() override {
        // The windows go first and the seam is cleared after them, so nothing shown while they are
        // destroyed reaches the next test.
        Windows.reset();
        TDialogSeam::Clear();
    }

    // Returns the recorded boxes of one kind in the order they were shown; an empty vector when
    // none of that kind appeared.
    std::vector<TShownDialog> BoxesOfKind(const std::string& kind) const {
        std::vector<TShownDialog> found;
        for (const auto& box : TDialogSeam::Shown()) {
            if (box.Kind == kind) {
                found.push_back(box);
            }
        }
        return found;
    }

    // Owns the program's windows; `form` below does not own anything and dangles once this is
    // reset or replaced.
    std::unique_ptr<TProgramWindows> Windows;
    TForm1* form = nullptr;
};

struct TControlFacts {
    const char* Name;
    QRect Geometry;
    const char* Text;
};

TEST_F(MainWindowTest, ControlsHaveTheirNamesPlacesAndTexts) {
    const TControlFacts controls[] = {
        {"BitBtn1", {125, 214, 132, 30}, "Empty Mailbox !"},
        {"BitBtn2", {12, 215, 64, 30}, "Cancel"},
        {"GroupBox1", {11, 30, 245, 171}, "Your email POP3 mail server info:"},
        {"LabeledEdit1", {89, 40, 140, 21}, "pop.example.com"},
        {"LabeledEdit2", {89, 70, 140, 21}, "you"},
        {"LabeledEdit3", {89, 100, 140, 21}, ""},
        {"CheckBox1", {89, 125, 146, 17}, "Remember the password"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.Name);
        // findChild searches recursively, so the edits and the check box are found although they
        // sit inside GroupBox1 rather than directly in the form.
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(c.Name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.Geometry);
        QString text;
        // QAbstractButton covers both the push buttons and the check box; a widget of any other
        // kind leaves `text` empty, which then has to equal the table's entry.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            text = box->title();
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            text = edit->text();
        }
        EXPECT_EQ(text.toStdString(), c.Text);
    }
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->LabeledEdit3->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->LabeledEdit1->parentWidget(), form->GroupBox1);
}

TEST_F(MainWindowTest, EditLabelsStandLeftOfTheirEdits) {
    const std::pair<QLineEdit*, const char*> edits[] = {
        {form->LabeledEdit1, "POP3 Server:"}, {form->LabeledEdit2, "Username ID:"}, {form->LabeledEdit3, "Password"}};
    for (const auto& [edit, text] : edits) {
        SCOPED_TRACE(text);
        // Each label is found by the convention that its object name is its edit's name followed
        // by "Label".
        auto* label = form->findChild<QLabel*>(edit->objectName() + "Label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), text);
        EXPECT_EQ(label->buddy(), edit);
        // QRect::right() is x + width - 1, so right() + 1 is the first column past the label, and
        // the edit must start 3 pixels after that. With the edits at x 89, every label's right()
        // must be 85.
        EXPECT_EQ(label->geometry().right() + 1 + 3, edit->x());
        EXPECT_EQ(label->height(), 13);
        // QRect::center() takes (top + bottom) / 2, so a 13-pixel label beside a 21-pixel edit
        // must start 4 pixels lower. For the edit at y 40 the centre is (40 + 60) / 2 = 50, and
        // the label must run from y 44 to 56.
        EXPECT_EQ(label->geometry().center().y(), edit->geometry().center().y());
    }
}

// With the fonts at hand (the window's own is rarely there), no caption may be
// cut off: every text fits inside its control and no label leaves the box.
TEST_F(MainWindowTest, EveryCaptionFitsInsideItsControl) {
    for (QPushButton* button : {form->BitBtn1, form->BitBtn2}) {
        SCOPED_TRACE(button->text().toStdString());
        // The text's advance plus 8 pixels has to fit within the button's width.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width());
    }
    const QStyle* style = form->CheckBox1->style();
    // For the check box, the style's indicator width and label spacing are added to the text's
    // advance, and the sum must fit within its 146-pixel width.
    EXPECT_LE(style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) +
                  form->CheckBox1->fontMetrics().horizontalAdvance(form->CheckBox1->text()),
              form->CheckBox1->width());
    EXPECT_LE(form->GroupBox1->fontMetrics().horizontalAdvance(form->GroupBox1->title()), form->GroupBox1->width());
    for (QLabel* label : form->GroupBox1->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        // A label with a negative x would stick out past the group box's left edge.
        EXPECT_GE(label->x(), 0);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    }
}

TEST_F(MainWindowTest, WindowIsAFixedSizePurloxWindowWithoutMaximiseBox) {
    EXPECT_EQ(form->windowTitle().toStdString(), "Purlox");
    // The central widget's size is checked rather than the window's, because the menu bar lies
    // outside it.
    EXPECT_EQ(form->centralWidget()->size(), QSize(266, 251));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form->windowIcon().isNull());
    // value(0) yields an empty QSize when the icon lists no sizes, so an icon without a 32x32
    // first size fails here.
    EXPECT_EQ(form->windowIcon().availableSizes().value(0), QSize(32, 32));
}

TEST_F(MainWindowTest, MenuHoldsItsItemsShortcutsAndCheckMark) {
    // The menus' titles with their mnemonics (Alt+F, Alt+H).
    EXPECT_EQ(form->File1->title().toStdString(), "&File");
    EXPECT_EQ(form->Help1->title().toStdString(), "&Help");
    const QList<QAction*> file = form->File1->actions();
    // The File menu holds exactly three entries: the start-up item, a separator and Exit.
    ASSERT_EQ(file.size(), 3);
    EXPECT_EQ(file[0], form->AutorunatWindowsstartup1);
    EXPECT_TRUE(file[1]->isSeparator());
    EXPECT_EQ(file[2], form->ZXit1);
    EXPECT_EQ(form->AutorunatWindowsstartup1->text().toStdString(), "Auto-run at startup");
    // Nothing stored yet: the start-up choice is on.
    EXPECT_TRUE(form->AutorunatWindowsstartup1->isChecked());
    EXPECT_TRUE(form->AutorunatWindowsstartup1->shortcut().isEmpty());
    EXPECT_EQ(form->ZXit1->text().toStdString(), "Exit");
    // shortcut() is the first entry of shortcuts(), which makes Ctrl+X the key the menu displays
    // and Ctrl+Q only an alternative.
    EXPECT_EQ(form->ZXit1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X)) << "the one shown";
    EXPECT_EQ(form->ZXit1->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q)}));
    EXPECT_EQ(form->About1->text().toStdString(), "About...");
    EXPECT_EQ(form->About1->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(MainWindowTest, ClickOnAutoRunItemTurnsItsCheckMarkOverOnce) {
    // trigger() flips a checkable action once per call: on to off here, then back to on.
    form->AutorunatWindowsstartup1->trigger();
    EXPECT_FALSE(form->AutorunatWindowsstartup1->isChecked());
    form->AutorunatWindowsstartup1->trigger();
    EXPECT_TRUE(form->AutorunatWindowsstartup1->isChecked());
}

TEST_F(MainWindowTest, TabWalksFromEmptyMailboxThroughTheFieldsAndBack) {
    const QWidget* expected[] = {form->BitBtn1,      form->BitBtn2,   form->LabeledEdit1, form->LabeledEdit2,
                                 form->LabeledEdit3, form->CheckBox1, form->BitBtn1};
    // Six Tab presses follow from the initial focus on BitBtn1, and the last one has to come back
    // round to BitBtn1.
    ASSERT_EQ(QApplication::focusWidget(), expected[0]);
    for (std::size_t i = 1; i < std::size(expected); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]) << "step " << i;
    }
}

TEST_F(MainWindowTest, EnterOnTheFirstFocusAsksTheConfirmation) {
    ASSERT_EQ(QApplication::focusWidget(), form->BitBtn1);
    // No is queued before the key is pressed, so the seam answers the confirmation the moment it
    // is asked.
    TDialogSeam::SetNextAnswer(IDNO);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const auto asked = BoxesOfKind("MessageBox");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Text, "Are you sure you want to delete all the email messages in your inbox?");
    EXPECT_EQ(asked[0].Caption, "Delete all emails?");
    EXPECT_EQ(asked[0].Flags, 0x24u);
    // "No": nothing else happened.
    EXPECT_EQ(TDialogSeam::Shown().size(), 1u);
    // A busy cursor still set at this point would mean work began even though the answer was No.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, EscapeDoesNotPressCancel) {
    // `CancelRequested` lives outside the fixture, so it is set false before the checks and again
    // at the end, keeping other tests unaffected.
    CancelRequested = false;
    form->BitBtn2->setFocus();
    QTest::keyClick(form->BitBtn2, Qt::Key_Escape);
    QTest::keyClick(form->LabeledEdit1, Qt::Key_Escape);
    EXPECT_FALSE(CancelRequested);
    EXPECT_TRUE(TDialogSeam::Shown().empty());
    // The same button does react to its own key.
    QTest::keyClick(form->BitBtn2, Qt::Key_Space);
    EXPECT_TRUE(CancelRequested);
    CancelRequested = false;
}

// The box says where the password goes, in its tip, and again beside it when
// ticked, without a box and without moving anything: to the settings file
// here, where the session bus points at nothing; to the keyring when this
// runs with one (MainWindowKeyringTest).
TEST_F(MainWindowTest, TheRememberBoxSaysWhereThePasswordIsKept) {
    // The expected wording follows the environment: when PURLOX_TEST_KEYRING_PID is set the
    // password is expected to go to the keyring, otherwise to the file.
    const std::string expected =
        std::getenv("PURLOX_TEST_KEYRING_PID") != nullptr ? PasswordInKeyringText : PasswordInFileText;
    const QRect before = form->CheckBox1->geometry();
    EXPECT_EQ(form->CheckBox1->toolTip().toStdString(), expected);
    EXPECT_EQ(form->CheckBox1->accessibleDescription().toStdString(), expected);

    // Hiding any earlier tip first means the tip waited for next can only come from the click.
    QToolTip::hideText();
    ASSERT_FALSE(form->CheckBox1->isChecked());
    QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
    ASSERT_TRUE(form->CheckBox1->isChecked());
    // The tip appears through the event loop rather than inside the click, so the test polls for
    // it.
    ASSERT_TRUE(WaitFor([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text().toStdString(), expected);

    QToolTip::hideText();
    ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
    QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    // Pending events are processed so that a tip the untick might queue would have its chance to
    // show.
    QApplication::processEvents();
    EXPECT_FALSE(QToolTip::isVisible()) << "unticking says nothing";
    EXPECT_EQ(form->CheckBox1->geometry(), before);
    EXPECT_TRUE(TDialogSeam::Shown().empty());
}

TEST_F(MainWindowTest, CtrlXInAnEditClosesTheProgramStoresSettingsAndCutsNothing) {
    // The clipboard is preset and the text selected so that a cut, had one happened, would change
    // both the edit and the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("clipboard before"));
    form->LabeledEdit1->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == form->LabeledEdit1; }));
    form->LabeledEdit1->setText(QStringLiteral("mail.typed.example"));
    form->LabeledEdit1->selectAll();

    QTest::keyClick(form->LabeledEdit1, Qt::Key_X, Qt::ControlModifier);

    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(Application.Terminated());
    EXPECT_EQ(form->LabeledEdit1->text().toStdString(), "mail.typed.example");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "clipboard before");
    // The settings are read back into a fresh fake form, which shows what closing wrote; "you" is
    // the user field's first-start text, stored unchanged.
    TFakeSettingsForm stored(TFakeSettingsForm::TStart::Unset);
    LoadSettings(stored);
    EXPECT_EQ(stored.Server, "mail.typed.example");
    EXPECT_EQ(stored.UserId, "you");
}

TEST_F(MainWindowTest, CtrlQInAnEditQuitsAsCtrlXDoes) {
    form->LabeledEdit2->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == form->LabeledEdit2; }));
    form->LabeledEdit2->setText(QStringLiteral("quitting user"));
    QTest::keyClick(form->LabeledEdit2, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(Application.Terminated());
    TFakeSettingsForm stored(TFakeSettingsForm::TStart::Unset);
    LoadSettings(stored);
    EXPECT_EQ(stored.UserId, "quitting user");
}

TEST_F(MainWindowTest, F10AndAltFOpenTheFileMenuFromAnEdit) {
    // Both keys are tried in turn from the same edit, each round under its own trace.
    for (const auto& [key, modifiers] :
         {std::make_pair(Qt::Key_F10, Qt::NoModifier), std::make_pair(Qt::Key_F, Qt::AltModifier)}) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        form->LabeledEdit2->setFocus();
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == form->LabeledEdit2; }));
        QTest::keyClick(form->LabeledEdit2, key, modifiers);
        EXPECT_TRUE(WaitFor([&] { return form->menuBar()->activeAction() == form->File1->menuAction(); }));
        // Had the key reached the edit, Alt+F or F10 would have changed its text.
        EXPECT_EQ(form->LabeledEdit2->text().toStdString(), "you") << "the key reached the edit";
        // The menu is closed and the active action cleared so that the second key starts with no
        // menu open.
        form->File1->hide();
        form->menuBar()->setActiveAction(nullptr);
    }
}

TEST_F(MainWindowTest, EveryControlAndTheAboutPictureHaveAccessibleNames) {
    const QWidget* controls[] = {form->BitBtn1,
                                 form->BitBtn2,
                                 form->GroupBox1,
                                 form->LabeledEdit1,
                                 form->LabeledEdit2,
                                 form->LabeledEdit3,
                                 form->CheckBox1,
                                 form->menuBar(),
                                 Windows->About->Image1,
                                 Windows->About->BitBtn3,
                                 Windows->About->OvalButton1,
                                 Windows->About->OvalButton2};
    for (const QWidget* control : controls) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
    EXPECT_EQ(form->LabeledEdit1->accessibleName().toStdString(), "POP3 Server");
    EXPECT_EQ(form->LabeledEdit3->accessibleName().toStdString(), "Password");
}

TEST_F(MainWindowTest, TheTrayMenuShowsTheWindowEmptiesTheMailboxAndQuits) {
    const QList<QAction*> items = form->TrayMenu->actions();
    QStringList texts;
    for (const QAction* item : items) {
        // Separators carry no text and are skipped, leaving only the visible command names in
        // order.
        if (!item->isSeparator()) {
            texts.append(item->text());
        }
    }
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Show Purlox"), QStringLiteral("Empty Mailbox !"), QStringLiteral("Quit")}));

    // The window is hidden first so that Show Purlox has something to bring back.
    form->hide();
    form->ShowPurlox1->trigger();
    EXPECT_TRUE(form->isVisible());

    // The same command as the button, with its confirmation; declined here.
    TDialogSeam::SetNextAnswer(IDNO);
    form->EmptyMailbox1->trigger();
    const auto asked = BoxesOfKind("MessageBox");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Caption, "Delete all emails?");

    // Quitting happens while the window is hidden, as it would from the tray, and the edited user
    // field still has to be stored.
    form->hide();
    form->LabeledEdit2->setText(QStringLiteral("tray user"));
    form->Quit1->trigger();
    EXPECT_TRUE(Application.Terminated());
    TFakeSettingsForm stored(TFakeSettingsForm::TStart::Unset);
    LoadSettings(stored);
    EXPECT_EQ(stored.UserId, "tray user") << "quitting from the tray stores the settings as closing does";
}

TEST_F(MainWindowTest, OtherKeysStillReachTheEdit) {
    form->LabeledEdit2->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == form->LabeledEdit2; }));
    form->LabeledEdit2->selectAll();
    // Ctrl+C is not one of the window's shortcuts, so the edit copies its selected text and the
    // window stays open.
    QTest::keyClick(form->LabeledEdit2, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "you");
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindowTest, F1OpensTheAboutBoxAndMenuShortcutsWaitWhileItIsOpen) {
    bool opened = false;
    bool mainStillOpen = false;
    bool aboutStillOpen = false;
    // The lambda is registered before F1 is pressed. The checks after the key click rely on it
    // having run by then, including the click on BitBtn3 that closes the box with mrAbort.
    WhenModal(Windows->About, [&] {
        opened = true;
        // Inside the modal box the main window's shortcuts do nothing.
        QTest::keyClick(Windows->About, Qt::Key_X, Qt::ControlModifier);
        QTest::keyClick(Windows->About, Qt::Key_F1);
        mainStillOpen = form->isVisible() && !Application.Terminated();
        aboutStillOpen = Windows->About->isVisible();
        Windows->About->BitBtn3->click();
    });
    QTest::keyClick(form->LabeledEdit2, Qt::Key_F1);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(mainStillOpen);
    EXPECT_TRUE(aboutStillOpen);
    EXPECT_FALSE(Windows->About->isVisible());
    EXPECT_EQ(Windows->About->result(), TInfoForm::mrAbort);
}

TEST_F(MainWindowTest, ExitItemAndCloseBoxBothStoreTheSettings) {
    // Two ways of closing are each checked against a window that has not yet been closed.
    const std::pair<const char*, std::function<void(TForm1*)>> ways[] = {
        {"Exit item", [](TForm1* f) { f->ZXit1->trigger(); }},
        {"close box", [](TForm1* f) { f->close(); }},
    };
    int round = 0;
    for (const auto& [name, closeIt] : ways) {
        SCOPED_TRACE(name);
        // The first round uses the windows SetUp built; each later round throws away the closed
        // ones, builds new ones and takes `form` again, since the old pointer is gone.
        if (round++ > 0) {
            Windows.reset();
            Windows = std::make_unique<TProgramWindows>(true);
            form = Windows->Form.get();
        }
        const std::string user = std::string("user of ") + name;
        form->LabeledEdit2->setText(QString::fromStdString(user));
        closeIt(form);
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(Application.Terminated());
        TFakeSettingsForm stored(TFakeSettingsForm::TStart::Unset);
        LoadSettings(stored);
        EXPECT_EQ(stored.UserId, user);
        // Closing stores the window position along with the fields, and it must equal where the
        // window stands.
        EXPECT_EQ(stored.LeftValue, form->x());
        EXPECT_EQ(stored.TopValue, form->y());
    }
}

TEST_F(MainWindowTest, FirstStartCentresTheWindowAndAStoredPositionWins) {
    const QRect screen = form->screen()->availableGeometry();
    // The frame's centre may lie at most 2 pixels (as a Manhattan distance) from the available
    // screen's centre; on failure the frame, screen and size hint are printed.
    EXPECT_LE((form->frameGeometry().center() - screen.center()).manhattanLength(), 2)
        << form->frameGeometry().x() << "," << form->frameGeometry().y() << " " << form->frameGeometry().width() << "x"
        << form->frameGeometry().height() << " screen " << screen.width() << "x" << screen.height() << " hint "
        << form->sizeHint().width() << "x" << form->sizeHint().height();

    form->move(123, 87);
    // Closing stores the moved position, so the rebuilt windows have to open at 123, 87 instead of
    // centring.
    form->close();
    Windows.reset();
    Windows = std::make_unique<TProgramWindows>(true);
    EXPECT_EQ(Windows->Form->pos(), QPoint(123, 87));
}

// A start-up entry that cannot be written: one warning box says why, and the
// item stays unticked because nothing is on disk.
TEST_F(MainWindowTest, ARefusedStartUpEntryIsToldInAWarningBoxAndTheItemShowsTheDisk) {
    const std::string config = qgetenv("XDG_CONFIG_HOME").toStdString();
    // `blocker` is created as an ordinary file. With the config home pointed beneath it, any
    // folder creation below it fails with "Not a directory".
    const std::string blocker = config + "/blocker";
    {
        QFile file(QString::fromStdString(blocker));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(blocker + "/config"));
    TBoxAnswerer answerer;
    // One OK is queued for the single warning box the test expects.
    answerer.Queue(QMessageBox::Ok);

    form->AutorunatWindowsstartup1->trigger();  // off: nothing there to remove, no box
    EXPECT_FALSE(form->AutorunatWindowsstartup1->isChecked());
    EXPECT_TRUE(answerer.Seen.empty());
    form->AutorunatWindowsstartup1->trigger();  // on: refused
    // The real config home is restored at once, so the checks that follow and the tests after this
    // one use the real folder.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));

    EXPECT_FALSE(form->AutorunatWindowsstartup1->isChecked());
    ASSERT_EQ(answerer.Seen.size(), 1u);
    EXPECT_EQ(answerer.Seen[0].Text, "Purlox could not set itself to start when you log on: the folder " + blocker +
                                         "/config/autostart could not be created (Not a directory).");
    EXPECT_EQ(answerer.Seen[0].Caption, "Purlox");
    EXPECT_EQ(answerer.Seen[0].Icon, QMessageBox::Warning);
}

// The test runs without the fixture, so it starts the application and chooses a fresh settings
// folder itself before any window exists.
TEST(MainWindowStartTest, UnreadableSettingsAreReportedAndTheWindowOpensAllTheSame) {
    StartProgramTestApplication();
    UseFreshSettingsFolder();
    {
        // The registry object lives only inside this block, so it is gone before the windows read
        // the settings.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\Quorvel\\Vexmar\\Setup", true));
        // "top" cannot be read as a number, which is what makes loading the settings fail.
        registry.WriteString("top", "not a number");
        registry.WriteString("H", "stored.example.org");
    }
    TDialogSeam::Clear();
    TBoxAnswerer answerer;
    answerer.Queue(QMessageBox::Ok);

    TProgramWindows Windows(true);

    ASSERT_EQ(answerer.Seen.size(), 1u);
    EXPECT_EQ(answerer.Seen[0].Text, "Failed to get data for 'top'");
    EXPECT_EQ(answerer.Seen[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Windows.Form->isVisible());
    // The load stopped at "top": the server keeps its first-start text.
    EXPECT_EQ(Windows.Form->LabeledEdit1->text().toStdString(), "pop.example.com");
    // Nothing like TearDown runs for this test, so the seam is cleared here.
    TDialogSeam::Clear();
}

TEST_F(MainWindowTest, ABoxClosedWhileTheWindowIsHiddenDoesNotEndTheProgram) {
    // As when the window sits in the notification area and a run ends.
    form->hide();
    TBoxAnswerer answerer;
    answerer.Queue(QMessageBox::Ok);
    // Both timers fire only once exec() below is running. exec() returning 7 proves the loop
    // outlived the closing of the box and ended only through the 300 ms exit.
    QTimer::singleShot(0, [] {
        ShowMessage("3 messages have been removed from your inbox!");
        QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    });
    EXPECT_EQ(QApplication::exec(), 7) << "the event loop ended when the box closed";
    EXPECT_EQ(answerer.Seen.size(), 1u);
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheEventLoop) {
    // The close happens inside the running loop. The 3-second exit(7) keeps the test from hanging,
    // and a result of 7 instead of 0 shows that closing did not end the loop.
    QTimer::singleShot(0, [this] { form->close(); });
    QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace

// The About box: its parts, its buttons, its keys and where it opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "app/BuildConfig.h"
#include "app/InfoUnit.h"
#include "app/Unit1.h"
#include "platform/gui/OvalBtn.h"
#include "platform/gui/ShellApi.h"
#include "tests/app/AppTestSupport.h"

namespace {

class AboutBoxTest : public ::testing::Test {
protected:
    // Builds the program's windows and takes their About box. The shell hook records each address
    // instead of opening it, so the tests can check what would have opened.
    void SetUp() override {
        Windows = std::make_unique<TProgramWindows>();
        AboutBox = Windows->About;
        SetShellOpenHook([this](const std::string& address) { Opened.push_back(address); });
    }
    void TearDown() override {
        // The hook is cleared before the windows go, so a lambda holding this fixture is not left
        // installed.
        SetShellOpenHook({});
        Windows.reset();
    }

    // Opens the box through the main window's menu item, runs the steps while
    // it is open, and returns the box's modal result.
    int OpenAndRun(std::function<void()> steps) {
        bool ran = false;
        // WhenModal runs the steps once the box is modal. Every caller's steps end by closing the
        // box, since its result is read after the menu action returns.
        WhenModal(AboutBox, [&] {
            ran = true;
            steps();
        });
        Windows->Form->About1->trigger();
        EXPECT_TRUE(ran) << "the About box did not open modally";
        return AboutBox->result();
    }

    std::unique_ptr<TProgramWindows> Windows;
    TInfoForm* AboutBox = nullptr;
    std::vector<std::string> Opened;
};

TEST_F(AboutBoxTest, BelongsToTheMainWindowAndGoesWithIt) {
    ASSERT_NE(AboutBox, nullptr);
    // A QPointer turns null when its object is deleted, so this shows that destroying the main
    // window deletes the box with it.
    const QPointer<TInfoForm> watched(AboutBox);
    Windows.reset();
    EXPECT_TRUE(watched.isNull()) << "the About box outlived the main window";
}

TEST_F(AboutBoxTest, PartsHaveTheirPlacesAndTexts) {
    EXPECT_FALSE(AboutBox->isVisible()) << "created hidden";
    EXPECT_EQ(AboutBox->windowTitle().toStdString(), "About Purlox");
    EXPECT_EQ(AboutBox->size(), QSize(329, 255));
    // Equal minimum and maximum sizes with no minimize or maximize buttons keep the box at exactly
    // 329 by 255.
    EXPECT_EQ(AboutBox->minimumSize(), AboutBox->maximumSize());
    EXPECT_FALSE(AboutBox->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(AboutBox->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(AboutBox->Panel1->geometry(), QRect(0, 0, 329, 217));
    EXPECT_EQ(AboutBox->Image1->geometry(), QRect(23, 39, 114, 147));
    EXPECT_EQ(AboutBox->Image1->pixmap().size(), QSize(114, 147));
    EXPECT_EQ(AboutBox->Label2->geometry(), QRect(167, 54, 130, 70));
    EXPECT_TRUE(AboutBox->Label2->text().startsWith(QStringLiteral("Purlox")));
    // A non-empty version keeps the next check from passing on "Purlox " followed directly by a
    // newline.
    EXPECT_STRNE(PurloxVersion, "");
    EXPECT_TRUE(
        AboutBox->Label2->text().startsWith(QStringLiteral("Purlox ") + QString::fromUtf8(PurloxVersion) + "\n"))
        << AboutBox->Label2->text().toStdString();

    struct TButtonFacts {
        TOvalButton* Button;
        const char* Name;
        int Left;
        const char* Caption;
        const char* Hint;
    };
    // All three buttons are 64 by 31 at y 221 with left edges 34, 111 and 256. No focus means no
    // key can press them, which EnterAndEscapeDoNothing relies on.
    const TButtonFacts buttons[] = {{AboutBox->BitBtn3, "BitBtn3", 34, "Close", ""},
                                    {AboutBox->OvalButton2, "OvalButton2", 111, "Website", "Visit the homepage"},
                                    {AboutBox->OvalButton1, "OvalButton1", 256, "Support", "Get support by e-mail"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Name);
        EXPECT_EQ(b.Button->objectName().toStdString(), b.Name);
        EXPECT_EQ(b.Button->geometry(), QRect(b.Left, 221, 64, 31));
        EXPECT_EQ(b.Button->text().toStdString(), b.Caption);
        EXPECT_EQ(b.Button->toolTip().toStdString(), b.Hint);
        EXPECT_EQ(b.Button->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(b.Button->font().bold());
    }
}

// With the fonts at hand, the captions stay inside the ovals (whose widest
// part is only in the middle) and the notice inside its label.
TEST_F(AboutBoxTest, EveryCaptionFitsInsideItsControl) {
    for (TOvalButton* button : {AboutBox->BitBtn3, AboutBox->OvalButton2, AboutBox->OvalButton1}) {
        SCOPED_TRACE(button->text().toStdString());
        // The oval is narrower than its full width everywhere but the middle, so the caption needs
        // four bevel widths of room beyond its own advance.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 4 * TOvalButton::BevelWidth,
                  button->width());
    }
    // heightForWidth gives the height the wrapped notice needs at the label's current width.
    EXPECT_LE(AboutBox->Label2->heightForWidth(AboutBox->Label2->width()), AboutBox->Label2->height());
}

TEST_F(AboutBoxTest, CloseGivesTheAbortResultAndTheCloseBoxTheCancelResult) {
    // Close ends the box with the abort result; closing through the window's close box gives
    // cancel.
    EXPECT_EQ(OpenAndRun([&] { QTest::mouseClick(AboutBox->BitBtn3, Qt::LeftButton); }), TInfoForm::mrAbort);
    EXPECT_FALSE(AboutBox->isVisible());
    EXPECT_EQ(OpenAndRun([&] { AboutBox->close(); }), TInfoForm::mrCancel);
    EXPECT_FALSE(AboutBox->isVisible());
}

TEST_F(AboutBoxTest, EnterAndEscapeDoNothing) {
    bool stillOpen = false;
    OpenAndRun([&] {
        // Return, Enter and Escape must leave the box open and press no button; Close then ends
        // the modal run.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(AboutBox, key);
        }
        stillOpen = AboutBox->isVisible();
        AboutBox->BitBtn3->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(Opened.empty()) << "a key pressed a button";
}

TEST_F(AboutBoxTest, WebsiteAndSupportOpenTheirAddressesAndLeaveTheBoxOpen) {
    bool stillOpen = false;
    OpenAndRun([&] {
        QTest::mouseClick(AboutBox->OvalButton2, Qt::LeftButton);
        QTest::mouseClick(AboutBox->OvalButton1, Qt::LeftButton);
        stillOpen = AboutBox->isVisible();
        AboutBox->BitBtn3->click();
    });
    EXPECT_TRUE(stillOpen);
    // Website opens the home page and Support opens a mailto address with a fixed subject. Neither
    // one closes the box.
    EXPECT_EQ(Opened, (std::vector<std::string>{PurloxHomePage,
                                                std::string("mailto:") + PurloxSupportMail + "?subject=Purlox Help"}));
}

TEST_F(AboutBoxTest, OpensCentredFirstAndWhereItWasLeftLater) {
    // Centred on the screen, not over the main window, wherever that is.
    Windows->Form->move(10, 10);
    // Moving the main window into a corner separates "centred on the screen" from "centred over
    // the main window"; the wait lets the move take effect.
    QTest::qWait(20);
    QPoint firstCentre;
    OpenAndRun([&] {
        firstCentre = AboutBox->frameGeometry().center();
        // The user drags the box elsewhere before closing it.
        AboutBox->windowHandle()->setPosition(AboutBox->windowHandle()->position() + QPoint(-150, 90));
        QTest::qWait(20);
        AboutBox->BitBtn3->click();
    });
    const QRect screen = AboutBox->screen()->availableGeometry();
    // Within two pixels (Manhattan distance) of the screen's centre, which allows for rounding
    // half sizes.
    EXPECT_LE((firstCentre - screen.center()).manhattanLength(), 2);
    const QPoint left = AboutBox->pos();
    ASSERT_NE(left, QPoint());

    QPoint reopenedAt;
    OpenAndRun([&] {
        reopenedAt = AboutBox->pos();
        AboutBox->BitBtn3->click();
    });
    EXPECT_EQ(reopenedAt, left);
    // The box reopens where it was dragged to, not at the centred position it first had.
    EXPECT_NE(reopenedAt, firstCentre - QPoint(AboutBox->width() / 2, AboutBox->height() / 2));
}

}  // namespace

// The shell's "open" verb: through its hook the address arrives unchanged;
// without a hook it reaches the desktop as the URL meant (caught here by a
// URL handler of Qt's own, so that nothing is launched).
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <string>
#include <vector>

#include "platform/gui/ShellApi.h"
#include "tests/fixtures/QtTestApp.h"

// Declared outside the anonymous namespace and processed by moc through the include at the end of
// the file. setUrlHandler finds the slot by the string "Open", so renaming the slot breaks the
// test without a compile error.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls.append(url); }
};

namespace {

class ShellApiTest : public ::testing::Test {
protected:
    // The hook records each address. TearDown installs an empty function to clear it, so later
    // tests take the path without a hook.
    void SetUp() override {
        SetShellOpenHook([this](const std::string& address) { Opened.push_back(address); });
    }
    void TearDown() override { SetShellOpenHook({}); }

    std::vector<std::string> Opened;
};

TEST_F(ShellApiTest, TheHookReceivesEachAddressUnchanged) {
    ShellOpen("https://example.org/purlox/");
    ShellOpen("mailto:support@example.org?subject=Purlox Help");
    EXPECT_EQ(Opened, (std::vector<std::string>{"https://example.org/purlox/",
                                                "mailto:support@example.org?subject=Purlox Help"}));
}

// The second hook replaces the fixture's hook. Opened staying empty shows the old hook is not
// called as well.
TEST_F(ShellApiTest, ReplacingTheHookSendsLaterAddressesToTheNewOne) {
    std::vector<std::string> second;
    SetShellOpenHook([&second](const std::string& address) { second.push_back(address); });
    ShellOpen("https://example.org/");
    EXPECT_TRUE(Opened.empty());
    EXPECT_EQ(second, std::vector<std::string>{"https://example.org/"});
}

// Qt's own handlers take both schemes, so ShellOpen reaches the catcher instead of launching
// anything.
TEST(ShellOpenWithoutHookTest, HandsTheParsedAddressToTheDesktop) {
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler("mailto", &catcher, "Open");
    QDesktopServices::setUrlHandler("https", &catcher, "Open");

    ShellOpen("mailto:support@example.org?subject=Purlox Help");
    ShellOpen("https://example.org/purlox/");

    // Unregistering before the assertions means a failed ASSERT cannot leave handlers pointing at
    // the destroyed catcher.
    QDesktopServices::unsetUrlHandler("mailto");
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.Urls.size(), 2);
    EXPECT_EQ(catcher.Urls[0].scheme(), "mailto");
    EXPECT_EQ(catcher.Urls[0].path(), "support@example.org");
    // The query is compared fully decoded, so the test holds whether the space comes through as a
    // space or as %20.
    EXPECT_EQ(catcher.Urls[0].query(QUrl::FullyDecoded), "subject=Purlox Help");
    EXPECT_EQ(catcher.Urls[1], QUrl("https://example.org/purlox/"));
}

}  // namespace

#include "ShellApiTest.moc"

// The real program on a virtual X display: it starts, shows its window
// "Purlox", takes typed text, and Ctrl+X typed in an edit ends it with its
// settings stored and the text left in place.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "platform/registry/Registry.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> Output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        Pid = fork();
        ASSERT_GE(Pid, 0);
        if (Pid == 0) {
            execl(PURLOX_PROGRAM, PURLOX_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void TearDown() override {
        if (Pid > 0 && !Exited) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }

    // The id of the program's visible window with that exact title (bounded).
    std::string FindWindow(const std::string& title) {
        const std::string command = "xdotool search --all --onlyvisible --pid " + std::to_string(Pid) + " --name '^" +
                                    title + "$' 2>/dev/null | head -n1";
        for (int i = 0; i < 400; ++i) {
            if (auto out = Output(command); out && !out->empty()) {
                return out->substr(0, out->find('\n'));
            }
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    // Waits (bounded) for the program to end; its exit status, or -1.
    int WaitForExit(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    TTempDir Home{"purlox-program-test"};
    TScopedEnv ConfigHome{"XDG_CONFIG_HOME", Home.File("config")};
    TScopedEnv DataHome{"XDG_DATA_HOME", Home.File("data")};
    TScopedEnv ConfigDirs{"XDG_CONFIG_DIRS", Home.File("xdg")};
    pid_t Pid = -1;
    bool Exited = false;
};

TEST_F(ProgramTest, CtrlXInTheServerFieldEndsTheProgramWithItsSettingsStored) {
    const std::string window = FindWindow("Purlox");
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    ASSERT_TRUE(Output("xdotool windowfocus --sync " + window));
    std::this_thread::sleep_for(300ms);
    // The focus starts on "Empty Mailbox !"; two Tabs reach the server field.
    ASSERT_TRUE(
        Output("xdotool key --delay 50 Tab Tab ctrl+a && xdotool type --delay 20 'typed.example.net' && "
               "xdotool key --delay 50 ctrl+a ctrl+x"));

    ASSERT_EQ(WaitForExit(10s), 0) << "the program did not end by itself";
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Quorvel\\Vexmar\\Setup", false));
    EXPECT_EQ(registry.ReadString("H"), "typed.example.net") << "the text was cut or never typed";
    EXPECT_EQ(registry.ReadString("I"), "you");
    EXPECT_TRUE(registry.ValueExists("top"));
    EXPECT_TRUE(registry.ReadBool("Run"));
}

TEST_F(ProgramTest, F1OpensTheAboutBoxAndItsCloseButtonClosesIt) {
    const std::string window = FindWindow("Purlox");
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    ASSERT_TRUE(Output("xdotool windowfocus --sync " + window + " && xdotool key F1"));
    const std::string about = FindWindow("About Purlox");
    ASSERT_FALSE(about.empty()) << "F1 did not open the About box";
    // "Close" sits at 34,221 (64 x 31) in the box.
    ASSERT_TRUE(Output("xdotool mousemove --window " + about + " 66 236 click 1"));
    for (int i = 0; i < 100 && Output("xdotool search --all --onlyvisible --pid " + std::to_string(Pid) +
                                      " --name '^About Purlox$' >/dev/null");
         ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(Output("xdotool search --all --onlyvisible --pid " + std::to_string(Pid) +
                        " --name '^About Purlox$' >/dev/null"))
        << "the About box is still open";
    EXPECT_EQ(waitpid(Pid, nullptr, WNOHANG), 0) << "the program ended";
}

}  // namespace

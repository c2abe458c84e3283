// The real program on a virtual X display with a window manager (openbox):
// it starts, shows its window "Purlox", takes typed text, and Ctrl+X typed in
// an edit ends it with its settings stored and the text left in place. Its
// frame stays where it was from start to start, a position off the screen
// comes back onto it, and a second start brings the first window forward.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/registry/Registry.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;

const char* const SettingsKey = "\\Software\\Quorvel\\Vexmar\\Setup";

// The sanitizers' options for the program: as the test's own, without the leak check at the program's end. There,
// with Qt's threads still stopping, LeakSanitizer's tracer has been seen to crash on a busy machine ("Tracer caught
// signal 11") and fail a start that did nothing wrong; the windows' code is leak-checked by the test programs that
// hold them in-process.
std::string ProgramSanitizerOptions() {
    const char* own = std::getenv("ASAN_OPTIONS");
    return own != nullptr && *own != '\0' ? std::string(own) + ":detect_leaks=0" : std::string("detect_leaks=0");
}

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

// One started copy of the program; killed at the end unless it ended itself.
class TProgram {
public:
    TProgram() {
        Pid = fork();
        if (Pid == 0) {
            execl(PURLOX_PROGRAM, PURLOX_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TProgram() { Kill(); }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    bool Started() const { return Pid > 0; }

    void Kill() {
        if (Pid > 0 && !Exited) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
            Exited = true;
        }
    }

    // The id of the program's visible window with that exact title (bounded).
    std::string FindWindow(const std::string& title, std::chrono::milliseconds bound = 20s) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        do {
            if (auto out = Output(VisibleWindows(title)); out && !out->empty()) {
                return out->substr(0, out->find('\n'));
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return {};
    }

    // Waits until no visible window has that title (bounded); true when so.
    bool WaitUntilHidden(const std::string& title) const {
        for (int i = 0; i < 400; ++i) {
            if (!Output(VisibleWindows(title) + " | grep -q .")) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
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

    bool Running() { return !Exited && waitpid(Pid, nullptr, WNOHANG) == 0; }

private:
    std::string VisibleWindows(const std::string& title) const {
        return "xdotool search --all --onlyvisible --pid " + std::to_string(Pid) + " --name '^" + title +
               "$' 2>/dev/null";
    }

    pid_t Pid = -1;
    bool Exited = false;
};

// The upper-left corner of a window's frame, as the X server and the window
// manager tell it: the client area's place less the frame's left and top
// extents (_NET_FRAME_EXTENTS: left, right, top, bottom).
std::optional<std::pair<int, int>> FramePosition(const std::string& window) {
    const auto geometry = Output("xwininfo -id " + window);
    const auto extents = Output("xprop -id " + window + " _NET_FRAME_EXTENTS");
    if (!geometry || !extents) {
        return std::nullopt;
    }
    const auto number = [&](const std::string& label) {
        const size_t at = geometry->find(label);
        return at == std::string::npos ? std::optional<int>() : std::stoi(geometry->substr(at + label.size()));
    };
    const auto x = number("Absolute upper-left X:");
    const auto y = number("Absolute upper-left Y:");
    int left = 0, right = 0, top = 0, bottom = 0;
    const size_t equals = extents->find('=');
    if (!x || !y || equals == std::string::npos ||
        std::sscanf(extents->c_str() + equals + 1, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4) {
        return std::nullopt;
    }
    return std::make_pair(*x - left, *y - top);
}

class ProgramTest : public ::testing::Test {
protected:
    void StorePosition(int left, int top) {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
        registry.WriteInteger("left", left);
        registry.WriteInteger("top", top);
        registry.WriteBool("Run", false);
    }
    std::pair<int, int> StoredPosition() {
        TRegistry registry;
        EXPECT_TRUE(registry.OpenKey(SettingsKey, false));
        return {registry.ReadInteger("left"), registry.ReadInteger("top")};
    }

    // Closes the window with Ctrl+Q, as the user quits; true when the program
    // ended with 0.
    bool Quit(TProgram& program, const std::string& window) {
        return Output("xdotool windowactivate --sync " + window + " key --delay 50 ctrl+q") &&
               program.WaitForExit(20s) == 0;
    }

    TTempDir Home{"purlox-program-test"};
    TScopedEnv ConfigHome{"XDG_CONFIG_HOME", Home.File("config")};
    TScopedEnv DataHome{"XDG_DATA_HOME", Home.File("data")};
    TScopedEnv ConfigDirs{"XDG_CONFIG_DIRS", Home.File("xdg")};
    // The one-copy socket of this test alone.
    TScopedEnv RuntimeDir{"XDG_RUNTIME_DIR", Home.Path().string()};
    TScopedEnv Sanitizers{"ASAN_OPTIONS", ProgramSanitizerOptions()};
};

TEST_F(ProgramTest, CtrlXInTheServerFieldEndsTheProgramWithItsSettingsStored) {
    TProgram program;
    ASSERT_TRUE(program.Started());
    const std::string window = program.FindWindow("Purlox");
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    ASSERT_TRUE(Output("xdotool windowfocus --sync " + window));
    std::this_thread::sleep_for(300ms);
    // The focus starts on "Empty Mailbox !"; two Tabs reach the server field.
    ASSERT_TRUE(
        Output("xdotool key --delay 50 Tab Tab ctrl+a && xdotool type --delay 20 'typed.example.net' && "
               "xdotool key --delay 50 ctrl+a ctrl+x"));

    ASSERT_EQ(program.WaitForExit(10s), 0) << "the program did not end by itself";
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Quorvel\\Vexmar\\Setup", false));
    EXPECT_EQ(registry.ReadString("H"), "typed.example.net") << "the text was cut or never typed";
    EXPECT_EQ(registry.ReadString("I"), "you");
    EXPECT_TRUE(registry.ValueExists("top"));
    EXPECT_TRUE(registry.ReadBool("Run"));
}

TEST_F(ProgramTest, F1OpensTheAboutBoxAndItsCloseButtonClosesIt) {
    TProgram program;
    ASSERT_TRUE(program.Started());
    const std::string window = program.FindWindow("Purlox");
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    ASSERT_TRUE(Output("xdotool windowfocus --sync " + window + " && xdotool key F1"));
    const std::string about = program.FindWindow("About Purlox");
    ASSERT_FALSE(about.empty()) << "F1 did not open the About box";
    // "Close" sits at 34,221 (64 x 31) in the box.
    ASSERT_TRUE(Output("xdotool mousemove --window " + about + " 66 236 click 1"));
    EXPECT_TRUE(program.WaitUntilHidden("About Purlox")) << "the About box is still open";
    EXPECT_TRUE(program.Running()) << "the program ended";
}

TEST_F(ProgramTest, TenStartsAndClosesLeaveTheFrameWhereItWas) {
    StorePosition(300, 200);
    for (int start = 1; start <= 10; ++start) {
        TProgram program;
        ASSERT_TRUE(program.Started());
        const std::string window = program.FindWindow("Purlox");
        ASSERT_FALSE(window.empty()) << "start " << start;
        // The window manager may settle the frame a moment after mapping.
        std::optional<std::pair<int, int>> frame;
        for (int i = 0; i < 100 && (frame = FramePosition(window)) != std::make_pair(300, 200); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(frame, std::make_pair(300, 200)) << "start " << start;
        ASSERT_TRUE(Quit(program, window)) << "start " << start;
        ASSERT_EQ(StoredPosition(), std::make_pair(300, 200)) << "after start " << start;
    }
}

TEST_F(ProgramTest, AStoredPositionOffEveryScreenComesBackOntoTheScreen) {
    // The display is 1280 x 800.
    for (const auto& [left, top] :
         {std::make_pair(5000, 3000), std::make_pair(-4000, -2500), std::make_pair(400, 790)}) {
        StorePosition(left, top);
        TProgram program;
        ASSERT_TRUE(program.Started());
        const std::string window = program.FindWindow("Purlox");
        ASSERT_FALSE(window.empty());
        std::pair<int, int> frame{-1, -1};
        const auto onScreen = [&] {
            frame = FramePosition(window).value_or(std::make_pair(-1, -1));
            return frame.first >= 0 && frame.second >= 0 && frame.first < 1280 - 200 && frame.second < 800 - 200;
        };
        for (int i = 0; i < 100 && !onScreen(); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(onScreen()) << left << "," << top << " came to " << frame.first << "," << frame.second;
        ASSERT_TRUE(Quit(program, window));
    }
}

TEST_F(ProgramTest, ASecondStartBringsTheFirstWindowBackFromTheTrayAndEndsWith0) {
    TProgram first;
    ASSERT_TRUE(first.Started());
    const std::string window = first.FindWindow("Purlox");
    ASSERT_FALSE(window.empty());
    // Minimised, the window hides in the notification area.
    ASSERT_TRUE(Output("xdotool windowminimize --sync " + window));
    ASSERT_TRUE(first.WaitUntilHidden("Purlox")) << "the window did not go into the notification area";

    TProgram second;
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitForExit(30s), 0) << "the second start did not end with 0";
    EXPECT_FALSE(first.FindWindow("Purlox").empty()) << "the first window did not come back";
    EXPECT_TRUE(first.Running());
    const auto active = Output("xdotool getactivewindow");
    EXPECT_TRUE(active && active->substr(0, active->find('\n')) == window) << "the first window is not in front";
}

TEST_F(ProgramTest, ASocketLeftByAKilledCopyDoesNotStopTheNextStart) {
    {
        TProgram killed;
        ASSERT_TRUE(killed.Started());
        ASSERT_FALSE(killed.FindWindow("Purlox").empty());
        killed.Kill();
    }
    TProgram next;
    ASSERT_TRUE(next.Started());
    const std::string window = next.FindWindow("Purlox");
    EXPECT_FALSE(window.empty()) << "the start after a killed copy showed no window";
    EXPECT_TRUE(next.Running());
}

}  // namespace

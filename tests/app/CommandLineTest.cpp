// The command line before any window: --help and --version work without a
// display, and a start without a usable display ends with a plain message and
// status 1 instead of the toolkit's abort. The display check is tested on its
// own against the environment, and the real program as a user starts it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/BuildConfig.h"
#include "app/DisplayCheck.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

namespace {

// A listening socket where a local X server's would be (abstract namespace,
// so nothing is left on disk): the display ":<Number>" answers while it lives.
class TFakeXServerSocket {
public:
    // Tries display numbers from a start that depends on the process id until one binds, so
    // parallel test processes tend to get different numbers. For pid 12345 the start is 4200 + 345
    // = 4545, and numbers up to 4799 are tried. If none binds, Fd and Number stay at -1.
    TFakeXServerSocket() {
        for (int number = 4200 + getpid() % 500; number < 4800 && Fd < 0; ++number) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The leading NUL puts the name in the abstract namespace. After it comes the path an
            // X client looks up for display :<number>.
            const std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, name.data(), name.size());
            // The length counts the name's bytes exactly, with no terminating NUL, since an
            // abstract name is not NUL-terminated and every byte of it counts.
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
            // Bind fails when another process already holds that number. The socket is then closed
            // and the next number is tried.
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 4) == 0) {
                Fd = fd;
                Number = number;
            } else {
                close(fd);
            }
        }
    }
    ~TFakeXServerSocket() {
        if (Fd >= 0) {
            close(Fd);
        }
    }
    TFakeXServerSocket(const TFakeXServerSocket&) = delete;
    TFakeXServerSocket& operator=(const TFakeXServerSocket&) = delete;

    int Fd = -1;
    // The display number that answers, as written after the colon in DISPLAY.
    int Number = -1;
};

struct TDisplayCase {
    const char* Name;
    std::optional<std::string> Display;  // "live" stands for the fake X server's display
    std::optional<std::string> WaylandDisplay;
    std::optional<std::string> QpaPlatform;
    std::optional<std::string> PlatformOption;
    std::optional<std::string> Problem;  // "" for "a display can be used"
};

class DisplayCheckTest : public ::testing::TestWithParam<TDisplayCase> {};

// Each case sets the three variables, leaving unset those given as None, and asks the check with
// the case's platform option.
TEST_P(DisplayCheckTest, SaysWhatIsMissing) {
    const TDisplayCase& c = GetParam();
    TFakeXServerSocket server;
    // The fake server is made for every case so that live can be filled in. The case ':4999' lies
    // above the range it tries, so that display never answers.
    ASSERT_GE(server.Fd, 0) << "no free display number for the fake X server";
    std::optional<std::string> display = c.Display;
    if (display == "live") {
        display = ":" + std::to_string(server.Number);
    }
    TScopedEnv displayEnv("DISPLAY", display);
    TScopedEnv waylandEnv("WAYLAND_DISPLAY", c.WaylandDisplay);
    TScopedEnv platformEnv("QT_QPA_PLATFORM", c.QpaPlatform);

    const std::optional<std::string> problem = TDisplayCheck::Problem(c.PlatformOption);
    // A missing answer and an empty one compare alike here.
    EXPECT_EQ(problem.value_or(""), c.Problem.value_or(""));
}

// None leaves a variable unset. Usable is an empty string, the expected problem when a display can
// be used.
const std::optional<std::string> None;
const std::optional<std::string> Usable = std::string();

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayCheckTest,
    ::testing::Values(
        TDisplayCase{"NothingAtAll", None, None, None, None, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        TDisplayCase{"EmptyVariablesAreNone", "", "", "", None, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        TDisplayCase{"LiveX11Display", "live", None, None, None, Usable},
        TDisplayCase{"LiveX11DisplayWithScreen", "live.0", None, None, None, Usable},
        TDisplayCase{"X11DisplayNobodyServes", ":4999", None, None, None, "the X display :4999 cannot be reached"},
        TDisplayCase{"RemoteX11DisplayIsLeftToQt", "far.example.org:10.0", None, None, None, Usable},
        TDisplayCase{"OffscreenNeedsNoDisplay", None, None, "offscreen", None, Usable},
        TDisplayCase{"PluginOptionsAreIgnored", None, None, "offscreen:fontconfig", None, Usable},
        TDisplayCase{"XcbAskedForWithoutDisplay", None, None, "xcb", None, "DISPLAY is not set"},
        TDisplayCase{"UnknownPlatform", "live", None, "bogus", None, "there is no platform plugin \"bogus\""},
        TDisplayCase{"FallbackListTakesTheFirstThatWorks", None, None, "xcb;offscreen", None, Usable},
        TDisplayCase{"FallbackListReportsTheFirstProblem", None, None, "xcb;bogus", None, "DISPLAY is not set"},
        TDisplayCase{"PlatformOptionWinsOverTheVariable", None, None, "offscreen", "xcb", "DISPLAY is not set"},
        TDisplayCase{"PlatformOptionAlone", None, None, None, "minimal", Usable}),
    [](const ::testing::TestParamInfo<TDisplayCase>& info) { return std::string(info.param.Name); });

// ---- the real program ----

struct TRun {
    // Stays -1 when the pipes cannot be made.
    int Status = -1;
    std::string Out, Err;
};

// Reads until end of file, which only comes once every write end of the pipe is closed, then
// closes the read end.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Runs the program with exactly these arguments and environment (the output
// is small: it fits in the pipes, so reading one after the other is safe).
TRun RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, the pipes' write ends become standard output and standard error.
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> argv{const_cast<char*>(PURLOX_PROGRAM)};
        for (const auto& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : environment) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        // execve passes envp as the whole environment, so the program sees nothing of the test's
        // own.
        execve(PURLOX_PROGRAM, argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the test process's exit handlers in the
        // child, and 127 marks the failure as shells do.
        _exit(127);
    }
    // The parent closes its copies of the write ends, or ReadAll would never see end of file.
    close(out[1]);
    close(err[1]);
    TRun run;
    run.Out = ReadAll(out[0]);
    run.Err = ReadAll(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal number, so a crash on SIGSEGV (11)
    // reads 139 and never passes for status 0 or 1.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class ProgramCommandLineTest : public ::testing::Test {
protected:
    // A bare environment without any display; the sanitizers' options pass
    // through, so that a sanitizer build reads its suppressions.
    std::vector<std::string> Environment() const {
        // HOME and the XDG config and data folders point into the test's own temporary folder;
        // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are left out.
        std::vector<std::string> environment{"HOME=" + Home.Path().string(), "XDG_CONFIG_HOME=" + Home.File("conf"),
                                             "XDG_DATA_HOME=" + Home.File("data"), "PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                environment.push_back(std::string(name) + "=" + value);
            }
        }
        return environment;
    }
    // A new temporary folder for each test, so the checks that nothing was created start from an
    // empty folder.
    TTempDir Home{"purlox-command-line-test"};
};

TEST_F(ProgramCommandLineTest, VersionPrintsTheVersionWithoutADisplay) {
    for (const char* option : {"--version", "-v"}) {
        const TRun run = RunProgram({option}, Environment());
        EXPECT_EQ(run.Status, 0) << option;
        EXPECT_EQ(run.Out, std::string("Purlox ") + PurloxVersion + "\n") << option;
        EXPECT_EQ(run.Err, "") << option;
    }
}

TEST_F(ProgramCommandLineTest, HelpSaysWhatItDoesAndWhereItKeepsItsFiles) {
    const TRun run = RunProgram({"--help"}, Environment());
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    // The paths are built from the XDG folders set in Environment, so the help must report where
    // files would go under these folders.
    for (const std::string& expected :
         {std::string("Usage: purlox [--help | --version]"), std::string("empties a POP3 mailbox"),
          Home.File("conf") + "/purlox/HKEY_CURRENT_USER.reg", Home.File("data") + "/purlox/protection.key",
          Home.File("conf") + "/autostart/Vexmar.desktop"}) {
        EXPECT_NE(run.Out.find(expected), std::string::npos) << "missing: " << expected << "\n" << run.Out;
    }
    // Environment never creates the conf folder, so its absence shows that --help wrote nothing.
    EXPECT_FALSE(std::filesystem::exists(Home.File("conf"))) << "--help creates nothing";
}

TEST_F(ProgramCommandLineTest, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
    struct TCase {
        std::vector<std::string> Extra;
        std::string Reason;
    };
    // Each case adds one variable to the bare environment and expects the reason the display check
    // gives for it.
    for (const TCase& c : {TCase{{}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
                           TCase{{"DISPLAY=:4999"}, "the X display :4999 cannot be reached"},
                           TCase{{"QT_QPA_PLATFORM=xcb"}, "DISPLAY is not set"}}) {
        std::vector<std::string> environment = Environment();
        // Environment sets none of these variables, so appending them adds no second entry of the
        // same name.
        environment.insert(environment.end(), c.Extra.begin(), c.Extra.end());
        const TRun run = RunProgram({}, environment);
        EXPECT_EQ(run.Status, 1) << c.Reason << "\n" << run.Err;
        // PURLOX_PROGRAM is a string literal here, joined to the text around it at compile time.
        EXPECT_EQ(run.Err, "Purlox is a desktop program and there is no display here (" + c.Reason +
                               ").\nTo run it on a virtual display:  xvfb-run -a " PURLOX_PROGRAM "\n");
        EXPECT_EQ(run.Out, "");
        EXPECT_FALSE(std::filesystem::exists(Home.File("conf"))) << "nothing is stored without a window";
    }
}

}  // namespace

// A writer of the settings store killed at random points, many times over:
// the file is never torn (it always holds the last state written or the one
// being written), and whatever a killed writer left behind is gone after the
// next save.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "tests/fixtures/RegistryTestSupport.h"

using namespace registry_test;

namespace {

constexpr const char* SettingsKey = "\\Software\\Quorvel\\Vexmar\\Setup";
constexpr int Kills = 100;
// Large enough that a write spends a while in each of its steps.
constexpr std::size_t BlobSize = 48 * 1024;
constexpr std::chrono::milliseconds LongestPause(12);
constexpr std::chrono::seconds ChildLifetime(5);

// What the writer says about its progress, in memory shared with the test.
struct TProgress {
    std::atomic<int> Attempt{0};
    std::atomic<int> Done{0};
};

// State n as one value: its number in the first bytes and a pattern of it in
// the rest, so that any mix of two states shows.
std::vector<std::uint8_t> StateBlob(int n) {
    std::vector<std::uint8_t> blob(BlobSize);
    for (std::size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<std::uint8_t>((static_cast<std::size_t>(n) * 131 + i * 7) & 0xff);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        blob[i] = static_cast<std::uint8_t>(static_cast<unsigned>(n) >> (8 * i));
    }
    return blob;
}

int StateOf(const std::vector<std::uint8_t>& blob) {
    if (blob.size() != BlobSize) {
        return -1;
    }
    int n = blob[0] | blob[1] << 8 | blob[2] << 16 | blob[3] << 24;
    return blob == StateBlob(n) ? n : -1;
}

void WriteState(int n) {
    TRegistry registry(HKEY_CURRENT_USER);
    registry.OpenKey(SettingsKey, true);
    registry.WriteBinaryData("state", StateBlob(n));
}

[[noreturn]] void RunWriter(TProgress& progress) {
    const auto end = std::chrono::steady_clock::now() + ChildLifetime;
    try {
        for (int n = progress.Done + 1; std::chrono::steady_clock::now() < end; ++n) {
            progress.Attempt = n;
            WriteState(n);
            progress.Done = n;
        }
    } catch (...) {
        _exit(1);
    }
    _exit(0);
}

std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names = NamesIn(folder);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name.rfind(".HKEY_CURRENT_USER.reg.", 0) != 0; }),
                names.end());
    return names;
}

class RegistryKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* shared = mmap(nullptr, sizeof(TProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        Progress = new (shared) TProgress();
    }
    void TearDown() override {
        if (Progress != nullptr) {
            Progress->~TProgress();
            munmap(Progress, sizeof(TProgress));
        }
    }

    TIsolatedXdg Xdg;
    TProgress* Progress = nullptr;
};

TEST_F(RegistryKillTest, AWriterKilledAnywhereNeverTearsTheFileAndLeavesNothingPastTheNextSave) {
    WriteState(0);
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pauseMicroseconds(0, static_cast<int>(LongestPause.count() * 1000));
    int killsWithLeftovers = 0;

    for (int kill = 0; kill < Kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            RunWriter(*Progress);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds(random)));
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the writer failed on its own";

        const int done = Progress->Done;
        const int attempt = Progress->Attempt;
        {
            TRegistry registry(HKEY_CURRENT_USER);
            ASSERT_TRUE(registry.OpenKey(SettingsKey, false));
            const int stored = StateOf(registry.ReadData("state").Data);
            ASSERT_TRUE(stored == done || stored == attempt)
                << "stored state " << stored << ", last written " << done << ", being written " << attempt;
            // The next writer starts from what is stored.
            Progress->Done = stored;
            Progress->Attempt = stored;
        }
        if (!Leftovers(Xdg.SettingsFolder()).empty()) {
            ++killsWithLeftovers;
        }
        WriteState(Progress->Done + 1);
        Progress->Done = Progress->Done + 1;
        EXPECT_EQ(Leftovers(Xdg.SettingsFolder()), std::vector<std::string>{}) << "left after the next save";
    }
    std::cout << Kills << " kills, " << killsWithLeftovers << " of them left a temporary file behind\n";
}

}  // namespace

// Loading and saving the settings store, in CPU time per operation:
//   - the real settings (LoadSettings / SaveSettings of a window's state, with
//     a remembered password; the save stores all values in one locked,
//     flushed replacement of the file), and the store alone (open the key,
//     read the seven values) on the same normal file;
//   - a store of about 16 KiB, 64 KiB, 256 KiB and 1 MiB (just under the
//     limit), once of many values and once of mostly comments, to show that
//     the cost grows in proportion to the file's size.
// Everything happens in a temporary folder given as XDG_CONFIG_HOME,
// XDG_DATA_HOME and XDG_CONFIG_DIRS; the user's own settings are never touched.
// Nor is the user's keyring: the session bus is pointed at nothing, so the
// password goes to the file, unless the program runs on a private bus with a
// keyring of its own, when the real settings go through that keyring:
//
//   build/bench/bench_settings_store
//   scripts/with-keyring.sh build/bench/bench_settings_store

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFileHive.h"
#include "settings/StoredSettings.h"
#include "settings/TSettingsForm.h"
#include "tests/fixtures/FakeSettingsForm.h"

namespace {

constexpr const char* SettingsKey = "\\Software\\Quorvel\\Vexmar\\Setup";

// The window as the settings see it, with a remembered password so that a load also unprotects it.
TFakeSettingsForm BenchForm() {
    TFakeSettingsForm form;
    form.TopValue = 120;
    form.LeftValue = -1280;
    form.UserId = "someone@example.com";
    form.Password = "correct horse battery staple";
    form.Remember = true;
    form.AutoRun = false;
    return form;
}

double CpuNow() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double WallNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct TFigures {
    double CpuMs;
    double WallMs;
};

TFigures Measure(int times, const std::function<void()>& operation) {
    operation();  // warm the caches once
    const double cpu = CpuNow();
    const double wall = WallNow();
    for (int i = 0; i < times; ++i) {
        operation();
    }
    return {(CpuNow() - cpu) * 1000 / times, (WallNow() - wall) * 1000 / times};
}

std::string SettingsFile() {
    return std::string(getenv("XDG_CONFIG_HOME")) + "/purlox/HKEY_CURRENT_USER.reg";
}

std::size_t FileSize() {
    return static_cast<std::size_t>(std::filesystem::file_size(SettingsFile()));
}

void ReadStore() {
    TRegistry registry(HKEY_CURRENT_USER);
    registry.OpenKey(SettingsKey, false);
    for (const char* name : {"top", "left", "Run", "H", "I", "S", "P"}) {
        if (registry.ValueExists(name)) {
            registry.ReadData(name);
        }
    }
}

void WriteOneValue() {
    TRegistry registry(HKEY_CURRENT_USER);
    registry.OpenKey(SettingsKey, false);
    registry.WriteInteger("top", 7);
}

// A store of about `bytes` bytes: the real settings, then either many values
// or comment lines in a second key.
void MakeLargeStore(std::size_t bytes, bool comments) {
    std::filesystem::remove(SettingsFile());
    TFakeSettingsForm form = BenchForm();
    SaveSettings(form);
    std::string text;
    {
        std::ifstream in(SettingsFile(), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    text += "\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Bulk]\n";
    for (int i = 0; text.size() + 64 < bytes; ++i) {
        char line[80];
        if (comments) {
            std::snprintf(line, sizeof line, "; a note a person kept in the file, number %08d ........\n", i);
        } else {
            std::snprintf(line, sizeof line, "\"value%08d\"=\"a text of some length, number %08d\"\n", i, i);
        }
        text += line;
    }
    std::ofstream(SettingsFile(), std::ios::binary | std::ios::trunc) << text;
}

void Print(const char* what, std::size_t bytes, const TFigures& figures) {
    std::printf("%-44s %9zu bytes  %9.3f ms CPU  %9.3f ms wall  %7.1f ns CPU/byte\n", what, bytes, figures.CpuMs,
                figures.WallMs, figures.CpuMs * 1e6 / static_cast<double>(bytes));
}

}  // namespace

int main() {
    char folder[] = "/tmp/purlox-bench-settings-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = folder;
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root + "/xdg").c_str(), 1);
    const bool privateKeyring = getenv("PURLOX_TEST_KEYRING_PID") != nullptr;
    if (!privateKeyring) {
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-session-bus").c_str(), 1);
    }

    std::printf("Settings store: CPU (and wall) time per operation; the password in %s\n\n",
                privateKeyring ? "a private GNOME Keyring" : "the file (no keyring)");
    TFakeSettingsForm form = BenchForm();
    SaveSettings(form);
    const std::size_t normal = FileSize();
    Print("LoadSettings (normal file, password)", normal, Measure(2000, [] {
              TFakeSettingsForm loaded;
              LoadSettings(loaded);
          }));
    Print("store alone: open key + read 7 values", normal, Measure(5000, ReadStore));
    Print("SaveSettings (7 values, one replacement)", normal, Measure(100, [] {
              TFakeSettingsForm saved = BenchForm();
              SaveSettings(saved);
          }));
    Print("store alone: write one value", normal, Measure(200, WriteOneValue));

    for (bool comments : {false, true}) {
        std::printf("\n%s\n", comments ? "Mostly comments:" : "Many values:");
        for (std::size_t bytes : std::initializer_list<std::size_t>{16 * 1024, 64 * 1024, 256 * 1024,
                                                                    TRegistryFileHive::MaxFileSize - 1024}) {
            MakeLargeStore(bytes, comments);
            const std::size_t size = FileSize();
            const int times = static_cast<int>(std::max<std::size_t>(20, 8 * 1024 * 1024 / size));
            Print("  open key + read 7 values", size, Measure(times, ReadStore));
            Print("  write one value", size, Measure(std::max(10, times / 4), WriteOneValue));
        }
    }
    std::filesystem::remove_all(root);
    return 0;
}

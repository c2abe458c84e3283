// The settings-file parser on any bytes: it either reports the damage or
// gives a tree that, written and parsed again, is the same tree (values,
// order, comments and blank lines), written the same way the second time.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/RegistryFileDamaged.h"
#include "platform/registry/RegistryTextFormat.h"

namespace {

constexpr const char* RootName = "HKEY_CURRENT_USER";

// Aborts, naming the line of the check that failed.
void Require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TRegistryTree tree;
    try {
        tree = TRegistryTextFormat::Parse(text, RootName, "fuzz.reg");
    } catch (const ERegistryFileDamaged&) {
        return 0;
    }
    const std::string written = TRegistryTextFormat::Format(tree, RootName);
    TRegistryTree again;
    try {
        again = TRegistryTextFormat::Parse(written, RootName, "written.reg");
    } catch (const ERegistryFileDamaged&) {
        Require(false);
    }
    Require(again == tree);
    Require(TRegistryTextFormat::Format(again, RootName) == written);
    return 0;
}

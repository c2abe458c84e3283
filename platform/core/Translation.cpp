#include "platform/core/Translation.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace Translation {

namespace {

// The locale folder of the prefix the running program was installed into
// (<prefix>/bin/purlox-cli: <prefix>/share/locale), so that a package built
// for /usr and an install into any other prefix both find their catalogues;
// empty for a program that is not in such a bin folder (a build tree).
std::string InstalledCatalogueFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = program.parent_path();
    if (error || folder.filename() != std::filesystem::path(PURLOX_BINDIR).filename()) {
        return std::string();
    }
    return (folder.parent_path() / PURLOX_RELATIVE_LOCALEDIR).string();
}

std::string CatalogueFolder(const std::string& localeDir) {
    if (!localeDir.empty()) {
        return localeDir;
    }
    const char* fromEnvironment = std::getenv("PURLOX_LOCALEDIR");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    const std::string installed = InstalledCatalogueFolder();
    return installed.empty() ? PURLOX_LOCALEDIR : installed;
}

}  // namespace

void Start(const std::string& localeDir) {
    // A locale the system does not have leaves that category at "C", where
    // gettext gives the English texts: the same as for every other program.
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    bindtextdomain(Domain, CatalogueFolder(localeDir).c_str());
    bind_textdomain_codeset(Domain, "UTF-8");
    textdomain(Domain);
}

void KeepNumbersAndTimesInC() {
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C");
}

std::string Format(const std::string& translated, const char* english, fmt::format_args args) {
    try {
        return fmt::vformat(translated, args);
    } catch (const fmt::format_error&) {
        return fmt::vformat(english, args);
    }
}

}  // namespace Translation

std::string Tr(const char* text) {
    // gettext gives the catalogue's header for the empty text.
    if (*text == '\0') {
        return std::string();
    }
    return dgettext(Translation::Domain, text);
}

std::string TrPlural(const char* one, const char* many, uint64_t count) {
    return dngettext(Translation::Domain, one, many, static_cast<unsigned long>(count));
}

#include "platform/core/Translation.h"

#include <clocale>
#include <cstdlib>
#include <libintl.h>

namespace Translation {

namespace {

std::string CatalogueFolder(const std::string& localeDir) {
    if (!localeDir.empty()) {
        return localeDir;
    }
    const char* fromEnvironment = std::getenv("PURLOX_LOCALEDIR");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : PURLOX_LOCALEDIR;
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

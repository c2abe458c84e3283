#include "platform/core/Translation.h"

#include <clocale>
#include <libintl.h>

namespace Translation {

void Start(const std::string& localeDir) {
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    bindtextdomain(Domain, localeDir.empty() ? PURLOX_LOCALEDIR : localeDir.c_str());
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
    return dgettext(Translation::Domain, text);
}

std::string TrPlural(const char* one, const char* many, uint64_t count) {
    return dngettext(Translation::Domain, one, many, static_cast<unsigned long>(count));
}

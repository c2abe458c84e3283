#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

// The program's texts in the user's language, through GNU gettext and the
// "purlox" catalogue. Texts are written in English in the code and marked
// with one of the functions below (xgettext finds them by these names); under
// the C locale, an English one, or a language without a catalogue they come
// back exactly as written. Texts that come from a server are never passed
// through them.
//
// Placeholders are fmt's positional ones, "{0}", "{1}", so that a language
// may put them in its own order. A lookup leaves errno as it was (gettext
// restores it), so a text may be made between a failing call and the read
// of its errno.
namespace Translation {

constexpr const char* Domain = "purlox";

// Once at start-up, before the first text is looked up: messages and
// character type follow the user's environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, in gettext's order); numbers and times stay the C
// library's "C", so that files, JSON and stored settings never depend on the
// language. Catalogues are read from `localeDir`; when it is empty, from the
// folder named by the environment variable PURLOX_LOCALEDIR (a build tree's
// `locale` folder, for tests and developers), else from the locale folder of
// the prefix the program runs from (<prefix>/bin/..: share/locale), else from
// the one it was built for. A language without a catalogue gets the English
// texts.
void Start(const std::string& localeDir = std::string());

// Numbers and times of the C library back to "C" after something has taken
// the user's whole locale (QApplication does), so that snprintf, strftime and
// the stream operators write for programs ("4.1", "Fri Dec 18"), never for the
// language; what is shown goes through platform/core/Amounts.
void KeepNumbersAndTimesInC();

// The pattern with its arguments; should a catalogue's pattern not fit the
// arguments, the English one is used, so that a faulty translation costs
// only its own language.
std::string Format(const std::string& translated, const char* english, fmt::format_args args);

}  // namespace Translation

// The text in the user's language.
std::string Tr(const char* text);

// The form of the text for `count` in the user's language (English: `one`
// for 1, `many` otherwise).
std::string TrPlural(const char* one, const char* many, uint64_t count);

// A text marked for the catalogue but looked up later (a table of texts).
constexpr const char* TrNoop(const char* text) noexcept { return text; }

template <typename... TArgs>
std::string TrFormat(const char* text, const TArgs&... args) {
    return Translation::Format(Tr(text), text, fmt::make_format_args(args...));
}

template <typename... TArgs>
std::string TrPluralFormat(const char* one, const char* many, uint64_t count, const TArgs&... args) {
    return Translation::Format(TrPlural(one, many, count), count == 1 ? one : many, fmt::make_format_args(args...));
}

/*
 * Reads a locale's decimal mark and thousands separator through a private locale object, leaving
 * the process locale as it is; User reads the environment's conventions once and keeps them.
 */
#include "platform/core/NumberConventions.h"
#include "platform/core/SysUtils.h"

#include <langinfo.h>
#include <locale.h>

namespace {

// RAII for a locale object of newlocale.
class TLocaleObject {
public:
    // A locale the system lacks leaves Handle zero, which Exists reports and the destructor skips.
    explicit TLocaleObject(const std::string& name) : Handle(newlocale(LC_NUMERIC_MASK, name.c_str(), locale_t())) {}
    ~TLocaleObject() {
        if (Handle != locale_t()) {
            freelocale(Handle);
        }
    }
    TLocaleObject(const TLocaleObject&) = delete;
    TLocaleObject& operator=(const TLocaleObject&) = delete;

    bool Exists() const { return Handle != locale_t(); }
    std::string Item(nl_item item) const { return nl_langinfo_l(item, Handle); }

private:
    locale_t Handle;
};

bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8CharAt(text, i).Length;
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// The program writes UTF-8 whatever the locale's character set; a locale in
// a legacy one (de_DE.ISO-8859-1) has its one non-ASCII separator there, the
// no-break space.
std::string AsUtf8(const std::string& separator) {
    return IsUtf8(separator) ? separator : std::string("\u00A0");
}

}  // namespace

TNumberConventions TNumberConventions::OfLocale(const std::string& localeName) {
    TNumberConventions conventions;
    const TLocaleObject locale(localeName);
    if (!locale.Exists()) {
        return conventions;
    }
    const std::string decimalMark = AsUtf8(locale.Item(RADIXCHAR));
    const std::string thousandsSeparator = AsUtf8(locale.Item(THOUSEP));
    // No separator together with a point is taken as the C way, so the English defaults stay
    // rather than an empty separator.
    if (thousandsSeparator.empty() && decimalMark == ".") {
        return conventions;
    }
    conventions.DecimalMark = decimalMark;
    conventions.ThousandsSeparator = thousandsSeparator;
    return conventions;
}

const TNumberConventions& TNumberConventions::User() {
    // A function-local static: set up once, thread-safely, so later changes to the environment are
    // not seen.
    static const TNumberConventions user = OfLocale("");
    return user;
}

/*
 * Builds and reads the autostart desktop entry. Format writes a fixed group whose TryExec holds
 * the string-escaped path and whose Exec holds it quoted by QuoteExecArgument. ProgramPath finds
 * the first Exec key of the [Desktop Entry] group and undoes both layers. Argument quoting is the
 * inner layer and string escaping the outer one, so reading unescapes first and unquotes second.
 */
#include "platform/files/AutostartDesktopEntry.h"

#include <string_view>

namespace {

// The general escapes of a string value: \s \n \t \r \\.
std::string EscapeStringValue(const std::string& text) {
    std::string result;
    for (char c : text) {
        switch (c) {
            case '\\':
                result += "\\\\";
                break;
            case '\n':
                result += "\\n";
                break;
            case '\t':
                result += "\\t";
                break;
            case '\r':
                result += "\\r";
                break;
            default:
                result += c;
        }
    }
    return result;
}

// Undoes the string escapes, turning \s into a blank; a backslash at the end, or before any other
// character, makes the whole value unreadable.
std::optional<std::string> UnescapeStringValue(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result += text[i];
            continue;
        }
        if (++i >= text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case '\\':
                result += '\\';
                break;
            case 'n':
                result += '\n';
                break;
            case 't':
                result += '\t';
                break;
            case 'r':
                result += '\r';
                break;
            case 's':
                result += ' ';
                break;
            default:
                return std::nullopt;
        }
    }
    return result;
}

bool IsQuotedSpecial(char c) {
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

// Reads one Exec argument, either bare or wholly enclosed in double quotes, and answers nothing
// for anything else. '%%' stands for one '%', and any other '%' (a field code such as %f) is
// refused. An empty bare argument is also refused.
std::optional<std::string> UnquoteArgument(const std::string& argument) {
    std::string result;
    if (argument.empty() || argument[0] != '"') {
        // An unquoted argument holds no reserved characters, so no escapes.
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] == ' ' || argument[i] == '"' || argument[i] == '\\') {
                return std::nullopt;
            }
            if (argument[i] == '%') {
                if (i + 1 >= argument.size() || argument[i + 1] != '%') {
                    return std::nullopt;
                }
                ++i;
            }
            result += argument[i];
        }
        return result.empty() ? std::nullopt : std::optional<std::string>(result);
    }
    for (std::size_t i = 1; i < argument.size(); ++i) {
        char c = argument[i];
        if (c == '"') {
            // The closing quote must be the last character, so a second argument after it, as in
            // "a" b, makes the value unreadable.
            return i + 1 == argument.size() ? std::optional<std::string>(result) : std::nullopt;
        }
        if (c == '\\') {
            if (i + 1 >= argument.size() || !IsQuotedSpecial(argument[i + 1])) {
                return std::nullopt;
            }
            c = argument[++i];
        } else if (c == '%') {
            if (i + 1 >= argument.size() || argument[i + 1] != '%') {
                return std::nullopt;
            }
            ++i;
        }
        result += c;
    }
    // Reached when the opening quote is never closed.
    return std::nullopt;
}

}  // namespace

std::string TAutostartDesktopEntry::QuoteExecArgument(const std::string& argument) {
    // Quoting first, then the string escapes over the whole value, so a
    // literal backslash ends up as four and a '$' as \\$.
    std::string quoted = "\"";
    // For example /opt/my app 50% becomes "/opt/my app 50%%" with the quotes, which the string
    // escapes then leave as it is.
    for (char c : argument) {
        if (IsQuotedSpecial(c)) {
            quoted += '\\';
        }
        quoted += c;
        if (c == '%') {
            quoted += '%';
        }
    }
    quoted += '"';
    return EscapeStringValue(quoted);
}

std::optional<std::string> TAutostartDesktopEntry::UnquoteExecArgument(const std::string& value) {
    std::optional<std::string> unescaped = UnescapeStringValue(value);
    if (!unescaped) {
        return std::nullopt;
    }
    return UnquoteArgument(*unescaped);
}

std::string TAutostartDesktopEntry::Format(const std::string& programPath) {
    // TryExec: once the program is removed, the desktop skips the entry
    // instead of failing to start a program that is gone.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Purlox\n"
           "TryExec=" +
           EscapeStringValue(programPath) +
           "\n"
           "Exec=" +
           QuoteExecArgument(programPath) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> TAutostartDesktopEntry::ProgramPath(const std::string& content) {
    // Each group header sets this flag, so an Exec key in any later group is ignored.
    bool inMainGroup = false;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string line = content.substr(start, end - start);
        start = end + 1;
        // Lines that end in CR LF are read like lines that end in LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        std::string_view key = "Exec";
        if (inMainGroup && line.compare(0, key.size(), key) == 0) {
            // Blanks may stand around '='. A longer key such as Exec[de] or ExecX finds a
            // character other than '=' here and is skipped.
            std::size_t equals = line.find_first_not_of(' ', key.size());
            if (equals == std::string::npos || line[equals] != '=') {
                continue;
            }
            std::size_t value = line.find_first_not_of(' ', equals + 1);
            // Only the first Exec of the main group counts; an empty value passes on as an empty
            // string, which the unquoting refuses.
            return UnquoteExecArgument(value == std::string::npos ? std::string() : line.substr(value));
        }
    }
    return std::nullopt;
}

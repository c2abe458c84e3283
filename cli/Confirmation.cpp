#include "cli/Confirmation.h"

#include <optional>

#include "cli/Console.h"
#include "platform/core/SysUtils.h"

bool AskConfirmation(TConsole& console, const std::string& question) {
    console.Err(question + " [y/N] ");
    const std::optional<std::string> answer = console.ReadLine();
    if (!answer) {
        console.Err("\n");
        return false;
    }
    const std::string word = Trim(*answer);
    return SameText(word, "y") || SameText(word, "yes");
}

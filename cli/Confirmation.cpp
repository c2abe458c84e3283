#include "cli/Confirmation.h"

#include <optional>

#include "cli/Console.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

bool AskConfirmation(TConsole& console, const std::string& question) {
    // TRANSLATORS: the answers the question takes, yes first; No is the default. The English "y" and "yes"
    // are always taken as well.
    console.Err(question + Tr(" [y/N] "));
    const std::optional<std::string> answer = console.ReadLine();
    if (!answer) {
        console.Err("\n");
        return false;
    }
    const std::string word = Trim(*answer);
    return SameText(word, "y") || SameText(word, "yes") ||
           // TRANSLATORS: the short yes of the question "[y/N]" ("j" in German).
           SameText(word, Tr("y")) ||
           // TRANSLATORS: the word yes, typed in answer to the question "[y/N]".
           SameText(word, Tr("yes"));
}

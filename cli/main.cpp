// purlox-cli: the command-line twin of the window (see cli/CliProgram.h).
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/CliProgram.h"
#include "cli/FdConsole.h"
#include "cli/SignalWatcher.h"
#include "platform/core/Translation.h"

int main(int argc, char* argv[]) {
    Translation::Start();
    // A reader of the output that goes away must not kill a run that is deleting.
    ::signal(SIGPIPE, SIG_IGN);
    TFdConsole console(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    TCliProgram program(console);
    // Before any other thread starts, so that every thread has the signals blocked.
    TSignalWatcher watcher([&program](int signal, int count) { program.OnSignal(signal, count); });
    return program.Run(std::vector<std::string>(argv + 1, argv + argc));
}

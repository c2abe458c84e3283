#pragma once

#include <sysexits.h>

// The program's exit statuses. They are those of sysexits.h, as other mail
// programs use them, so that a script can tell a mistyped command from a
// server that is down and from one to try again later.
enum class TExitCode : int {
    // Every message was removed (empty), or the count was read (count).
    Ok = EX_OK,
    // The user answered no to the confirmation: nothing was sent.
    Declined = 1,
    // The command line cannot be carried out as given.
    Usage = EX_USAGE,
    // The password file, standard input or the stored settings gave no password.
    NoInput = EX_NOINPUT,
    // The server's name is unknown.
    NoHost = EX_NOHOST,
    // No connection to the server (refused, unreachable, TLS could not be set
    // up or is missing where it was offered before, plain text not allowed),
    // or the server's own lasting failure.
    Unavailable = EX_UNAVAILABLE,
    // Worth trying again: a time-out, a lost connection, a removal the server
    // did not confirm, deletions it refused, a run that was interrupted, or a
    // server that asks to come back later.
    TempFail = EX_TEMPFAIL,
    // The server answered what POP3 does not allow at that point.
    Protocol = EX_PROTOCOL,
    // The login was refused, or the server's certificate is not trusted.
    NoPerm = EX_NOPERM,
    // --archive: the folder or file for the copies cannot be made or opened;
    // nothing was sent.
    CantCreate = EX_CANTCREAT,
    // --archive: a copy could not be saved during the run (a full disk); the
    // deletions stopped there.
    IoError = EX_IOERR,
    // run: an account without a rule, which is never emptied unattended.
    Config = EX_CONFIG,
};

inline int ToInt(TExitCode code) {
    return static_cast<int>(code);
}

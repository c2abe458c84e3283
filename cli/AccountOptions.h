#pragma once

#include "accounts/Account.h"
#include "cli/CliOptions.h"

// The command line an account stands for.
class TAccountOptions {
public:
    // count, list and empty with --account: the account's server, user,
    // login method, password or token command, plain-text permission and
    // trusted fingerprint, wherever the command line gives none of its own.
    static TCliOptions ForLogin(const TCliOptions& given, const TAccount& account);
    // What `run` does for the account: empty by unique id, with its stored
    // rule and folder for copies, without a question. An account without a
    // rule gets no such command (`run` refuses it first).
    static TCliOptions ForRun(const TAccount& account, bool quiet, bool verbose);
    // account add: the account the command line describes (the password,
    // if one is given, is stored apart).
    static TAccount AccountOf(const TCliOptions& options);
};

/*
 * Keeps an account's per-run state as a small JSON object in the state folder, one file per
 * account named by its lowered name. Read turns a file ReadRegular cannot read, text that is not a
 * JSON object, or a value of the wrong type into empty fields. Write replaces the whole file, so a
 * caller changing one field must read, change and write back.
 */
#include "accounts/AccountState.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/core/Exception.h"
#include "platform/core/Translation.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/XdgDirs.h"

namespace {

// Far more than the two values ever take.
constexpr std::size_t MaxStateSize = 64 * 1024;

std::string StateFolder() {
    return TXdgDirs::StateHome() + "/purlox/accounts";
}

}  // namespace

std::string TAccountState::PathOf(std::string_view accountName) {
    std::string file;
    for (char c : accountName) {
        // Only ASCII capitals are lowered, so "Work" and "work" share one file, just as they share
        // one account.
        file += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return StateFolder() + "/" + file + ".json";
}

TAccountState TAccountState::Read(std::string_view accountName) {
    TAccountState state;
    std::string text;
    try {
        text = TAtomicFile::ReadRegular(PathOf(accountName), MaxStateSize);
    } catch (const std::system_error&) {
        return state;
    }
    // Parsing without exceptions turns bad text into a discarded value, which then fails
    // is_object.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return state;
    }
    if (json.contains("last_run") && json["last_run"].is_number_integer()) {
        state.LastRun = TSchedule::TTime(std::chrono::seconds(json["last_run"].get<int64_t>()));
    }
    if (json.contains("notified_failure") && json["notified_failure"].is_string()) {
        state.NotifiedFailure = json["notified_failure"].get<std::string>();
    }
    return state;
}

void TAccountState::Write(std::string_view accountName, const TAccountState& state) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (state.LastRun) {
        // Stored as the count since the epoch, which Read turns back into seconds.
        json["last_run"] = state.LastRun->time_since_epoch().count();
    }
    if (state.NotifiedFailure) {
        json["notified_failure"] = *state.NotifiedFailure;
    }
    if (!TXdgDirs::MakePrivateFolder(StateFolder())) {
        throw Exception(TrFormat("Cannot make the folder {0} for the accounts' state.", StateFolder()));
    }
    try {
        TAtomicFile::Replace(PathOf(accountName),
                             json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n", 0600);
    } catch (const std::system_error& e) {
        throw Exception(TrFormat("Cannot write {0}: {1}", PathOf(accountName), e.code().message()));
    }
}

void TAccountState::Forget(std::string_view accountName) {
    ::unlink(PathOf(accountName).c_str());
}

#pragma once

#include <cstdint>
#include <string>

// What a session that keeps copies did with them (TEmptyResult::Copies).
struct TKeptCopies {
    // The session was asked to keep copies.
    bool Asked = false;
    // Saved in this run, and found saved already by an earlier run.
    int64_t Saved = 0;
    int64_t AlreadyHeld = 0;
    // Octets received of the messages retrieved.
    int64_t Octets = 0;
    // RETR answered -ERR: not saved, so not deleted.
    int64_t NotRetrieved = 0;
    // Fewer octets came than LIST gave: not saved, not deleted.
    int64_t Shorter = 0;
    // More octets came than LIST gave (a line end the server added to a last
    // line without one, bare LF lines counted as CR LF): saved and deleted.
    int64_t Longer = 0;
    // Saving failed at this message (its number in the session; 0 for none),
    // with the sink's text ("No space left on device").
    int64_t FailedAt = 0;
    std::string FailedText;
    // The server gave no unique ids, so the messages were recognised by their
    // content (a digest of the whole text) and size.
    bool WithoutUids = false;
};

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A message as it is retrieved before its deletion: its number in this
// session, its unique id (empty when the server gives none, or gives the
// same one to another message of the listing too: it then names neither)
// and its size as LIST gave it (-1 when not listed).
struct TRetrievedMessage {
    int64_t Number = 0;
    std::string Uid;
    int64_t Size = -1;
};

// Where a session that keeps copies puts each message before it deletes it
// (TMailboxSession::EmptyKeepingCopies). net/ knows nothing of files: the
// caller adapts its own storage to this.
//
// Called on the session's thread: Starting once; then for each message either
// Holds true (it is not retrieved, only deleted), or Begin, Line for each of
// its lines (dot-unstuffed, without the line end) as they arrive, and End
// (or Abort when the message did not arrive whole, or shorter than LIST
// said); Flush now and then, after which every message ended before it may
// be deleted; Removed once the server has confirmed the end of the session.
// Every call but Abort may raise: the session then stops saving and
// deleting, still ends with "Quit", and reports the exception's text.
class TMessageSink {
public:
    virtual ~TMessageSink() = default;

    // How many messages are to be retrieved or deleted, and their size on
    // the server (octets, as LIST gave them; 0 when unknown).
    virtual void Starting(int64_t messages, int64_t octets) = 0;
    // The copy of this message (by its unique id and listed size) is on the
    // disk already (an earlier run saved it). Asked only for a message with
    // a unique id.
    virtual bool Holds(const TRetrievedMessage& message) = 0;
    virtual void Begin(const TRetrievedMessage& message) = 0;
    virtual void Line(std::string_view line) = 0;
    // The message is complete. True: saved now; false: the sink found it
    // saved already (recognised by its content, without a unique id).
    virtual bool End() = 0;
    // Returns only once the copies of every message ended so far and their
    // folder entries are flushed: those messages may be deleted then.
    virtual void Flush() = 0;
    virtual void Abort() noexcept = 0;
    // The server has removed these messages (their deletions were accepted
    // and the end of the session confirmed): a later message under the same
    // unique id is another one. A failure here loses nothing.
    virtual void Removed(const std::vector<TRetrievedMessage>& messages) = 0;
};

#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/MessageSink.h"

class TPop3Client;
class TPop3Pipeline;
struct TEmptyResult;

// Retrieves and then deletes messages of a logged-in session, keeping a copy
// of each in a TMessageSink: RETR for each target, its lines handed to the
// sink as they arrive, and its DELE sent only once a Flush of the sink after
// its End has returned (the copy and its folder entry are on the disk) and
// only when it arrived whole: a message whose octets (each line end counted
// as two, after dot-unstuffing, as LIST counts them) fall short of its
// listed size is not deleted and its copy is dropped; one that is longer is
// saved and deleted, and counted. The
// sink is flushed every FlushMessages messages or FlushOctets octets, and
// whenever no retrieval is in flight, so that the disk waits once for many
// copies. A message the sink holds already is not retrieved, only deleted;
// the sink is never asked about an id the listing gives to more than one
// message, since it names none of them for sure (such messages are handed
// over without an id).
//
// RETR and DELE go mixed through one TPop3Pipeline (pipelined when the server
// lists PIPELINING), and the messages asked for and not yet read stay within
// RetrieveOctets of their listed size, so that Cancel or a failure never
// waits for much more than that to be read.
//
// A sink that raises stops every further RETR; the deletions of copies
// already flushed still go out, the replies in flight are read (the rest of
// a message discarded), and the run returns normally so that the session
// ends with "Quit". Cancel stops every further command; replies in flight are
// still read, and copies that complete are kept (not deleted). Raises what the
// connection raises.
class TMailboxArchiver {
public:
    static constexpr int64_t RetrieveOctets = 2 * 1024 * 1024;
    static constexpr size_t FlushMessages = 128;
    static constexpr int64_t FlushOctets = 16 * 1024 * 1024;
    // The least rate at which a message is expected to arrive: its reply may
    // take ReadTimeout plus its size at this rate.
    static constexpr int64_t SlowestOctetsPerSecond = 64 * 1024;

    // The longest line of a message accepted (the session's bound for reply
    // lines is far shorter).
    static constexpr size_t MaxMessageLine = 8 * 1024 * 1024;

    using TProgress = std::function<void(int64_t done, int64_t total)>;
    // The octets received of the messages retrieved, and the listed size of
    // all that are to be retrieved (0 when unknown); called for every line,
    // `always` once before the first retrieval and after the last.
    using TOctetsProgress = std::function<void(int64_t received, int64_t total, bool always)>;

    TMailboxArchiver(TPop3Client& pop, int readTimeout, std::function<bool()> cancelled, TProgress progress,
                     TOctetsProgress octets = nullptr);

    // Keeps and deletes the messages `numbers` (of `count` in the mailbox);
    // counts in `result` (Accepted, Refused, Copies); `deletionsSent` is set
    // once a DELE has gone out.
    void Run(const std::vector<int64_t>& numbers, int32_t count, bool pipelined, TMessageSink& sink,
             TEmptyResult& result, bool& deletionsSent);
    // The messages whose deletion the server accepted in Run.
    const std::vector<TRetrievedMessage>& AcceptedDeletions() const noexcept { return Deleted; }

private:
    void ReadLists(int32_t count, bool pipelined);
    void ForgetSharedUids();
    void Exchange(bool pipelined, TMessageSink& sink, TEmptyResult& result, bool& deletionsSent);
    void SendSome(TPop3Pipeline& pipeline, TMessageSink& sink, TEmptyResult& result, bool& deletionsSent);
    void AddDeletion(TPop3Pipeline& pipeline, size_t index, TEmptyResult& result);
    // The reply to the RETR of Targets[index], its status `ok`.
    void ReadMessage(size_t index, bool ok, TMessageSink& sink, TEmptyResult& result);
    void SinkFailed(size_t index, TEmptyResult& result, const std::exception_ptr& error);
    // Flushes the sink when enough has ended, or when `always`; the ended
    // messages may be deleted then.
    void FlushSink(TMessageSink& sink, TEmptyResult& result, bool always);

    TPop3Client& Pop;
    int ReadTimeout;
    std::function<bool()> Cancelled;
    TProgress Progress;
    TOctetsProgress OctetsProgress;
    // The listed size of the messages still to be retrieved or retrieved: a
    // message found held already, or refused by the server, leaves it.
    int64_t OctetsToReceive = 0;
    std::unordered_map<int64_t, std::string> Uids;
    std::unordered_map<int64_t, int64_t> Sizes;
    std::vector<TRetrievedMessage> Targets;
    size_t Next = 0;
    // Copies flushed (or held already) whose DELE has not gone out.
    std::vector<size_t> ToDelete;
    // Ended in the sink and not yet flushed (and whether saved now rather
    // than found saved before), with their listed octets.
    std::vector<std::pair<size_t, bool>> Unflushed;
    int64_t UnflushedOctets = 0;
    // The RETR sent and not yet answered, and the listed size of their
    // messages.
    size_t Retrievals = 0;
    int64_t MessageOctets = 0;
    // False once the sink has failed: nothing more is retrieved.
    bool Saving = true;
    int64_t Done = 0;
    std::vector<TRetrievedMessage> Deleted;
};

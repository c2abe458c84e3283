/*
 * Keeps local copies of mailbox messages through a TMessageSink and deletes a message from the
 * server only after its copy has been flushed. Run reads the unique-id and size lists, drops ids
 * shared by several messages and builds Targets. Exchange then loops: FlushSink turns flushed
 * copies into pending deletions, SendSome queues DELE and RETR commands in a TPop3Pipeline, and
 * ReadReply runs the reply callbacks that update the counters. The first sink failure stops all
 * further saving, but deletions already earned still go out.
 */
#include "net/MailboxArchiver.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "net/MailboxOverview.h"
#include "net/MailboxSession.h"
#include "net/MessageLists.h"
#include "net/Pop3Client.h"
#include "net/Pop3Pipeline.h"

namespace {

std::string RetrieveCommand(int64_t number) {
    return "RETR " + std::to_string(number);
}

std::string DeleteCommand(int64_t number) {
    return "DELE " + std::to_string(number);
}

// The text of an exception held in a pointer, for FailedText; an exception not derived from
// std::exception gets a fixed text.
std::string TextOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace

TMailboxArchiver::TMailboxArchiver(TPop3Client& pop, int readTimeout, std::function<bool()> cancelled,
                                   TProgress progress, TOctetsProgress octets)
    : Pop(pop),
      ReadTimeout(readTimeout),
      Cancelled(std::move(cancelled)),
      Progress(std::move(progress)),
      OctetsProgress(std::move(octets)) {}

void TMailboxArchiver::Run(const std::vector<int64_t>& numbers, int32_t count, bool pipelined, TMessageSink& sink,
                           TEmptyResult& result, bool& deletionsSent) {
    result.Copies.Asked = true;
    // Asked is set even when nothing is done, so the summary still reports a copy-keeping run.
    if (numbers.empty() || Cancelled()) {
        return;
    }
    ReadLists(count, pipelined);
    // An id list that is empty before shared ids are dropped means the server gave none, so copies
    // are recognised by content and size.
    result.Copies.WithoutUids = Uids.empty();
    ForgetSharedUids();
    int64_t octets = 0;
    for (const int64_t number : numbers) {
        TRetrievedMessage message;
        message.Number = number;
        // A message absent from the lists keeps an empty Uid, so Holds is never asked about it,
        // and keeps the default Size; only known sizes count toward octets.
        if (const auto uid = Uids.find(number); uid != Uids.end()) {
            message.Uid = std::move(uid->second);
        }
        if (const auto size = Sizes.find(number); size != Sizes.end()) {
            message.Size = size->second;
            octets += size->second;
        }
        Targets.push_back(std::move(message));
    }
    Uids.clear();
    Sizes.clear();
    try {
        sink.Starting(static_cast<int64_t>(Targets.size()), octets);
    } catch (...) {
        // Targets is not empty here, because numbers was not. A sink that cannot start counts as
        // failing at the first message, and nothing is retrieved or deleted.
        result.Copies.FailedAt = Targets.front().Number;
        result.Copies.FailedText = TextOf(std::current_exception());
        return;
    }
    OctetsToReceive = octets;
    Exchange(pipelined, sink, result, deletionsSent);
}

void TMailboxArchiver::ReadLists(int32_t count, bool pipelined) {
    TMessageLists(Pop, ReadTimeout, pipelined)
        .Read(
            [this, count](int64_t number, std::string uid) {
                // Entries numbered above count are ignored.
                if (number <= count) {
                    Uids[number] = std::move(uid);
                }
            },
            [this, count](int64_t number, int64_t size) {
                if (number <= count) {
                    Sizes[number] = size;
                }
            },
            Cancelled);
}

// An id given to more than one message could match the wrong copy, so every message bearing it is
// treated as having no id: ids a, b, a leave only b.
void TMailboxArchiver::ForgetSharedUids() {
    std::unordered_map<std::string, int> uses;
    for (const auto& [number, uid] : Uids) {
        ++uses[uid];
    }
    std::erase_if(Uids, [&uses](const auto& entry) { return uses[entry.second] > 1; });
}

void TMailboxArchiver::SendSome(TPop3Pipeline& pipeline, TMessageSink& sink, TEmptyResult& result,
                                bool& deletionsSent) {
    if (Cancelled() || !pipeline.WantsMore()) {
        return;
    }
    bool deleting = false;
    // The deletions first: their copies are safe, and each one sent is a
    // message fewer left behind if the run is cut off.
    size_t taken = 0;
    // The 2 is the CR LF ending each command. Deletions stop at the first one the pipeline cannot
    // fit, and the rest wait for the next round.
    while (taken < ToDelete.size() && pipeline.Fits(DeleteCommand(Targets[ToDelete[taken]].Number).size() + 2)) {
        AddDeletion(pipeline, ToDelete[taken], result);
        deleting = true;
        ++taken;
    }
    ToDelete.erase(ToDelete.begin(), ToDelete.begin() + static_cast<std::ptrdiff_t>(taken));
    // Retrievals are queued only while saving works. The first one that does not fit, or that
    // would push the RETRs in flight past RetrieveOctets, waits for a later round.
    while (Saving && Next < Targets.size()) {
        const TRetrievedMessage& message = Targets[Next];
        bool held = false;
        if (!message.Uid.empty()) {
            try {
                held = sink.Holds(message);
            } catch (...) {
                SinkFailed(Next, result, std::current_exception());
                break;
            }
        }
        const int64_t size = std::max<int64_t>(message.Size, 0);
        const std::string command = held ? DeleteCommand(message.Number) : RetrieveCommand(message.Number);
        if (!pipeline.Fits(command.size() + 2) ||
            (!held && MessageOctets > 0 && MessageOctets + size > RetrieveOctets)) {
            break;
        }
        // A copy the sink already holds needs no transfer: the message is deleted at once and its
        // size leaves the octets still to receive.
        if (held) {
            ++result.Copies.AlreadyHeld;
            OctetsToReceive -= size;
            AddDeletion(pipeline, Next, result);
            deleting = true;
        } else {
            MessageOctets += size;
            ++Retrievals;
            const size_t index = Next;
            pipeline.Add({command, command, TPop3Pipeline::TReplyKind::Text,
                          [this, index, &sink, &result](bool ok) { ReadMessage(index, ok, sink, result); }, nullptr});
        }
        ++Next;
    }
    // deletionsSent becomes true once a batch holding a DELE is sent, and it is never reset here.
    pipeline.Send([deleting, &deletionsSent] { deletionsSent = deletionsSent || deleting; });
}

void TMailboxArchiver::AddDeletion(TPop3Pipeline& pipeline, size_t index, TEmptyResult& result) {
    pipeline.Add({DeleteCommand(Targets[index].Number), "DELE", TPop3Pipeline::TReplyKind::Status,
                  [this, index, &result](bool accepted) {
                      // Each DELE reply counts as accepted or refused; only accepted ones join
                      // Deleted, and every reply advances the progress.
                      ++(accepted ? result.Accepted : result.Refused);
                      if (accepted) {
                          Deleted.push_back(Targets[index]);
                      }
                      ++Done;
                      if (Progress) {
                          Progress(Done, static_cast<int64_t>(Targets.size()));
                      }
                  },
                  nullptr});
}

void TMailboxArchiver::Exchange(bool pipelined, TMessageSink& sink, TEmptyResult& result, bool& deletionsSent) {
    const int64_t total = static_cast<int64_t>(Targets.size());
    if (Progress) {
        Progress(0, total);
    }
    if (OctetsProgress) {
        OctetsProgress(result.Copies.Octets, OctetsToReceive, true);
    }
    TPop3Pipeline pipeline(Pop, pipelined, ReadTimeout);
    for (;;) {
        // With no retrieval in flight the sink is flushed whatever its backlog, so the last copies
        // become deletions before the pipeline can go idle.
        FlushSink(sink, result, Retrievals == 0);
        SendSome(pipeline, sink, result, deletionsSent);
        // Idle after SendSome means nothing is queued or awaited, which ends the run.
        if (pipeline.Idle()) {
            if (OctetsProgress) {
                OctetsProgress(result.Copies.Octets, OctetsToReceive, true);
            }
            break;
        }
        pipeline.ReadReply();
    }
}

void TMailboxArchiver::ReadMessage(size_t index, bool ok, TMessageSink& sink, TEmptyResult& result) {
    const TRetrievedMessage& message = Targets[index];
    --Retrievals;
    MessageOctets -= std::max<int64_t>(message.Size, 0);
    // A refused RETR: nothing is saved or deleted, and its octets are no longer expected.
    if (!ok) {
        OctetsToReceive -= std::max<int64_t>(message.Size, 0);
        ++result.Copies.NotRetrieved;
        ++Done;
        return;
    }
    bool writing = Saving;
    if (writing) {
        try {
            sink.Begin(message);
        } catch (...) {
            SinkFailed(index, result, std::current_exception());
            writing = false;
        }
    }
    // Extra read time in proportion to the announced size, in ms: size * 1000 /
    // SlowestOctetsPerSecond. A negative ReadTimeout stays as it is, and the sum is capped at
    // INT32_MAX.
    const int64_t allowance = std::max<int64_t>(message.Size, 0) * 1000 / SlowestOctetsPerSecond;
    const int timeout =
        ReadTimeout < 0 ? ReadTimeout : static_cast<int>(std::min<int64_t>(ReadTimeout + allowance, INT32_MAX));
    // A message may hold lines far longer than any reply line (a binary
    // attachment); each is still held whole, so it is bounded too.
    const size_t replyLineLength = Pop.Pop3().MaxLineLength;
    Pop.Pop3().MaxLineLength = std::max(replyLineLength, MaxMessageLine);
    // As LIST counts them: each line end as two octets, every byte before it
    // (a CR before CR LF included), after dot-unstuffing.
    int64_t received = 0;
    try {
        Pop.ReadDotTerminatedLines(timeout, [&](std::string_view line) {
            received += static_cast<int64_t>(line.size()) + 2;
            result.Copies.Octets += static_cast<int64_t>(line.size()) + 2;
            if (OctetsProgress) {
                OctetsProgress(result.Copies.Octets, OctetsToReceive, false);
            }
            if (!writing) {
                return;
            }
            try {
                sink.Line(line);
            } catch (...) {
                // A line the sink rejects abandons the copy, but the rest of the message is still
                // read so that the next reply lines up.
                sink.Abort();
                SinkFailed(index, result, std::current_exception());
                writing = false;
            }
        }, TPop3Client::TLinesTrace::CountOnly);
    } catch (...) {
        // The line limit is restored, and a copy in progress is abandoned, before the error leaves
        // the run.
        Pop.Pop3().MaxLineLength = replyLineLength;
        if (writing) {
            sink.Abort();
        }
        throw;
    }
    Pop.Pop3().MaxLineLength = replyLineLength;
    if (!writing) {
        return;
    }
    // A negative Size skips both length checks.
    if (message.Size >= 0 && received < message.Size) {
        // Part of the message never came (storage cut short, a size cached
        // before the file shrank): its copy would be all that is left of it.
        sink.Abort();
        ++result.Copies.Shorter;
        ++Done;
        return;
    }
    try {
        // End giving false means the sink found the copy already present. It counts as held, and
        // the message is still deleted after the flush.
        const bool saved = sink.End();
        if (!saved) {
            ++result.Copies.AlreadyHeld;
        }
        if (message.Size >= 0 && received > message.Size) {
            ++result.Copies.Longer;
        }
        // Not deletable yet: the copy waits in Unflushed until FlushSink has had the sink flush
        // it.
        Unflushed.emplace_back(index, saved);
        UnflushedOctets += std::max<int64_t>(message.Size, 0);
    } catch (...) {
        sink.Abort();
        SinkFailed(index, result, std::current_exception());
    }
}

void TMailboxArchiver::FlushSink(TMessageSink& sink, TEmptyResult& result, bool always) {
    // Flushes when forced, or once FlushMessages copies or FlushOctets octets are waiting. Only a
    // successful flush makes the copies deletions and counts them as Saved.
    if (Unflushed.empty() || !(always || Unflushed.size() >= FlushMessages || UnflushedOctets >= FlushOctets)) {
        return;
    }
    // Taken out first so that a failing flush drops the whole batch, and none of those messages is
    // ever deleted.
    std::vector<std::pair<size_t, bool>> ended = std::move(Unflushed);
    Unflushed.clear();
    UnflushedOctets = 0;
    try {
        sink.Flush();
    } catch (...) {
        // None of them is known to be on the disk: none is deleted.
        SinkFailed(ended.front().first, result, std::current_exception());
        return;
    }
    for (const auto& [index, saved] : ended) {
        ToDelete.push_back(index);
        result.Copies.Saved += saved ? 1 : 0;
    }
}

void TMailboxArchiver::SinkFailed(size_t index, TEmptyResult& result, const std::exception_ptr& error) {
    // Only the first failure is recorded; later ones leave FailedAt and FailedText unchanged.
    if (Saving) {
        Saving = false;
        result.Copies.FailedAt = Targets[index].Number;
        result.Copies.FailedText = TextOf(error);
    }
}

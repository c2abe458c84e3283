#pragma once

// What the archive tests share: messages that break naive writers, and the
// archive read back as a mail reader reads it.

#include <cstddef>
#include <string>
#include <vector>

#include "archive/ArchiveSink.h"

// Messages as the server's store holds them (LF line ends): a line "." and
// "..", lines beginning "From " and ">From ", 8-bit text, binary bytes (NUL,
// lone CR), a line longer than a write block, an empty message and, when
// `largeOctets` is not 0, one of about that size.
std::vector<std::string> AwkwardMessages(size_t largeOctets = 0);

// The message as a POP3 server sends it: CR LF line ends.
std::string WithCrLf(const std::string& text);

// The messages in the archive as Python's mailbox module reads them (mbox:
// mboxrd quoting undone), sorted; raises std::runtime_error when Python
// cannot read it.
std::vector<std::string> ReadWithPython(TArchiveFormat format, const std::string& path);

// The number of messages NeoMutt finds when it opens the archive read-only
// (the "Msgs:" of its status line), with no configuration of its own, on a
// terminal of `script`; raises std::runtime_error when it shows no count
// within a minute.
size_t CountWithNeoMutt(const std::string& path);

// `messages` sorted, for comparing with ReadWithPython.
std::vector<std::string> Sorted(std::vector<std::string> messages);

// Empty when `saved` and `expected` hold the same messages (both sorted);
// otherwise a short account of the first difference (sizes, offset and the
// bytes around it), where a plain comparison would print megabytes.
std::string MismatchOf(const std::vector<std::string>& saved, const std::vector<std::string>& expected);

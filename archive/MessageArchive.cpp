#include "archive/MessageArchive.h"

#include <algorithm>
#include <cctype>

#include "archive/ArchiveError.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The Message-ID of a header (lines separated by LF, folded lines allowed),
// with its blanks and control characters dropped: only an identity, never
// shown. Empty without one.
std::string MessageIdOf(std::string_view header) {
    std::string id;
    bool inField = false;
    size_t start = 0;
    while (start < header.size()) {
        size_t stop = header.find('\n', start);
        if (stop == std::string_view::npos) {
            stop = header.size();
        }
        const std::string_view line = header.substr(start, stop - start);
        start = stop + 1;
        const bool continued = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (inField && continued) {
            id.append(line);
            continue;
        }
        if (inField) {
            break;
        }
        if (StartsWithNoCase(line, "Message-ID:")) {
            inField = true;
            id.append(line.substr(11));
        }
    }
    std::erase_if(id, [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
    return id;
}

}  // namespace

TMessageArchive::~TMessageArchive() = default;

void TMessageArchive::OpenIndex(const std::string& path) {
    Index = std::make_unique<TArchiveIndex>(path);
    const std::vector<TUnfinishedCopy>& unfinished = Index->Unfinished();
    if (!unfinished.empty()) {
        const std::vector<bool> whole = SettleUnfinished(unfinished);
        std::vector<std::string> held;
        for (size_t i = 0; i < unfinished.size() && i < whole.size(); ++i) {
            if (whole[i] && !Index->Holds(unfinished[i].Key)) {
                held.push_back(unfinished[i].Key);
            }
        }
        Index->Held(held);
    }
    Index->ClearUnfinished();
}

bool TMessageArchive::HoldsUid(std::string_view uid) const {
    return !uid.empty() && Index->Holds("U " + std::string(uid));
}

void TMessageArchive::Begin(std::string_view uid, int64_t size) {
    Abort();
    Size = size;
    Held.clear();
    Known = false;
    if (!uid.empty()) {
        Key = "U " + std::string(uid);
        StartCopy();
        return;
    }
    Key.clear();
    HoldingHeader = true;
}

void TMessageArchive::StartCopy() {
    HoldingHeader = false;
    Known = !Key.empty() && Index->Holds(Key);
    if (Known) {
        Held.clear();
        return;
    }
    const std::string locator = OpenMessage();
    Writing = true;
    if (!Key.empty()) {
        Index->Writing(locator, Key);
    }
}

// The header is complete (or too long to hold): the key is known.
void TMessageArchive::LeaveHeader() {
    const std::string id = MessageIdOf(Held);
    Key = id.empty() ? std::string() : "M " + std::to_string(Size) + " " + id;
    std::string header = std::move(Held);
    Held.clear();
    StartCopy();
    if (!Writing) {
        return;
    }
    size_t start = 0;
    while (start < header.size()) {
        const size_t stop = header.find('\n', start);
        WriteLine(std::string_view(header).substr(start, stop - start));
        start = stop + 1;
    }
}

void TMessageArchive::Append(std::string_view line) {
    if (HoldingHeader) {
        Held.append(line).push_back('\n');
        if (line.empty() || Held.size() >= MaxHeaderHeld) {
            LeaveHeader();
        }
        return;
    }
    if (Writing) {
        try {
            WriteLine(line);
        } catch (...) {
            Abort();
            throw;
        }
    }
}

TCopyOutcome TMessageArchive::Commit() {
    try {
        if (HoldingHeader) {
            LeaveHeader();
        }
        if (!Writing) {
            return TCopyOutcome::AlreadyHeld;
        }
        FinishMessage();
        Writing = false;
        if (!Key.empty()) {
            Unflushed.push_back(Key);
        }
    } catch (...) {
        Abort();
        throw;
    }
    return TCopyOutcome::Saved;
}

void TMessageArchive::Flush() {
    std::vector<std::string> keys = std::move(Unflushed);
    Unflushed.clear();
    FlushMessages();
    Index->Held(keys);
}

void TMessageArchive::Abort() noexcept {
    if (Writing) {
        DiscardMessage();
    }
    Writing = false;
    HoldingHeader = false;
    Held.clear();
}

/*
 * Builds messages that break naive archive writers and reads an archive back through outside
 * programs. ReadWithPython and CountWithNeoMutt both run a shell command through Output, which
 * captures standard output and standard error together with whether the command exited with 0.
 * ReadWithPython takes the number the script prints as a count and reads that many numbered .eml
 * files from a temporary directory. Sorted gives read-back and expected lists one order, so that
 * MismatchOf can compare them pair by pair.
 */
#include "tests/archive/ArchiveTestSupport.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/fixtures/TempDir.h"

namespace {

// Each n gets its own sender, subject and Message-ID, so no two awkward messages share a
// Message-ID.
std::string Header(int n) {
    return "From: Sender " + std::to_string(n) + " <s" + std::to_string(n) +
           "@example.org>\nTo: purlox@example.org\nSubject: awkward " + std::to_string(n) + "\nMessage-ID: <awkward-" +
           std::to_string(n) + "@example.org>\n";
}

// What the command writes to standard output and standard error, and whether it
// exited with 0.
std::pair<std::string, bool> Output(const std::string& command) {
    // The "2>&1" folds the error stream into the captured text, so a failure's own message ends up
    // in the thrown error.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot start " + command);
    }
    std::string output;
    char buffer[4096];
    // Reads until fread returns 0, which happens at the end of the output or on an error.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    // pclose yields a wait status, so success needs both a normal exit and code 0; a command ended
    // by a signal, or by `timeout`, counts as a failure.
    const int status = ::pclose(pipe);
    return {output, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

std::string ReadFile(const std::string& path) {
    // Binary mode hands the bytes back exactly as they were written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<std::string> AwkwardMessages(size_t largeOctets) {
    std::vector<std::string> messages;
    // A line of "." alone ends a POP3 multi-line reply, so these lines only survive if the session
    // undoes dot-stuffing.
    messages.push_back(Header(1) + "\n.\n..\n...leading dots\n.\nend\n");
    // Under mboxrd, "From " and ">From " lines are quoted and unquoted, while "From" with no space
    // is not; this one message covers each of these cases.
    messages.push_back(Header(2) + "\nFrom the start of a line\n>From quoted once\n>>From twice\nFrom \nFrom\n");
    messages.push_back(Header(3) +
                       "Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: 8bit\n\n"
                       "Gr\xfc\xdf"
                       "e aus K\xf6ln, \xe9t\xe9 \xff\x80\n");
    std::string binary;
    // A fixed seed makes the 20000 bytes the same on every run, so any failure can be repeated.
    std::mt19937 random(16);
    for (int i = 0; i < 20000; ++i) {
        char c = static_cast<char>(random() & 0xff);
        // Line ends are the store's LF; a CR right before one would be taken
        // for part of a CR LF line end.
        if (c == '\r' && !binary.empty() && binary.back() == '\r') {
            c = 'x';
        }
        binary.push_back(c);
        // Every CR gets an 'x' after it, so no CR ever stands directly before a LF, including the
        // LF added after the binary part.
        if (c == '\r') {
            binary.push_back('x');
        }
    }
    messages.push_back(
        Header(4) + "MIME-Version: 1.0\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n\n" +
        binary + "\n");
    // A single 150 KiB line, longer than a write block.
    messages.push_back(Header(5) + "\n" + std::string(150 * 1024, 'L') + "\nshort\n");
    messages.push_back(std::string());
    messages.push_back("Subject: no identity at all\n\nbody\n");
    if (largeOctets > 0) {
        std::string large = Header(6) + "\n";
        const std::string line = std::string(75, 'b') + "\n";
        // Whole 76-byte lines are added until the size reaches largeOctets, so the message goes
        // past it by less than 76 bytes.
        while (large.size() < largeOctets) {
            large += line;
        }
        messages.push_back(std::move(large));
    }
    return messages;
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    // Only a capacity hint, assuming about one LF in every 32 bytes.
    out.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        // A CR goes before every LF, even one that already has a CR: "a\r\n" becomes "a\r\r\n".
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::vector<std::string> ReadWithPython(TArchiveFormat format, const std::string& path) {
    TTempDir out("purlox-read-mailbox");
    const std::string script = std::string(PURLOX_TEST_SOURCE_DIR) + "/read_mailbox.py";
    // The script gets three arguments: the format word, the archive path and the directory it
    // fills.
    const auto [output, exited] = Output("/usr/bin/python3 '" + script + "' " +
                                         (format == TArchiveFormat::Mbox ? "mbox" : "maildir") + " '" + path + "' '" +
                                         out.Path().string() + "'");
    if (!exited) {
        throw std::runtime_error("Python could not read " + path + ": " + output);
    }
    // stoul parses the leading number of the output and throws if the output starts with no
    // digits.
    const size_t count = std::stoul(output);
    std::vector<std::string> messages;
    // Reads the files named 0.eml up to count-1.eml.
    for (size_t i = 0; i < count; ++i) {
        messages.push_back(ReadFile(out.File(std::to_string(i) + ".eml")));
    }
    // Sorted, because the order in which a Maildir directory is read is not fixed.
    return Sorted(std::move(messages));
}

size_t CountWithNeoMutt(const std::string& path) {
    // A home of its own, so that no configuration, folder or cache of the
    // machine's user takes part; the folder set so that NeoMutt does not ask
    // to make ~/Mail. It reads the archive, draws its index with the count,
    // and leaves at the <exit> pushed for it.
    TTempDir home("purlox-neomutt-home");
    const std::string neomutt = "neomutt -n -F /dev/null -R -e 'set folder=" + path + "' -f '" + path +
                                "' -e 'push <exit>'";
    const auto [output, exited] =
        Output("HOME='" + home.Path().string() + "' TERM=xterm COLUMNS=160 LINES=40 timeout 60 script -qec \"" +
               neomutt + "\" /dev/null </dev/null");
    const std::string marker = "[Msgs:";
    const size_t at = output.find(marker);
    if (!exited || at == std::string::npos) {
        throw std::runtime_error("NeoMutt could not read " + path + ": " + output);
    }
    // The count is the number that follows "[Msgs:"; stoul skips any blanks before it.
    return std::stoul(output.substr(at + marker.size()));
}

std::vector<std::string> Sorted(std::vector<std::string> messages) {
    std::sort(messages.begin(), messages.end());
    return messages;
}

std::string MismatchOf(const std::vector<std::string>& saved, const std::vector<std::string>& expected) {
    // Counts are compared first, because the pairwise walk below needs lists of equal length.
    if (saved.size() != expected.size()) {
        return std::to_string(saved.size()) + " messages saved, " + std::to_string(expected.size()) + " expected";
    }
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == expected[i]) {
            continue;
        }
        // If one message is a prefix of the other, `at` becomes the shorter one's length.
        const auto [a, b] = std::mismatch(saved[i].begin(), saved[i].end(), expected[i].begin(), expected[i].end());
        const size_t at = static_cast<size_t>(a - saved[i].begin());
        const auto around = [at](const std::string& text) {
            // The window opens 20 bytes before the difference, or at 0, and spans up to 40 bytes.
            // For example, at = 5 shows bytes 0 to 39.
            const size_t from = at >= 20 ? at - 20 : 0;
            std::string shown;
            for (const char c : text.substr(from, 40)) {
                shown +=
                    c >= ' ' && c < 0x7f ? std::string(1, c) : "\\x" + std::to_string(static_cast<unsigned char>(c));
            }
            return shown;
        };
        return "message " + std::to_string(i) + " (" + std::to_string(saved[i].size()) + " octets saved, " +
               std::to_string(expected[i].size()) + " expected) differs at " + std::to_string(at) + ": saved \"" +
               around(saved[i]) + "\", expected \"" + around(expected[i]) + "\"";
    }
    // Empty means equal; the tests compare the result with "".
    return std::string();
}

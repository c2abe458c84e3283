#pragma once

#include <string>

// What is at the path the copies are to go to, looked at before anything is
// sent to the server, so that a wrong path costs nothing.
enum class TArchivePathKind {
    Missing,    // nothing there yet: the archive makes it
    Folder,     // a folder (a Maildir, or one to become one)
    EmptyFile,  // a regular file of no bytes
    Mbox,       // a regular file that starts like an mbox ("From ")
    OtherFile,  // a regular file with other text: appending mail to it would mix the two
};

// Looks at an archive's path without waiting on it (a FIFO is never opened
// for reading or writing). Links are followed.
class TArchivePath {
public:
    // Raises EArchiveError when the path can never hold copies: a FIFO, a
    // socket or a device (TSystemFile::NotRegularText), or a link whose
    // target does not exist ("it is a link to \"TARGET\", which does not
    // exist"). Anything else that goes wrong (no permission, a missing
    // folder above it) is left for the archive's own opening to report.
    static TArchivePathKind Examine(const std::string& path);
};

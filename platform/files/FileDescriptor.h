#pragma once

// Owns one open file descriptor and closes it when it goes, so that no way out
// of a function that opened a file leaks it. A negative number (what open()
// answers when it fails) owns nothing. Closing here ignores the result: a
// caller that must know whether its writes reached the file closes through
// its own checked path instead.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) noexcept;
    ~TFileDescriptor();
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    // The descriptor, negative when there is none.
    int Value() const noexcept { return Fd; }
    bool IsOpen() const noexcept { return Fd >= 0; }

private:
    int Fd;
};

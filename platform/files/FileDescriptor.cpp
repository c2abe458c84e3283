/*
 * Closes the owned descriptor at destruction unless it is negative.
 */
#include "platform/files/FileDescriptor.h"

#include <unistd.h>

TFileDescriptor::TFileDescriptor(int fd) noexcept : Fd(fd) {}

TFileDescriptor::~TFileDescriptor() {
    if (Fd >= 0) {
        close(Fd);
    }
}

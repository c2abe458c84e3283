/*
 * Keeps consumed bytes in place behind the Start offset; Size, Data, View and Find all count from
 * that offset.
 */
#include "net/IdBuffer.h"

#include "net/IdException.h"

namespace {

// Below this many consumed bytes compacting is not worth a move.
constexpr size_t CompactThreshold = 4096;

}  // namespace

void TIdBuffer::Append(const char* data, size_t count) {
    if (count > 0) {
        Bytes.append(data, count);
    }
}

void TIdBuffer::Clear() noexcept {
    std::string().swap(Bytes);
    Start = 0;
}

void TIdBuffer::DiscardFront(size_t count) {
    if (count > Size()) {
        throw EIdNotEnoughDataInBuffer();
    }
    // Dropping everything goes through Clear, so memory is released instead of Start moving on.
    if (count == Size()) {
        Clear();
        return;
    }
    Start += count;
    // Compacts once at least 4096 bytes are consumed and they outweigh the rest: Start 5000 with
    // 3000 left erases; Start 5000 with 6000 left waits.
    if (Start >= CompactThreshold && Start >= Size()) {
        Bytes.erase(0, Start);
        Start = 0;
    }
}

size_t TIdBuffer::Find(std::string_view pattern, size_t from) const noexcept {
    return View().find(pattern, from);
}

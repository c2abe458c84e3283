#include "net/IdBuffer.h"

#include "net/IdException.h"

namespace {

// Below this many consumed bytes compacting is not worth a move.
constexpr size_t kCompactThreshold = 4096;

}  // namespace

void TIdBuffer::Append(const char* data, size_t count) {
    if (count > 0) {
        bytes_.append(data, count);
    }
}

void TIdBuffer::Clear() noexcept {
    std::string().swap(bytes_);
    start_ = 0;
}

void TIdBuffer::DiscardFront(size_t count) {
    if (count > Size()) {
        throw EIdNotEnoughDataInBuffer();
    }
    if (count == Size()) {
        Clear();
        return;
    }
    start_ += count;
    if (start_ >= kCompactThreshold && start_ >= Size()) {
        bytes_.erase(0, start_);
        start_ = 0;
    }
}

size_t TIdBuffer::Find(std::string_view pattern, size_t from) const noexcept {
    return View().find(pattern, from);
}

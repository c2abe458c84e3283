#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A growable block of received bytes that are consumed from the front.
// Discarding from the front only moves a read offset; the consumed bytes are
// given back when the rest is compacted (once they outweigh what remains) or
// when the buffer is emptied, so consuming many small lines out of one large
// block stays linear.
//
// Throws: EIdNotEnoughDataInBuffer (DiscardFront of more than Size()).
class TIdBuffer {
public:
    size_t Size() const noexcept { return Bytes.size() - Start; }
    const char* Data() const noexcept { return Bytes.data() + Start; }
    std::string_view View() const noexcept { return std::string_view(Bytes).substr(Start); }

    void Append(const char* data, size_t count);
    // Empties the buffer and releases its memory.
    void Clear() noexcept;
    // Drops the first `count` bytes; more than Size() raises and drops nothing.
    void DiscardFront(size_t count);
    // The offset of the first occurrence of `pattern` at or after `from`, or
    // std::string_view::npos.
    size_t Find(std::string_view pattern, size_t from = 0) const noexcept;

private:
    std::string Bytes;
    size_t Start = 0;
};

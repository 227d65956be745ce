#include "media/gif_lzw.h"

#include <algorithm>

namespace media {

namespace {

constexpr int kMinCodeSize = 8;
constexpr std::uint32_t kClearCode = 1u << kMinCodeSize;  // 256
constexpr std::uint32_t kEndCode = kClearCode + 1;
constexpr std::uint32_t kFirstCode = kClearCode + 2;
constexpr std::uint32_t kLastCode = 4095;  // the table is cleared when it would take this one

// Codes out as GIF wants them: least significant bit first, in sub-blocks
// of at most 255 bytes, each after its length byte.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {
        out_.clear();
        out_.reserve(4096);
        start_block();
    }
    void put(std::uint32_t code, int width) {
        bits_ |= std::uint64_t{code} << count_;
        count_ += width;
        while (count_ >= 8) {
            byte(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void finish() {
        if (count_ > 0) byte(static_cast<std::uint8_t>(bits_));
        const std::size_t length = out_.size() - block_ - 1;
        if (length == 0) out_.pop_back();
        else out_[block_] = static_cast<std::uint8_t>(length);
    }

private:
    void start_block() {
        block_ = out_.size();
        out_.push_back(0);
    }
    void byte(std::uint8_t b) {
        out_.push_back(b);
        if (out_.size() - block_ - 1 == 255) {
            out_[block_] = 255;
            start_block();
        }
    }

    std::vector<std::uint8_t>& out_;
    std::size_t block_ = 0;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

}  // namespace

GifLzw::GifLzw() : table_(new std::uint32_t[kSlots]()) {}

void GifLzw::compress(std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out) {
    std::uint32_t* table = table_.get();
    std::fill(table, table + kSlots, 0u);
    CodeWriter writer(out);
    int width = kMinCodeSize + 1;
    std::uint32_t free = kFirstCode;  // the code the next new string gets
    // A code goes out at the present width; the width grows once the next
    // free code no longer fits it.
    auto send = [&](std::uint32_t code) {
        writer.put(code, width);
        if (free >= (1u << width) && width < 12) ++width;
    };
    send(kClearCode);

    std::uint32_t prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const std::uint32_t key = prefix << 8 | pixels[i];
        std::size_t slot = (key * 0x9E3779B1u) >> (32 - 13);
        std::uint32_t entry;
        while ((entry = table[slot]) != 0 && entry >> 12 != key) slot = (slot + 1) & (kSlots - 1);
        if (entry) {
            prefix = entry & 4095;
            continue;
        }
        send(prefix);
        if (free >= kLastCode) {
            send(kClearCode);
            std::fill(table, table + kSlots, 0u);
            free = kFirstCode;
            width = kMinCodeSize + 1;
        } else {
            table[slot] = key << 12 | free++;
        }
        prefix = pixels[i];
    }
    send(prefix);
    send(kEndCode);
    writer.finish();
}

}  // namespace media

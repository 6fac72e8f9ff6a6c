// Plaitwork's gzip compression: LoadLibs, DeflateValue and InflateValue, through the zlib
// library loaded at run time (strings/detail/zlib_library.h).
//
// Output is written straight into one block that grows as needed and becomes the value's buffer
// only when the whole stream has gone through, so a failure leaves the value and GZIPPED as they
// were. The zlib stream is ended on every path once it has been set up. Decompression stops at
// 1 GiB of output, so that a small "bomb" that expands without end costs at most that.
#include <algorithm>
#include <climits>
#include <limits>
#include <string>
#include <utility>

#include "strings/detail/binary_texts.h"
#include "strings/detail/index_math.h"
#include "strings/detail/zlib_library.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr int kLibraryMissing = -99;
constexpr int kNoOutputMemory = -98;
constexpr int kGzipWindowBits = 31;    // 15 with the gzip wrapper
constexpr int kDetectHeaderBits = 47;  // 15 with a zlib or gzip header detected
constexpr int kMemoryLevel = 9;
constexpr Index kSmallestInflateBuffer = 16;
constexpr Index kLargestInflateBuffer = 16 * 1024 * 1024;
// The most bytes InflateValue writes: a stream that expands further is refused (-98).
constexpr Index kLargestInflatedValue = Index{1} << 30;
constexpr int kGzipMagic[] = {0x1F, 0x8B};

// The output of one call, gathered in one block of the library's allocator that grows as the
// stream writes into it (never past `limit` + 1 bytes, so that a longer output shows itself
// without being held); freed when the call ends unless the value takes it.
class OutputSink {
  public:
    OutputSink(Index firstSize, Index limit)
        : limit_(limit), size_(std::min(firstSize, limit + 1)), block_(MemAlloc(size_)) {}
    ~OutputSink() { MemFree(block_); }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    [[nodiscard]] bool ok() const { return block_ != nullptr; }
    // Points the stream's output at the free room, growing the block when it is full; false
    // when it cannot grow (past the limit, or no memory).
    bool Offer(z_stream& stream) {
        if (used_ == size_ && !Grow()) return false;
        const Index room = std::min<Index>(size_ - used_, UINT_MAX);
        stream.next_out = reinterpret_cast<Bytef*>(block_ + used_);
        stream.avail_out = static_cast<uInt>(room);
        offered_ = room;
        return true;
    }
    // Counts what the last call wrote.
    void Collect(const z_stream& stream) { used_ += offered_ - stream.avail_out; }
    [[nodiscard]] bool WithinLimit() const { return used_ <= limit_; }
    // Hands the block and its sizes over; the sink is empty afterwards.
    char* Release(Index& size, Index& used) {
        size = size_;
        used = used_;
        return std::exchange(block_, nullptr);
    }

  private:
    bool Grow() {
        if (size_ > limit_) return false;
        const Index grown = std::min(detail::SaturatedSum(size_, size_), limit_ + 1);
        char* block = MemRealloc(block_, grown);
        if (block == nullptr) return false;
        block_ = block;
        size_ = grown;
        return true;
    }

    Index limit_;
    Index size_;
    char* block_;
    Index used_ = 0;
    Index offered_ = 0;
};

// Feeds the input to the stream in pieces that its 32-bit counter can hold.
class InputFeed {
  public:
    explicit InputFeed(std::string_view input) : rest_(input) {}
    void Refill(z_stream& stream) {
        if (stream.avail_in > 0 || rest_.empty()) return;
        const std::size_t piece = std::min<std::size_t>(rest_.size(), UINT_MAX);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest_.data()));
        stream.avail_in = static_cast<uInt>(piece);
        rest_.remove_prefix(piece);
    }
    [[nodiscard]] bool Exhausted(const z_stream& stream) const {
        return rest_.empty() && stream.avail_in == 0;
    }
    // After a finished member: skips the zero bytes that may pad it and tells whether another
    // gzip member follows (it begins with the magic bytes 1f 8b).
    bool AtNextGzipMember(z_stream& stream) {
        for (Refill(stream); stream.avail_in > 0 && *stream.next_in == 0; Refill(stream)) {
            ++stream.next_in;
            --stream.avail_in;
        }
        return ByteAt(stream, 0) == kGzipMagic[0] && ByteAt(stream, 1) == kGzipMagic[1];
    }

  private:
    // The input byte `k` places ahead; -1 past the end.
    [[nodiscard]] int ByteAt(const z_stream& stream, std::size_t k) const {
        if (k < stream.avail_in) return stream.next_in[k];
        k -= stream.avail_in;
        return k < rest_.size() ? static_cast<unsigned char>(rest_[k]) : -1;
    }

    std::string_view rest_;
};

// Runs deflate to the end of a finished gzip member; Z_OK, kNoOutputMemory or zlib's error.
int DeflateAll(const detail::ZlibEntryPoints& zlib, z_stream& stream, InputFeed& feed,
               OutputSink& output) {
    for (;;) {
        feed.Refill(stream);
        if (!output.Offer(stream)) return kNoOutputMemory;
        const int flush = feed.Exhausted(stream) ? Z_FINISH : Z_NO_FLUSH;
        const int result = zlib.deflate(&stream, flush);
        if (result != Z_OK && result != Z_STREAM_END) return result;
        output.Collect(stream);
        if (result == Z_STREAM_END) return Z_OK;
    }
}

// Runs inflate until the stream ends or the input runs out; Z_OK, kNoOutputMemory (the output
// passed its limit or memory ran out) or zlib's error. A gzip stream may hold several members,
// one after the other (gzip -d reads them all): each is inflated.
int InflateAll(const detail::ZlibEntryPoints& zlib, z_stream& stream, InputFeed& feed,
               OutputSink& output) {
    for (;;) {
        feed.Refill(stream);
        if (!output.Offer(stream)) return kNoOutputMemory;
        const int result = zlib.inflate(&stream, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return result;
        output.Collect(stream);
        if (!output.WithinLimit()) return kNoOutputMemory;
        if (result == Z_STREAM_END) {
            if (!feed.AtNextGzipMember(stream)) return Z_OK;  // anything else after it is ignored
            const int reset = zlib.inflateReset(&stream);
            if (reset != Z_OK) return reset;
            continue;
        }
        if (stream.avail_out == 0) continue;      // the room was full: more output may wait
        if (feed.Exhausted(stream)) return Z_OK;  // input that ends early ends the stream
        if (result == Z_BUF_ERROR) return result;
    }
}

// Traces and records that the output could not be had; answers -98.
int NoGzipOutputMemory(Plaitwork& object, std::string_view method) {
    object.TraceText(detail::kNoGzipOutputMemory);
    object.RecordError(method, detail::kNoGzipOutputMemory);
    return kNoOutputMemory;
}

// The sink's block becomes the object's value buffer without a copy (cut to the used length
// where the object keeps exact buffers).
void TakeOutput(Plaitwork& object, OutputSink& output) {
    Index size = 0;
    Index used = 0;
    char* block = output.Release(size, used);
    object.BASE64 = 0;
    if (used == 0) {
        MemFree(block);
        object.ReleaseValue(false, false);
        return;
    }
    if (!object.USEBUFFER && size > used) {
        if (char* exact = MemRealloc(block, used)) {
            block = exact;
            size = used;
        }
    }
    object.AttachBuffer(block, size, used, false);
}

}  // namespace

int Plaitwork::LoadLibs() {
    const detail::ZlibLoad load = detail::LoadZlib();
    if (!load.entryPoints) {
        const std::string message = std::string(detail::kFailedToLoad) + detail::ZlibLibraryName();
        TraceText(message);
        RecordError(detail::kLoadLibsMethod, message);
        gzipLibraryLoaded_ = 0;
        return 1;
    }
    if (load.loadedNow) gzipLibraryLoaded_ = 1;
    return 0;
}

int Plaitwork::DeflateValue(int level) {
    if (GZIPPED) return 0;
    if (LoadLibs() != 0) return kLibraryMissing;
    const detail::ZlibEntryPoints& zlib = *detail::LoadZlib().entryPoints;
    if (!zlib.CanDeflate()) return kLibraryMissing;
    const std::string_view input = ValueReference();
    // Deflated data is never much longer than its input: the limit is only the allocator's.
    OutputSink output(static_cast<Index>(input.size()) + 20, std::numeric_limits<Index>::max() - 1);
    if (!output.ok()) return NoGzipOutputMemory(*this, detail::kDeflateValueMethod);
    z_stream stream{};
    int result = zlib.deflateInit2_(&stream, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                                    Z_DEFAULT_STRATEGY, zlib.version, sizeof(z_stream));
    if (result != Z_OK) return result;
    InputFeed feed(input);
    result = DeflateAll(zlib, stream, feed, output);
    zlib.deflateEnd(&stream);
    if (result == kNoOutputMemory) return NoGzipOutputMemory(*this, detail::kDeflateValueMethod);
    if (result != Z_OK) return result;
    TakeOutput(*this, output);
    GZIPPED = 1;
    return 0;
}

int Plaitwork::InflateValue() {
    if (!GZIPPED) return 0;
    if (LoadLibs() != 0) return kLibraryMissing;
    const detail::ZlibEntryPoints& zlib = *detail::LoadZlib().entryPoints;
    if (!zlib.CanInflate()) return kLibraryMissing;
    const std::string_view input = ValueReference();
    const Index firstSize = std::clamp<Index>(4 * static_cast<Index>(input.size()),
                                              kSmallestInflateBuffer, kLargestInflateBuffer);
    OutputSink output(firstSize, kLargestInflatedValue);
    if (!output.ok()) return NoGzipOutputMemory(*this, detail::kInflateValueMethod);
    z_stream stream{};
    int result = zlib.inflateInit2_(&stream, kDetectHeaderBits, zlib.version, sizeof(z_stream));
    if (result != Z_OK) return result;
    InputFeed feed(input);
    result = InflateAll(zlib, stream, feed, output);
    zlib.inflateEnd(&stream);
    if (result == kNoOutputMemory) return NoGzipOutputMemory(*this, detail::kInflateValueMethod);
    if (result != Z_OK) return result;
    TakeOutput(*this, output);
    GZIPPED = 0;
    return 0;
}

}  // namespace strings

// Plaitwork's gzip compression: LoadLibs, DeflateValue and InflateValue, through the zlib
// library loaded at run time (strings/detail/zlib_library.h).
//
// Output is produced in pieces of one output buffer and gathered; the value is replaced only
// when the whole stream has gone through, so a failure leaves the value and GZIPPED as they were.
#include <algorithm>
#include <climits>
#include <string>

#include "strings/detail/binary_texts.h"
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
constexpr int kGzipMagic[] = {0x1F, 0x8B};

// The output buffer of one call, freed when the call ends.
class OutputBuffer {
  public:
    explicit OutputBuffer(Index size) : size_(size), block_(MemAlloc(size)) {}
    ~OutputBuffer() { MemFree(block_); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    [[nodiscard]] bool ok() const { return block_ != nullptr; }
    // Points the stream's output at the empty buffer.
    void Offer(z_stream& stream) const {
        stream.next_out = reinterpret_cast<Bytef*>(block_);
        stream.avail_out = static_cast<uInt>(size_);
    }
    // Moves what the last calls wrote into `into`.
    void Collect(const z_stream& stream, std::string& into) const {
        into.append(block_, static_cast<std::size_t>(size_ - stream.avail_out));
    }

  private:
    Index size_;
    char* block_;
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

// Runs deflate to the end of a finished gzip member; Z_OK or zlib's error.
int DeflateAll(const detail::ZlibEntryPoints& zlib, z_stream& stream, InputFeed& feed,
               const OutputBuffer& output, std::string& into) {
    for (;;) {
        feed.Refill(stream);
        output.Offer(stream);
        const int flush = feed.Exhausted(stream) ? Z_FINISH : Z_NO_FLUSH;
        const int result = zlib.deflate(&stream, flush);
        if (result != Z_OK && result != Z_STREAM_END) return result;
        output.Collect(stream, into);
        if (result == Z_STREAM_END) return Z_OK;
    }
}

// Runs inflate until the stream ends or the input runs out; Z_OK or zlib's error. A gzip stream
// may hold several members, one after the other (gzip -d reads them all): each is inflated.
int InflateAll(const detail::ZlibEntryPoints& zlib, z_stream& stream, InputFeed& feed,
               const OutputBuffer& output, std::string& into) {
    for (;;) {
        feed.Refill(stream);
        output.Offer(stream);
        const int result = zlib.inflate(&stream, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return result;
        output.Collect(stream, into);
        if (result == Z_STREAM_END) {
            if (!feed.AtNextGzipMember(stream)) return Z_OK;  // anything else after it is ignored
            const int reset = zlib.inflateReset(&stream);
            if (reset != Z_OK) return reset;
            continue;
        }
        if (stream.avail_out == 0) continue;      // the buffer was full: more output may wait
        if (feed.Exhausted(stream)) return Z_OK;  // input that ends early ends the stream
        if (result == Z_BUF_ERROR) return result;
    }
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
    const OutputBuffer output(static_cast<Index>(input.size()) + 20);
    if (!output.ok()) {
        TraceText(detail::kNoGzipOutputMemory);
        return kNoOutputMemory;
    }
    z_stream stream{};
    int result = zlib.deflateInit2_(&stream, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                                    Z_DEFAULT_STRATEGY, zlib.version, sizeof(z_stream));
    if (result != Z_OK) return result;
    InputFeed feed(input);
    std::string compressed;
    result = DeflateAll(zlib, stream, feed, output, compressed);
    zlib.deflateEnd(&stream);
    if (result != Z_OK) return result;
    StoreValue(compressed, false);
    if (dataEnd_ != static_cast<Index>(compressed.size())) return kNoOutputMemory;
    GZIPPED = 1;
    return 0;
}

int Plaitwork::InflateValue() {
    if (!GZIPPED) return 0;
    if (LoadLibs() != 0) return kLibraryMissing;
    const detail::ZlibEntryPoints& zlib = *detail::LoadZlib().entryPoints;
    if (!zlib.CanInflate()) return kLibraryMissing;
    const std::string_view input = ValueReference();
    const Index bufferSize = std::clamp<Index>(4 * static_cast<Index>(input.size()),
                                               kSmallestInflateBuffer, kLargestInflateBuffer);
    const OutputBuffer output(bufferSize);
    if (!output.ok()) {
        TraceText(detail::kNoGzipOutputMemory);
        return kNoOutputMemory;
    }
    z_stream stream{};
    int result = zlib.inflateInit2_(&stream, kDetectHeaderBits, zlib.version, sizeof(z_stream));
    if (result != Z_OK) return result;
    InputFeed feed(input);
    std::string expanded;
    result = InflateAll(zlib, stream, feed, output, expanded);
    zlib.inflateEnd(&stream);
    if (result != Z_OK) return result;
    StoreValue(expanded, false);
    if (dataEnd_ != static_cast<Index>(expanded.size())) return kNoOutputMemory;
    GZIPPED = 0;
    return 0;
}

}  // namespace strings

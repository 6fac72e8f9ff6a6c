// Base64 with CR LF line breaks, as the packet key is built with it. Pure; any thread.
#include "net/core/net_base64.h"

namespace net {

std::string NetBase64Encode(std::string_view text, std::int32_t* length) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Only a length from 1 to the text's size cuts the input; any other value encodes the whole
    // text.
    if (*length > 0 && static_cast<std::size_t>(*length) <= text.size()) {
        text = text.substr(0, static_cast<std::size_t>(*length));
    }
    std::string out;
    std::size_t onLine = 0;
    const auto put = [&](char c) {
        // The break is written before the 77th character, never after the last one. So 57 input
        // bytes give exactly 76 characters and no CR LF.
        if (onLine == 76) {
            out += "\r\n";
            onLine = 0;
        }
        out += c;
        ++onLine;
    };
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const std::size_t left = text.size() - i;
        std::uint32_t group = static_cast<unsigned char>(text[i]) << 16;
        if (left > 1) group |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (left > 2) group |= static_cast<unsigned char>(text[i + 2]);
        put(kAlphabet[(group >> 18) & 63]);
        put(kAlphabet[(group >> 12) & 63]);
        // Padding: a last group of one byte gives two characters and "==", and one of two bytes
        // gives three characters and "=". For example, "M" encodes to "TQ==".
        put(left > 1 ? kAlphabet[(group >> 6) & 63] : '=');
        put(left > 2 ? kAlphabet[group & 63] : '=');
    }
    // The cut is applied after encoding, so it can fall inside a group or between CR and LF.
    if (out.size() > kMaxBase64Output) out.resize(kMaxBase64Output);
    *length = static_cast<std::int32_t>(out.size());
    return out;
}

}  // namespace net

// Error and trace texts of the string class's character-set, Unicode, normalisation and transfer
// encoding operations. The texts are the class's contract (callers and logs match them byte for
// byte), odd spellings included.
// Internal to strings/; any thread.
#pragma once

#include <string_view>

namespace strings::detail {

// Unicode conversions: method names given to RecordError and their messages.
inline constexpr std::string_view kAnsiToUtf16Method = "AnsiToUtf16";
inline constexpr std::string_view kUtf16ToAnsiMethod = "Utf16ToAnsi";
inline constexpr std::string_view kUtf8ToAnsiMethod = "Utf8ToAnsi";
inline constexpr std::string_view kUtf8ToUtf16Method = "Utf8ToUtf16";
inline constexpr std::string_view kUtf16To8Method = "Utf16To8";
inline constexpr std::string_view kNoDataToConvert =
    "There is no data to convert, the string length is zero";
inline constexpr std::string_view kAnsiToUnicodeFailed =
    "Converting ANSI String to Unicode failed.";
inline constexpr std::string_view kUtf16ToAnsiNoLength =
    "Cannot convert he string to ANSI, the length is zero, or an error occured calculating the "
    "length";
inline constexpr std::string_view kUtf16ToAnsiFailed = "Conversion from Unicode to ANSI failed";
inline constexpr std::string_view kUtf8ToUtf16Failed = "Conversion to UTF-16 failed";
inline constexpr std::string_view kUtf16To8NoText =
    "The passed string did not contain any text to convert, or an API error occured";
inline constexpr std::string_view kUtf16To8Failed = "Could not convert the passed string";

// Trace lines of the conversions.
inline constexpr std::string_view kAnsiToUtf8Failed = "AnsiToUtf8. Failed to convert to UTF-16";
inline constexpr std::string_view kToUnicodeInvalid = "ToUnicode: invalid encoding";

// Normalisation.
inline constexpr std::string_view kLoadNormalizeMethod = "LoadNormalize";

// Base64.
inline constexpr std::string_view kBase64EncodeMethod = "Base64Encode";
inline constexpr std::string_view kBase64DecodeMethod = "Base64Decode";
inline constexpr std::string_view kAlreadyBase64 =
    "Base64Encode: String is Already base 64 encoded : base64 property is true";
inline constexpr std::string_view kBase64EncodeTruncated =
    "The passed string was not large enough to hold the Base64 encoded data. The data has been "
    "truncated.";
inline constexpr std::string_view kBase64DecodeTruncated =
    "The passed string was not large enough to hold the Base64 decoded data. The data has been "
    "truncated.";

}  // namespace strings::detail

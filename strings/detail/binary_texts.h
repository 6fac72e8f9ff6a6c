// Error and trace texts of the typed binary access, compression, files, BLOBs and colours of the
// string class. The texts are the class's contract (callers and logs match them byte for byte),
// odd spellings included.
// Internal to strings/; any thread.
#pragma once

#include <string_view>

namespace strings::detail {

// SetBytes.
inline constexpr std::string_view kSetBytesMethod = "Plaitwork.SetBytes";
inline constexpr std::string_view kEmptyText = "Cannot store the passed string, the length is zero";
// kBadTypeName + the type name as written + kBadTypeNameEnd.
inline constexpr std::string_view kBadTypeName =
    "Cannot store the passed value, it is not of a valid type (";
inline constexpr std::string_view kBadTypeNameEnd = " is not supported)";

// Compression.
inline constexpr std::string_view kLoadLibsMethod = "LoadLibs";
inline constexpr std::string_view kFailedToLoad = "Failed to load ";
inline constexpr std::string_view kDeflateValueMethod = "DeflateValue";
inline constexpr std::string_view kInflateValueMethod = "InflateValue";
inline constexpr std::string_view kNoGzipOutputMemory = "Failed to get enough ram for gzip output";

// LoadFile.
inline constexpr std::string_view kLoadFileMethod = "LoadFile";
inline constexpr std::string_view kLoadBlankName = "Cannot load the file, the name is blank.";
inline constexpr std::string_view kLoadNameTooLong = "Cannot load the file, the name is too long.";
// kCouldNotOpen + name + ".".
inline constexpr std::string_view kCouldNotOpen = "Error loading the file, could not open ";
// kSizeZero + name + kSizeZeroEnd.
inline constexpr std::string_view kSizeZero =
    "Error loading the file, the file size is zero. no data to read (";
inline constexpr std::string_view kSizeZeroEnd = ").";
inline constexpr std::string_view kOffsetTooLarge =
    "Error loading the file, the offset is greater than the file length.";
inline constexpr std::string_view kReadFailed = "Error loading the file, the ReadFile API failed.";

// SaveFile.
inline constexpr std::string_view kSaveFileMethod = "SaveFile";
inline constexpr std::string_view kSaveBlankName =
    "Cannot save the file, the file name passed is blank.";
inline constexpr std::string_view kSaveNameTooLong =
    "Cannot save the file, the file name passed is too long.";
// kCreateFailed + name.
inline constexpr std::string_view kCreateFailed =
    "Could not save the file, the CreateFile API failed to create ";
inline constexpr std::string_view kAppendSeekFailed =
    "Failed to save the file, SetFilePointer failed, so could not append.";
// kWriteFailed + name.
inline constexpr std::string_view kWriteFailed =
    "Failed to save the file, WriteFile failed to write to ";

// BLOBs.
inline constexpr std::string_view kFromBlobMethod = "FromBlob";
inline constexpr std::string_view kFromBlobFailed =
    "The passed BLOB pointer was null or the BLOB did not contain any data.";
inline constexpr std::string_view kToBlobMethod = "ToBlob";
inline constexpr std::string_view kToBlobFailed = "The passed BLOB pointer was null";

// PeekRam: kPeekRam / kInvalidPeekRam + address + kPeekRamLength + length.
inline constexpr std::string_view kPeekRam = "PeekRam at ";
inline constexpr std::string_view kInvalidPeekRam = "INVALID PeekRam at ";
inline constexpr std::string_view kPeekRamLength = ", len=";

}  // namespace strings::detail

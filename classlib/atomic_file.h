// Whole-file reading and crash-safe replacing, for small settings files.
//
// WriteFileAtomically writes a temporary file beside the target, syncs it, renames it over the
// target and syncs the folder: after a crash the file is either the old one or the new one,
// never a mixture or empty. Not for large files or for files that others keep open for writing.
// Any thread may call these; two writers of one file must serialise themselves (the last rename
// wins).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace classlib {

// The file's bytes; "" when it does not exist; nullopt when it exists but cannot be read (or is
// not a regular file), so that a caller never mistakes an unreadable file for an empty one.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces the file's contents with `bytes`, keeping the permissions of the file it replaces
// (0644 for a new file). A symbolic link is followed: the file it points to is replaced and the
// link stays. A file without its owner's write bit is not written, even by the superuser. False
// when anything failed; the old file is then untouched, no temporary file is left behind, and
// `failure` (when given) says why, as a clerk could act on it ("the file is read-only", "No space
// left on device").
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                       std::string* failure = nullptr);

}  // namespace classlib

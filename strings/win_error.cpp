// errno -> Windows error number, and the texts of those numbers.
#include "strings/win_error.h"

#include <cerrno>

namespace strings {
namespace {

struct ErrorEntry {
    int errnoValue;
    std::int32_t code;
};

// Searched linearly, and the first matching entry wins; several errno values share one number, for
// example EACCES, EPERM and EISDIR all give 5.
constexpr ErrorEntry kFromErrno[] = {
    {ENOENT, 2},  {ENOTDIR, 3},  {EMFILE, 4},  {ENFILE, 4},         {EACCES, 5},    {EPERM, 5},
    {EISDIR, 5},  {EBADF, 6},    {ENOMEM, 8},  {EROFS, 19},         {EEXIST, 80},   {EINVAL, 87},
    {EPIPE, 109}, {ENOSPC, 112}, {EBUSY, 170}, {ENAMETOOLONG, 206}, {EILSEQ, 1113},
};

// Every number WinErrorFromErrno can return, this one included, has an entry in kMessages.
constexpr std::int32_t kGeneralFailure = 31;

struct MessageEntry {
    std::int32_t code;
    std::string_view text;
};

// The order of entries does not affect lookup, since WinErrorMessage compares them one by one.
constexpr MessageEntry kMessages[] = {
    {0, "No error."},
    {2, "The file was not found."},
    {3, "The path was not found."},
    {4, "Too many files are open."},
    {5, "Access was denied."},
    {6, "The file handle is not valid."},
    {8, "There is not enough memory for this operation."},
    {19, "The medium is write-protected."},
    {31, "A device attached to the system does not work."},
    {80, "The file already exists."},
    {87, "A parameter is not valid."},
    {109, "The pipe has been closed."},
    {112, "There is not enough space on the disk."},
    {170, "The resource is in use."},
    {206, "The file name or extension is too long."},
    {1113, "A character has no mapping in the target code page."},
};

}  // namespace

std::int32_t WinErrorFromErrno(int errnoValue) {
    // Tested first because 0 is not in kFromErrno and would otherwise give kGeneralFailure.
    if (errnoValue == 0) return 0;
    for (const ErrorEntry& entry : kFromErrno) {
        if (entry.errnoValue == errnoValue) return entry.code;
    }
    return kGeneralFailure;
}

std::string_view WinErrorMessage(std::int32_t code) {
    for (const MessageEntry& entry : kMessages) {
        if (entry.code == code) return entry.text;
    }
    // A default-constructed view, with size 0 and null data.
    return {};
}

}  // namespace strings

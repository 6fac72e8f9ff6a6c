// Registry wrappers with the core's failure lines.
#include "net/core/registry_access.h"

#include <cstdlib>
#include <cstring>

#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"

namespace net {

using oslayer::HKEY;

// Returns 0 on any failure. A missing key gets its own log line; other codes are logged with their
// number.
HKEY Reg_OpenKey(HKEY root, std::string_view path) {
    HKEY key = 0;
    const std::int32_t code = oslayer::RegOpenKeyA(root, path, &key);
    if (code == oslayer::ERROR_FILE_NOT_FOUND) {
        DLLLog(kLogError, "Reg_OpenKey",
               "Registry Entry not found. loc:ret = 2. Returning hkey = 0 trying to open = " +
                   std::string(path));
    } else if (code != oslayer::ERROR_SUCCESS) {
        DLLLog(kLogError, "Reg_OpenKey",
               "Error returned from RegGetValue = " + std::to_string(code) +
                   " trying to open = " + std::string(path));
    }
    return code == oslayer::ERROR_SUCCESS ? key : 0;
}

std::string Reg_GetValue(HKEY key, std::uint32_t type, bool* found, std::string_view name) {
    *found = false;
    std::uint32_t storedType = 0;
    char data[kMaxRegistryValue] = {};
    // size goes in as the buffer's 4095 bytes and comes back as the stored length. A longer value
    // makes the query fail, which is logged and reads as not found.
    std::uint32_t size = sizeof data;
    const std::int32_t code = oslayer::RegQueryValueExA(key, name, &storedType, data, &size);
    if (code != oslayer::ERROR_SUCCESS) {
        if (code != oslayer::ERROR_FILE_NOT_FOUND) {
            DLLLog(kLogError, "Reg_GetValue",
                   "Error returned from RegGetValue = " + std::to_string(code) +
                       " HKEY = " + std::to_string(key) + " value = " + std::string(name));
        }
        return {};
    }
    // A value of another type is not found, and this is not logged.
    if (storedType != type) return {};
    switch (type) {
        case oslayer::REG_SZ: {
            // strnlen stops at size, so a stored text without its terminating zero is not read
            // past the data. A text that is empty after clipping counts as not found.
            const std::string text(Clip(std::string_view(data, strnlen(data, size))));
            *found = !text.empty();
            return text;
        }
        case oslayer::REG_DWORD: {
            std::uint32_t number = 0;
            // At most 4 bytes are copied into a zeroed number, so a shorter stored value leaves
            // zero in the remaining bytes. The answer is decimal text such as "7".
            std::memcpy(&number, data, std::min<std::uint32_t>(size, 4));
            *found = true;
            return std::to_string(number);
        }
        default:
            *found = true;
            return std::string(data, size);
    }
}

HKEY Reg_CreateKey(HKEY root, std::string_view path) {
    HKEY key = 0;
    const std::int32_t code = oslayer::RegCreateKeyA(root, path, &key);
    if (code != oslayer::ERROR_SUCCESS) {
        DLLLog(kLogError, "Reg_CreateKey",
               "Error returned from RegCreateKey = " + std::to_string(code));
        return 0;
    }
    return key;
}

void Reg_SetValue(HKEY key, std::uint32_t type, std::string_view name, std::string_view value) {
    std::string bytes;
    switch (type) {
        case oslayer::REG_SZ:
            // REG_SZ is written with its terminating zero counted in the size.
            bytes = std::string(Clip(value));
            bytes.push_back('\0');
            break;
        case oslayer::REG_DWORD: {
            // The text is parsed as decimal, with a non-number giving 0. The 64-bit result is cut
            // to 32 bits, so "-1" is stored as 4294967295.
            const auto number =
                static_cast<std::uint32_t>(std::strtoll(std::string(value).c_str(), nullptr, 10));
            bytes.assign(reinterpret_cast<const char*>(&number), 4);
            break;
        }
        default:
            bytes = std::string(value);
    }
    const std::int32_t code = oslayer::RegSetValueExA(key, name, type, bytes.data(),
                                                      static_cast<std::uint32_t>(bytes.size()));
    if (code != oslayer::ERROR_SUCCESS) {
        DLLLog(kLogError, "Reg_SetValue",
               "Error returned from RegSetValueEx.Error = " + std::to_string(code) +
                   "p_HKey = " + std::to_string(key) + "p_Entry = " + std::string(name) +
                   "p_Value = " + std::string(value));
    }
}

void Reg_CloseKey(HKEY key) {
    const std::int32_t code = oslayer::RegCloseKey(key);
    if (code != oslayer::ERROR_SUCCESS) {
        DLLLog(kLogError, "Reg_CloseKey",
               "Error returned from RegCloseKey = " + std::to_string(code));
    }
}

std::string Reg_ReadEntry(HKEY root, std::uint32_t type, bool* found, std::string_view path,
                          std::string_view name) {
    NetLockGuard lock;
    *found = false;
    // A key that cannot be opened leaves *found false. An opened key is closed after the read,
    // whatever the read found.
    const HKEY key = Reg_OpenKey(root, path);
    if (key == 0) return {};
    std::string value = Reg_GetValue(key, type, found, name);
    Reg_CloseKey(key);
    return value;
}

void Reg_WriteEntry(HKEY root, std::uint32_t type, std::string_view path, std::string_view name,
                    std::string_view value) {
    NetLockGuard lock;
    // RegCreateKey also opens a key that already exists; if it fails, nothing is written.
    const HKEY key = Reg_CreateKey(root, path);
    if (key == 0) return;
    Reg_SetValue(key, type, name, value);
    Reg_CloseKey(key);
}

}  // namespace net

// IniManager: the program's settings file, by sections and entries, and the window placement
// that every window keeps under its procedure's name.
//
// The file is cp1251 text, read and written as bytes (IniDocument gives the reading rules; a
// malformed file is read as far as it makes sense). Every change re-reads the file, edits it in
// place (other lines are kept) and replaces it atomically (atomic_file.h), so a crash never
// loses it and a change made meanwhile by another program is kept. The manager remembers the
// sections it has written; ShutDown stores that list as "Sectors" under "__Dont_Touch_Me__"
// (names joined by commas, together with the list a previous run left there; a section name
// with a comma in it would read back as two). Changes after ShutDown are still written (windows
// that close after the program's shut-down keep their placement), and a section new then joins
// "Sectors" in the same write.
// A file that cannot be written (read-only, a full disk) loses the change, and the program goes on:
// the first such failure of a run is said once, as a line on the debugger output and as a notice
// to the clerk that nobody waits for, so that it never holds up the program's end.
// Not a registry and not a cache: each Fetch reads the file.
// Thread-safe: one object is shared by all threads; its own lock serialises every call, so two
// threads' changes never overwrite each other. Two processes writing at the same moment: the
// last one wins.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace classlib {

// Where and how a window stands. Positions and sizes are the window's own units (dialog units);
// with maximized or minimized set they are the size it returns to when restored.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool minimized = false;

    bool operator==(const WindowPlacement&) const = default;
};

// The path a Windows-style file name stands for: ".\tessik.INI" is tessik.INI in the working
// directory; backslashes are folder separators; a relative name is taken from the working
// directory as it is now.
[[nodiscard]] std::filesystem::path IniFilePath(std::string_view fileName);

class IniManager {
  public:
    // Uses the file named `fileName` (see IniFilePath) from now on; it need not exist yet. Loads
    // the list of sections that earlier runs wrote. False, and the manager stays unusable, for an
    // empty name. A run starts here: its first failed write will be said.
    bool Initialise(std::string_view fileName);
    // Writes "Sectors" (when any section was written) and forgets the list; after it the manager
    // is unusable until the next Initialise.
    void ShutDown();

    [[nodiscard]] std::filesystem::path FilePath() const;

    // The entry's value (trimmed), or `defaultValue` when the entry, the section or the file is
    // missing or the manager is not initialised.
    [[nodiscard]] std::string Fetch(std::string_view section, std::string_view entry,
                                    std::string_view defaultValue = {}) const;
    // Sets the entry in the file. False when the manager is not initialised, the file could not
    // be read or written (it is then unchanged), or IniDocument::Set refuses the names or value.
    bool Update(std::string_view section, std::string_view entry, std::string_view value);

    // The placement stored under `procedureName` ("XPos", "YPos", "Width", "Height", "Maximize",
    // "Minimize"); nullopt when any of the four numbers is missing or not a number, or the size
    // is not positive. Only "Yes" (any case) sets a state; with both set, maximized wins, so the
    // window comes back visible.
    [[nodiscard]] std::optional<WindowPlacement> FetchWindowPlacement(
        std::string_view procedureName) const;
    // Stores all six entries in one change of the file; "Maximize" and "Minimize" are "Yes" or
    // "No".
    bool UpdateWindowPlacement(std::string_view procedureName, const WindowPlacement& placement);

  private:
    struct Change {
        std::string_view section;
        std::string_view entry;
        std::string value;
    };
    // Makes the changes in one write under `held` (a hold on lock_); says the run's first
    // failure to read or write the file, after letting the lock go.
    bool Apply(std::unique_lock<std::mutex> held, const std::vector<Change>& changes);
    // False when the changes were not written; `failure` then says why, when the file was to
    // blame (not for a name or value that IniDocument refuses).
    bool ApplyLocked(const std::vector<Change>& changes, std::string* failure);
    void RememberSectionLocked(std::string_view section);

    mutable std::mutex lock_;
    std::filesystem::path path_;                // guarded by lock_; empty while not initialised
    std::vector<std::string> sectionsWritten_;  // guarded by lock_
    bool shutDown_ = false;                     // guarded by lock_
    bool failureSaid_ = false;                  // guarded by lock_
};

// What the clerk is told when the settings file at `path` cannot be written because of `why`.
[[nodiscard]] std::string SettingsNotSavedText(const std::filesystem::path& path,
                                               std::string_view why);
inline constexpr std::string_view kSettingsNotSavedCaption = "Settings Not Saved";

}  // namespace classlib

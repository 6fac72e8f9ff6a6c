// IniManager: file name mapping, read-edit-replace changes, placement and the sections list.
#include "classlib/ini_manager.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "classlib/atomic_file.h"
#include "classlib/ini_document.h"
#include "oslayer/codepage.h"
#include "oslayer/debug_output.h"
#include "runtime/message_box.h"

namespace classlib {
namespace {

// Section that holds the "Sectors" list; RememberSectionLocked never lists it as a written
// section, even under another case.
constexpr std::string_view kBookkeepingSection = "__Dont_Touch_Me__";
constexpr std::string_view kSectorsEntry = "Sectors";

// Takes the whole text as a decimal int or nothing: "12" gives 12, while "12px", " 12", "+5", ""
// and a value beyond int's range all give nullopt, because from_chars skips no blanks, takes no
// plus sign and must stop at the end.
std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at commas, trims blanks and tabs from each name and drops empty names, so " a, ,b ,"
// gives {"a", "b"}; repeats are kept here and removed by RememberSectionLocked.
std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        // With no comma left, the rest becomes empty, so the loop ends after the last name.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

// Joins with bare commas, so {"a", "b"} gives "a,b" and an empty list gives "", the inverse of
// SplitList for names without commas or outer blanks.
std::string JoinList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

// Nullopt only when ReadWholeFile gives nothing; Fetch and FetchWindowPlacement then fall back to
// their defaults, while ApplyLocked counts it as a failure of the file.
std::optional<IniDocument> ReadDocument(const std::filesystem::path& path) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) return std::nullopt;
    return IniDocument::Parse(*text);
}

const char* YesNo(bool flag) {
    return flag ? "Yes" : "No";
}

}  // namespace

// ".\tessik.INI" becomes "./tessik.INI", loses its one leading "./" and is made absolute against
// the current working directory at the time of the call.
std::filesystem::path IniFilePath(std::string_view fileName) {
    std::string name(fileName);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.starts_with("./")) name.erase(0, 2);
    return std::filesystem::absolute(name);
}

bool IniManager::Initialise(std::string_view fileName) {
    // Every field is reset before the name is checked, so after an empty name path_ stays empty
    // and each other call returns its default or false.
    std::lock_guard guard(lock_);
    path_.clear();
    sectionsWritten_.clear();
    shutDown_ = false;
    failureSaid_ = false;
    if (fileName.empty()) return false;
    path_ = IniFilePath(fileName);
    // An unreadable file leaves the list empty, and the call still answers true.
    if (const std::optional<IniDocument> document = ReadDocument(path_)) {
        const std::optional<std::string> list = document->Find(kBookkeepingSection, kSectorsEntry);
        for (const std::string& section : SplitList(list.value_or(""))) {
            RememberSectionLocked(section);
        }
    }
    return true;
}

// Does nothing before Initialise; otherwise the lock taken here is moved into Apply, which holds
// it through the write and lets it go before any notice.
void IniManager::ShutDown() {
    std::unique_lock held(lock_);
    if (path_.empty()) return;
    // Set first: the bookkeeping entry is no section of its own, so the write below is the same.
    shutDown_ = true;
    // With no section written this run, "Sectors" is left as the file has it.
    if (sectionsWritten_.empty()) return;
    const std::string list = JoinList(sectionsWritten_);
    Apply(std::move(held), {{kBookkeepingSection, kSectorsEntry, list}});
}

std::filesystem::path IniManager::FilePath() const {
    std::lock_guard guard(lock_);
    return path_;
}

std::string IniManager::Fetch(std::string_view section, std::string_view entry,
                              std::string_view defaultValue) const {
    std::lock_guard guard(lock_);
    // Each call reads the file again under the lock, so a change made by another program is seen
    // at once.
    if (path_.empty()) return std::string(defaultValue);
    const std::optional<IniDocument> document = ReadDocument(path_);
    if (!document) return std::string(defaultValue);
    return document->Find(section, entry).value_or(std::string(defaultValue));
}

bool IniManager::Update(std::string_view section, std::string_view entry, std::string_view value) {
    // The lock is taken here and passed into Apply, so the re-read, the edit and the write form
    // one step that no other thread can split.
    return Apply(std::unique_lock(lock_), {{section, entry, std::string(value)}});
}

std::optional<WindowPlacement> IniManager::FetchWindowPlacement(
    std::string_view procedureName) const {
    std::lock_guard guard(lock_);
    if (path_.empty()) return std::nullopt;
    const std::optional<IniDocument> document = ReadDocument(path_);
    if (!document) return std::nullopt;
    // Nullopt for a missing entry as well as for text that ParseInt refuses.
    auto number = [&](std::string_view entry) {
        const std::optional<std::string> text = document->Find(procedureName, entry);
        return text ? ParseInt(*text) : std::nullopt;
    };
    auto flag = [&](std::string_view entry) {
        // A missing entry compares "" with "Yes" and so reads as not set.
        return IniDocument::SameName(document->Find(procedureName, entry).value_or(""), "Yes");
    };
    const auto x = number("XPos"), y = number("YPos");
    const auto width = number("Width"), height = number("Height");
    // Negative positions pass, but a width or height of 0 or less, e.g. "0", discards the whole
    // placement.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    const bool maximized = flag("Maximize");
    // Maximize=Yes with Minimize=Yes gives maximized true and minimized false.
    return WindowPlacement{*x, *y, *width, *height, maximized, !maximized && flag("Minimize")};
}

bool IniManager::UpdateWindowPlacement(std::string_view procedureName,
                                       const WindowPlacement& placement) {
    // All six entries go into one document and one write; if Set refuses any of them, none reaches
    // the file.
    return Apply(std::unique_lock(lock_),
                 {
                     {procedureName, "XPos", std::to_string(placement.x)},
                     {procedureName, "YPos", std::to_string(placement.y)},
                     {procedureName, "Width", std::to_string(placement.width)},
                     {procedureName, "Height", std::to_string(placement.height)},
                     {procedureName, "Maximize", YesNo(placement.maximized)},
                     {procedureName, "Minimize", YesNo(placement.minimized)},
                 });
}

bool IniManager::Apply(std::unique_lock<std::mutex> held, const std::vector<Change>& changes) {
    std::string failure;
    if (ApplyLocked(changes, &failure)) return true;
    // An empty failure means Set refused a name or value, or the manager is not initialised, and
    // nothing is said; std::exchange answers the old flag and sets it, so only the first file
    // failure since Initialise is reported.
    if (failure.empty() || std::exchange(failureSaid_, true)) return false;
    // Copied while still held, since path_ is guarded by the lock that is let go next.
    const std::filesystem::path path = path_;
    // Told outside the lock; the notice waits for nobody.
    held.unlock();
    oslayer::OutputDebugStringA("tessik: could not write the settings file " + path.string() +
                                " (" + failure + "); settings are not kept");
    runtime::ShowNotice(oslayer::Utf8ToAnsi(SettingsNotSavedText(path, failure)),
                        std::string(kSettingsNotSavedCaption), runtime::MessageIcon::Warning);
    return false;
}

std::string SettingsNotSavedText(const std::filesystem::path& path, std::string_view why) {
    return "Could not write the settings file " + path.string() + " (" + std::string(why) +
           "). Window places and other settings are not kept while it cannot be written.";
}

bool IniManager::ApplyLocked(const std::vector<Change>& changes, std::string* failure) {
    if (path_.empty()) return false;
    std::optional<IniDocument> document = ReadDocument(path_);
    if (!document) {
        *failure = "the file cannot be read";
        return false;
    }
    // Kept so that a refused change or a failed write restores the list, which then names only
    // sections that really reached the file.
    const std::vector<std::string> sectionsBefore = sectionsWritten_;
    for (const Change& change : changes) {
        // A refusal leaves `failure` empty, so Apply says nothing about it.
        if (!document->Set(change.section, change.entry, change.value)) {
            sectionsWritten_ = sectionsBefore;
            return false;
        }
        RememberSectionLocked(change.section);
    }
    // Windows that close after the shut-down (lists ended by the frame's close) still save their
    // placement; their sections join the list in the same write.
    const bool listChanged = shutDown_ && sectionsWritten_ != sectionsBefore;
    if ((listChanged &&
         !document->Set(kBookkeepingSection, kSectorsEntry, JoinList(sectionsWritten_))) ||
        !WriteFileAtomically(path_, document->Text(), failure)) {
        sectionsWritten_ = sectionsBefore;
        return false;
    }
    return true;
}

void IniManager::RememberSectionLocked(std::string_view section) {
    // Names are compared by SameName, so "Main" and "main" count as one section and the spelling
    // first met is kept.
    if (IniDocument::SameName(section, kBookkeepingSection)) return;
    const bool known =
        std::any_of(sectionsWritten_.begin(), sectionsWritten_.end(),
                    [&](const std::string& name) { return IniDocument::SameName(name, section); });
    if (!known) sectionsWritten_.emplace_back(section);
}

}  // namespace classlib

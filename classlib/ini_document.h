// IniDocument: the text of an INI file as lines, with sections and entries found and changed in
// place, so that everything else in the file (comments, junk, other sections) is kept as it was.
//
// Reading is forgiving and never fails: a line "[Name]" opens section Name; a line "name=value"
// is an entry of the section above it; a header without its closing bracket (or an empty name)
// opens a section that nobody can ask for, so its entries do not leak into the section before
// it; entries above the first header belong to no section; comments (';', '#') and any other
// line, binary junk included, are kept but mean nothing. Names and values are trimmed of blanks
// and tabs; section and entry names compare without ASCII case. When a section or an entry
// appears twice, the first one counts, for reading and for changing.
// Bytes pass through unchanged (the file is cp1251 text). Lines end in CR LF when written.
// A plain value: no locking; its owner (IniManager) serialises access.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace classlib {

class IniDocument {
  public:
    // Whether two section or entry names are the same name (ASCII letters without case).
    [[nodiscard]] static bool SameName(std::string_view a, std::string_view b);

    [[nodiscard]] static IniDocument Parse(std::string_view text);
    [[nodiscard]] std::string Text() const;

    [[nodiscard]] std::optional<std::string> Find(std::string_view section,
                                                  std::string_view entry) const;

    // Sets the entry, adding it (and its section, at the end of the file) when missing; a new
    // entry goes after the last entry of its section. Refuses, answering false and changing
    // nothing, a name that would not read back as the same name (empty, with blanks around it, a
    // section name with ']', an entry name with '=' or starting like a header or a comment) and
    // any text with a line break. The value reads back trimmed.
    [[nodiscard]] bool Set(std::string_view section, std::string_view entry,
                           std::string_view value);

  private:
    enum class Kind { Section, BrokenSection, Entry, Other };
    struct Line {
        Kind kind;
        std::string text;   // the line as in the file, without its line end
        std::string name;   // section or entry name, trimmed
        std::string value;  // entry value, trimmed
    };
    // Lines [first, last) of the first section called `section`; first is its header's index.
    struct Range {
        std::size_t first;
        std::size_t last;
    };

    [[nodiscard]] static Line Classify(std::string text);
    [[nodiscard]] std::optional<Range> FindSection(std::string_view section) const;

    std::vector<Line> lines_;
};

}  // namespace classlib

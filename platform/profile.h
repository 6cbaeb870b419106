// The registry profile of a window program, kept as an INI-style text file
// per program and key under $XDG_CONFIG_HOME: one [section] per registry
// key, name=value lines.  Section and value names compare without case, as
// the registry's do; integers are stored as decimal text.
#pragma once
#include <optional>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace zel {

class Profile {
  public:
    Profile() = default;
    // Reads the file at path when it exists; a missing or damaged file
    // gives an empty profile (damaged lines are skipped).
    explicit Profile(std::string path);

    // Replaces the contents by the text of a profile file.
    void parse(const std::string &text);
    std::string text() const;

    std::optional<std::string> find(const std::string &section, const std::string &name) const;
    std::string get_string(const std::string &section, const std::string &name, const std::string &def) const;
    // An absent value, or one that is not a whole decimal int, gives def.
    int get_int(const std::string &section, const std::string &name, int def) const;

    void write_string(const std::string &section, const std::string &name, const std::string &value);
    void write_int(const std::string &section, const std::string &name, int value);
    // Deletes the value (the registry's "written as none").
    void remove(const std::string &section, const std::string &name);

    std::vector<std::string> section_names() const;
    std::vector<std::string> value_names(const std::string &section) const;

    // Writes the file through a temporary file in the same folder and a
    // rename, creating the folder; false when that fails.
    bool save() const;
    // Removes the temporary files of saves that never ended (killed), those
    // older than max_age; a save under way elsewhere is younger.
    void remove_stale_temporaries(std::chrono::seconds max_age = std::chrono::seconds(60)) const;
    const std::string &path() const { return path_; }

  private:
    struct Value {
        std::string name, value;
    };
    // Names are looked up by their case-folded form; the vectors keep the
    // file's order.
    using Index = std::unordered_map<std::string, size_t>;
    struct Section {
        std::string name;
        std::vector<Value> values;
        Index index;  // folded value name -> position in values; empty for a few values
        const Value *value(const std::string &key) const;
    };
    Section *section(const std::string &name, bool create);
    const Section *section(const std::string &name) const;
    // Writes a value whose name is already in its stored form.
    static void put(Section &s, const std::string &key, const std::string &value);

    std::string path_;
    std::vector<Section> sections_;
    Index index_;  // folded section name -> position in sections_
};

// The profile key made of the branding strings: s10, then "\" s7 "\" s8
// when both are set; characters other than letters, digits, '.', '_' and
// '-' become '-'.
std::string profile_key(const std::string &s10, const std::string &s7, const std::string &s8);

// $XDG_CONFIG_HOME/<program>/ (default ~/.config/<program>/), with a
// trailing '/'.
std::string profile_folder(const std::string &program);

}  // namespace zel

#pragma once
// A small private-profile file: [sections] of key=value lines. Sections and keys match without
// regard to case; lines the program does not know are kept as they are.

#include <string>
#include <vector>

class CProfile {
public:
    explicit CProfile(std::string path);

    // The value, or def when the file, the section or the key is missing.
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    // An optional sign and leading digits; def when the key is missing or holds no number.
    int GetInt(const std::string& section, const std::string& key, int def) const;
    // Sets the key, creating the file, the section and the key as needed. False when the file
    // cannot be written.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& key, int value);

    const std::string& Path() const { return m_path; }

private:
    std::vector<std::string> ReadLines() const;
    std::string m_path;
};

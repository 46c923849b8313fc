#pragma once
// The settings file, a private-profile file: [sections] of key=value lines. Sections and keys
// match without regard to case; lines the program does not know are kept as they are. Every read
// looks at the file as it is then; writes go to a new file that replaces the old one whole, so a
// full disk or a stop half-way never leaves a cut file behind.

#include <string>
#include <vector>

class CSettingsFile {
public:
    explicit CSettingsFile(std::string path);

    // The value, or def when the file, the section or the key is missing.
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
    // An optional sign and leading digits; def when the key is missing or holds no number.
    int GetInt(const std::string& section, const std::string& key, int def) const;
    // Sets the key and writes the file at once, creating the file, the section and the key as
    // needed. False when the file cannot be written.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& key, int value);

    // Sets a key in memory only; Commit writes every change in one go. Through a symbolic link,
    // Commit writes only to a file that is empty or already holds one of the sections changed;
    // else it fails with EPERM and leaves that file alone.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    bool Commit();

    // Reads the file once: later reads look at the lines it held then instead of reading it
    // again for each key (a large file read key by key costs seconds).
    void Hold() const
    {
        Reload();
        m_held = true;
    }

    const std::string& Path() const { return m_path; }
    // Why an existing file could not be read at the last read (a folder, no permission, a
    // FIFO); empty when it was read or is simply not there yet.
    const std::string& ReadProblem() const { return m_readProblem; }

private:
    void Reload() const;
    bool HoldsSettings(const std::string& path) const;

    std::string m_path;
    mutable std::vector<std::string> m_lines;
    mutable std::string m_readProblem;
    bool m_editing = false;  // m_lines holds changes that Commit has not written yet
    mutable bool m_held = false;  // m_lines holds the file as Hold read it
    std::vector<std::string> m_edited;  // the sections Set has changed
};

#pragma once
// orrisvanthel-batch's command line: the options of a run (applied over the settings file), how
// the run is spread over cores and machines, and the raw mode of one conversion by request words.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings.h"

struct CCommandLine {
    // What the flags change in the options from the settings file, in the order given.
    std::vector<std::function<void(CSettings&)>> set;
    // -q: the quality of the format the run writes, once every flag is applied.
    std::optional<int> quality;
    bool save = false;
    // --settings FILE: the settings file the run starts from and --save writes, in place of the
    // working directory's Orrisvanthel.ini.
    std::optional<std::string> settingsFile;
    // --preset: options applied over the settings file's before the flags; --save-preset: the
    // result saved under a name; --list-presets.
    std::optional<std::string> preset, savePreset;
    bool listPresets = false;
    // --watch: after the sources, the folders among them are watched for new pictures.
    bool watch = false;
    // --report FILE: JSON Lines of every file and the run (engine/run_report.h).
    std::optional<std::string> report;
    // --stdout: the run's one output goes to standard output, the log to standard error.
    bool toStdout = false;
    // --replace: outputs beside their sources, which go to the trash or into the --backup folder.
    bool replace = false;
    std::optional<std::string> backup;
    // --also OPTIONS, in the order given: the words of each further output's options.
    std::vector<std::string> also;
    std::vector<std::string> sources;
    // Sources listed in a file ("-" standard input), one a line or, with nulSeparated, ended by NUL.
    std::optional<std::string> filesFrom;
    bool nulSeparated = false;
    // 0: as many conversions at once as there are cores.
    int jobs = 0;
    // Each output flushed to the disk before it is named (--no-sync: left to the system).
    bool durable = true;
    // --progress, --no-progress: draw the progress line or not, whatever standard error is.
    std::optional<bool> progress;
    // This run's part (1..count) of the sorted sources, when the list is shared out.
    int shardIndex = 0, shardCount = 0;
    // Raw mode: one conversion with request words.
    std::optional<uint32_t> code, resizeWord;
    std::optional<std::string> out;
    std::optional<int32_t> rawWidth, rawHeight;
};

constexpr const char* kProgram = "orrisvanthel-batch";

// Parses the arguments; a bad one ends the program with a message and status 2.
CCommandLine ParseCommandLine(int argc, char** argv);
// The options of a further output (--also), in the command line's words: only output options,
// applied over the run's own settings. A bad word ends the program as a bad flag does.
std::vector<std::function<void(CSettings&)>> ParseRendition(const std::string& words, std::optional<int>& quality);
// Ends the program with the message, a pointer to --help, and status 2.
[[noreturn]] void Usage(const CReason& message);

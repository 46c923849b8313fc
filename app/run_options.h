#pragma once
// orrisvanthel-batch's options of a run itself, beside the option table's (engine/options.h):
// where its settings come from, how it is spread over cores and machines, what it reads its
// sources from, and the raw mode of one conversion. One row each, so that the parser, --help,
// the completion and the manual page come from the same list.

#include <span>

#include "io/reason.h"

enum class RunOptionCode {
    Settings, Save, Preset, SavePreset, ListPresets, Jobs, NoSync, FilesFrom, Null, Progress, NoProgress,
    Watch, Shard, Report, Stdout, Replace, Backup, Also, Help, Version, Code, Out, ResizeWord, Width, Height,
};

// What the shell completes after an option that takes a value.
enum class Completes { Nothing, File, Presets };

struct CRunOption {
    RunOptionCode code;
    const char* longFlag;
    char shortFlag = 0;
    const char* argument = nullptr;  // the value as --help shows it ("FILE"); null: it takes none
    CReasonText help{};  // none: described with the raw mode, not on a line of its own
    Completes completes = Completes::Nothing;
};

// Every run option, in the order --help shows them.
std::span<const CRunOption> RunOptions();

/*
 * Describes the options of a run as plain data and hands the rows out read-only; nothing here
 * parses a command line or acts on an option. A row ties a RunOptionCode to its long flag, a
 * one-character flag if it has one, the word shown for its value, its help and what the shell
 * completes. Callers reach the rows through RunOptions(), whose span covers the whole array, so a
 * new row reaches them with no count to update. The table is constexpr and never changes, so no
 * set-up call has to come first.
 */
#include "app/run_options.h"

namespace {

// Fields are given by position, and those left off the end take CRunOption's defaults, such as an
// empty help or Completes::Nothing. A field before a wanted one must still be written, which is
// why the row for out passes {} as its help to reach Completes::File. The short flag is a
// character, with 0 for none: the row for null holds '0', the digit, which is a real flag. Moving
// a row moves its line in --help.
constexpr CRunOption kRunOptions[] = {
    {RunOptionCode::Settings, "settings", 0, "FILE",
     "start from the settings in FILE instead of the working directory's Orrisvanthel.ini", Completes::File},
    {RunOptionCode::Save, "save", 0, nullptr,
     "write the settings to Orrisvanthel.ini in the working directory (or to the --settings FILE)"},
    {RunOptionCode::Preset, "preset", 0, "NAME",
     "apply the options of a preset (over the settings file's; the flags given still override it): web "
     "(WebP, long edge 2048, --hq, a mild --sharpen, metadata stripped, sRGB), archive (PNG at the source's "
     "size, metadata, profile and transparency kept), mail (JPEG quality 90, long edge 1280, --hq, a mild "
     "--sharpen, at most 1M), or one saved",
     Completes::Presets},
    {RunOptionCode::SavePreset, "save-preset", 0, "NAME",
     "save the options, without the folders, as a preset in $XDG_CONFIG_HOME/orrisvanthel/presets/NAME.ini, "
     "where the window finds it too"},
    {RunOptionCode::ListPresets, "list-presets", 0, nullptr, "list the presets there are"},
    {RunOptionCode::Jobs, "jobs", 'j', "N",
     "convert N files at once (default: one per core), the largest of those coming next first; the log and "
     "the names are the same as one after another"},
    {RunOptionCode::NoSync, "no-sync", 0, nullptr,
     "do not wait for each output to reach the disk before naming it (faster; after a power cut a name may "
     "hold no data)"},
    {RunOptionCode::FilesFrom, "files-from", 0, "FILE",
     "also convert the files listed in FILE, one a line ('-' reads standard input; a CR before a line's end "
     "is dropped)",
     Completes::File},
    {RunOptionCode::Null, "null", '0', nullptr, "the list ends each name with NUL (find -print0)"},
    {RunOptionCode::Progress, "progress", 0, nullptr,
     "draw a progress line on standard error (files done, percent, time gone and left), as when it is a "
     "terminal"},
    {RunOptionCode::NoProgress, "no-progress", 0, nullptr, "never draw it"},
    {RunOptionCode::Watch, "watch", 0, nullptr,
     "then keep watching the folders among the sources and convert each new picture once it is written "
     "whole (closed, or moved in), with the skip rule; Ctrl+C or SIGTERM ends it"},
    {RunOptionCode::Shard, "shard", 0, "K/N",
     "convert only part K of N of the sorted sources, so N runs on as many machines share one list into one "
     "destination"},
    {RunOptionCode::Report, "report", 0, "FILE",
     "also write a report a program can read to FILE, never over another file (FILE_1, ...): JSON Lines, "
     "one object for each file as it is logged (source, outputs, status, for a failure whether a retry can "
     "help and why, bytes in and out, size, milliseconds) and a summary at the end",
     Completes::File},
    {RunOptionCode::Stdout, "stdout", 0, nullptr,
     "write the one output to standard output, not into a file (the log then goes to standard error); "
     "a SOURCE '-' is the picture on standard input"},
    {RunOptionCode::Replace, "replace", 0, nullptr,
     "put each output beside its source, under its name with the output's extension, and move the source "
     "to the desktop's trash (or --backup DIR) once the output is named; a source that cannot be moved "
     "stays, with a warning"},
    {RunOptionCode::Backup, "backup", 0, "DIR",
     "with --replace: move the sources into DIR, on their file system, instead of the trash",
     Completes::File},
    {RunOptionCode::Also, "also", 0, "OPTIONS",
     "also make another output of every source by OPTIONS, output options in the command line's words over "
     "the run's own (--also '-f webp -s 2048 --name {name}-2048'); repeatable; each source is read and "
     "decoded once for all its outputs"},
    {RunOptionCode::Help, "help", 'h', nullptr, "show this help"},
    {RunOptionCode::Version, "version", 0, nullptr, "show the version"},
    {RunOptionCode::Code, "code", 0, "FORMATCODE"},
    {RunOptionCode::Out, "out", 0, "PATH", {}, Completes::File},
    {RunOptionCode::ResizeWord, "resize-word", 0, "WORD"},
    {RunOptionCode::Width, "width", 0, "W"},
    {RunOptionCode::Height, "height", 0, "H"},
};

}  // namespace

// The span takes its length from the array's type. The array has static storage, so the span stays
// valid for the whole run and callers may keep it.
std::span<const CRunOption> RunOptions() { return kRunOptions; }

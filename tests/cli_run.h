#pragma once
// Runs orrisvanthel-batch as a child in a folder and collects what it says.

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "test_util.h"

struct CliResult {
    int status = -1;
    std::string out;  // standard output: the log
    std::string err;  // standard error: reasons and warnings
};

// Runs a shell command; its standard output, and its exit status (-1 when it did not exit).
inline std::string CommandOutput(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int ended = pclose(pipe);
    if (status)
        *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    return out;
}

// Runs a Python script (no double quotes in it) with the arguments, each quoted for the shell;
// what it prints, errors included.
inline std::string PythonOutput(const std::string& script, std::initializer_list<std::string> args = {})
{
    std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    for (const std::string& a : args)
        command += " '" + a + "'";
    return CommandOutput(command + " 2>&1");
}

// Runs the program in folder with the arguments (already quoted for the shell), its settings
// under folder/.config when folder has no Orrisvanthel.ini; prefix goes before it on the shell's
// line (ulimit, environment).
inline CliResult RunCliIn(const std::filesystem::path& folder, const std::string& args, const std::string& prefix = "")
{
    const std::string errFile = (folder / ".cli-stderr").string();
    // The user's own settings stay out of it: the settings are the folder's.
    const std::string command = "cd '" + folder.string() + "' && export XDG_CONFIG_HOME='" + folder.string() +
                                "/.config' && " + prefix + " '" ORRISVANTHEL_BATCH "' " + args + " 2>'" + errFile + "'";
    CliResult r;
    r.out = CommandOutput(command, &r.status);
    const auto err = ReadAllBytes(errFile);
    r.err.assign(err.begin(), err.end());
    std::filesystem::remove(errFile);
    return r;
}

#pragma once
// The memory this process may use under its control group: what a container, a systemd unit or a
// batch scheduler's job (Slurm, Kubernetes) allows it, which the machine's free memory does not
// show.

#include <cstdint>
#include <string>

// The least memory limit on the process's own control group and every group above it, in cgroup
// v2 (memory.max) and v1 (memory.limit_in_bytes) alike; UINT64_MAX when none is set or none can be
// read. root stands before every path read (the tests' own tree); "" is the system's.
uint64_t CgroupMemoryLimit(const std::string& root = "");

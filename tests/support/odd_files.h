#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velmora::testing {

// Files no reader may choke on, made in a test's scratch folder.

// A sparse file of `size` bytes (it takes no room on disk). False when the
// file system cannot hold it.
bool MakeSparseFile(const std::string& path, unsigned long long size);
// A named pipe nobody writes to: opening it for reading the usual way would
// wait for ever.
bool MakeFifo(const std::string& path);

// Runs `check` as a user whom permission bits bind. Root is not stopped by a
// file's mode, so when the tests run as root `check` runs in a child process
// that has given up root for the "nobody" user (65534); the scratch folders
// it needs must let that user in. The result of `check`, or nothing when the
// privileges could not be dropped.
std::optional<bool> RunWithoutPrivileges(const std::function<bool()>& check);

}  // namespace velmora::testing

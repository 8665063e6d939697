// SPDX-License-Identifier: MIT
#pragma once

#include "files/filedescriptor.h"

#include <cstdint>
#include <string>
#include <string_view>

// Symbolic links are resolved here, component by component, rather than by the kernel,
// so that a save keeps the link and replaces the file it names. As the kernel's
// protected_symlinks does, a link in a sticky folder that every user may write (/tmp) is
// followed only when its owner is the folder's owner or the user of this process;
// otherwise FileError::Kind::UntrustedLink. A loop of links is an error, as the kernel's
// own lookup says. Loads and saves follow the same rule.

// Opens a regular file of at most sizeLimit bytes for reading. A folder, a pipe or a
// device is refused without being opened, and nothing waits on a pipe put in its place
// while it is opened. Throws FileError.
FileDescriptor OpenForReading(const std::string& path, std::uintmax_t sizeLimit);

// Every byte of the open file, at most sizeLimit of them (it may have grown since it was
// opened). path names it in errors. Throws FileError.
std::string ReadAll(const FileDescriptor& file, const std::string& path, std::uintmax_t sizeLimit);

// Replaces the file's content with bytes. Where the folder allows it and the file has one
// name and an owner the process can keep, the new content is written beside the file and
// put in its place only when all of it is on disk, so a failed save leaves the old file
// whole. Otherwise (another user's file in a shared folder, a file with hard links or an
// access control list, a folder the user may not write) the file is written in place,
// keeping its owner, mode, access control list and links; the room for the new content is
// reserved first and the old bytes are put back when a write fails, so that the file holds
// the old content or the new, whole. A device or a pipe is refused. Throws FileError.
void ReplaceFileContents(const std::string& path, std::string_view bytes);

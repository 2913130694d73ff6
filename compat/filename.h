// File names of the Win32 file calls on POSIX (compat only): a Windows
// program names files in its ANSI code page (1252) and takes a backslash for
// a separator; Linux file names are UTF-8 bytes between slashes.
#pragma once

#include <string>

// The POSIX path of the ANSI name `name`: backslashes made slashes, every
// character of code page 1252 written in UTF-8.
std::string PosixPath(const char* name);

// The POSIX path to open for the existing file `name` names. Windows finds a
// file whatever the letter case of its name; where the exact name does not
// exist, this is the one entry of its directory whose name equals the last
// part of `name` without regard to case (none when several do: the path is
// then answered as it is, and the open fails as it would have).
std::string ExistingPosixPath(const char* name);

// The ANSI (code page 1252) form of the UTF-8 path `path`; false when a
// character has no place in code page 1252 (`ansi` is then unusable).
bool AnsiPath(const std::string& path, std::string* ansi);

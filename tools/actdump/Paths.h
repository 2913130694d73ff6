// File names. actdump holds every path as UTF-8 text, as the system gave it
// (the arguments and directory listings: UTF-8 bytes on Linux, wide names on
// Windows). The driver takes names in its ANSI code page (1252 on linux32,
// the system's on Windows); the system's own calls take the system's form;
// people read them on the console.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace actdump {

// `path` in the driver's ANSI code page; false when a character of it has
// no place there (*missing then names it, as UTF-8 text).
bool DriverPath(const std::string& path, std::string* ansi, std::string* missing);

// `path` for the system's file calls, and back.
std::filesystem::path SystemPath(const std::string& path);
std::string FromSystem(const std::filesystem::path& path);

// The name of the driver's ANSI code page, for a message.
std::string DriverCodePage();

// Why a path holding `missing` cannot be given to the driver.
std::string NameRefused(const std::string& missing);

// A path or a text with one, for people: UTF-8 on Linux, the console's code
// page on Windows.
std::string Shown(const std::string& text);

// std::fopen of a UTF-8 path.
FILE* OpenFile(const std::string& path, const char* mode);

}  // namespace actdump

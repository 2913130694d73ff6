// The code page of a table's text. A dBASE header names it in byte 29 (the
// language driver ID); actdump reads that byte itself and converts the
// table's text from that code page. A table that names none keeps the
// driver's own OEM conversion; --codepage NAME overrides both.
#pragma once

#include <string>

#include "Text.h"

namespace actdump {

// The code page the header of the table at `path` names; 0 when it names
// none that actdump knows (or cannot be read).
int HeaderCodePage(const std::string& path);

// The code page of a --codepage NAME ("cp1251", "1251", "oem"): its number,
// kOem for the driver's OEM conversion, 0 when unknown.
constexpr int kOem = -1;
int CodePageByName(const std::string& name);

// The text map of single-byte code page `codePage`; null when the system
// cannot convert from it.
const TextMap* CodePageMap(int codePage);

// The code page --codepage chose for this run: 0 when none was given.
extern int g_codePage;

}  // namespace actdump

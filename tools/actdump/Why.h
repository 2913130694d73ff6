// Why a table did not open, as far as actdump can tell from the files
// themselves: the form a header's first byte names, and a companion index
// that is not there.
#pragma once

#include <string>

namespace actdump {

// The form of the file at `path` by its first byte, for a file the driver
// does not recognise: "a Visual FoxPro table (version byte 0x30)", "a dBASE 7
// table (version byte 0x8C)", "not a dBASE-family file", ...
std::string FormOf(const std::string& path);

// The companion index the driver looks for beside the table `path` when it
// is not there: "The index CONTACT.mdx is missing (tried as MDX and as
// CDX)."; empty when it is there, or for a .MUD file (which has none).
std::string MissingIndex(const std::string& path);

}  // namespace actdump

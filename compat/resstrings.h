// A module's string table on linux32: generated from the message string table
// (.rc), linked into the driver and into each language resource library.
// LoadStringA looks strings up here. Ends with an entry whose text is null.
#pragma once

#include <cstdint>

struct ResString {
    uint32_t id;
    const char* text;
};

#ifndef RES_TABLE_EXPORT
#define RES_TABLE_EXPORT extern "C"
#endif
RES_TABLE_EXPORT const ResString ResStringTable[];

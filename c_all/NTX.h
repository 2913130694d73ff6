// The Clipper index file record.
#pragma once

#include "ENGINE.h"

struct NtxFile {
    FileHandle file;
};

// The index file record shared by MDX, NDX, CDX and IDX files.
#pragma once

#include "ENGINE.h"

struct IndexFile {
    FileHandle file;
};

// The data file control record (filled by DataOpen).
#pragma once

#include "ENGINE.h"

struct DataFile {
    FileHandle file;
};

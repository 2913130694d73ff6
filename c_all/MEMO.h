// The memo file control record (filled by DbtOpen/FptOpen).
#pragma once

#include "ENGINE.h"

struct MemoFile {
    FileHandle file;
};

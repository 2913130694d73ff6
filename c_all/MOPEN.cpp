// dBASE index files (MDX and NDX): open, tags, the page pool, locking,
// refresh, flush and close.
#include "INDEX.h"

IndexFile* g_currentIndex = nullptr;
IndexTag* g_currentTag = nullptr;
int16_t g_currentTagSlot = -1;
int32_t g_currentBlock = 0;
uint8_t* g_currentPage = nullptr;
uint8_t* g_currentPageState = nullptr;
uint16_t* g_currentEntryOffsets = nullptr;

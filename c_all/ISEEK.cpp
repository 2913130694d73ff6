// The seek modes and movements of the three index families (dBASE MDX/NDX,
// FoxPro CDX/IDX, Clipper NTX): what a descent's outcome answers in each
// mode and what the remembered key makes of a seek. The movements' shared
// rules, run at every step of a walk, are inline in INDEX.h, and so are the
// operations themselves (IndexSeek, IndexMove, IndexCurrent over a family's
// SearchFamily), so that a family's walks inline into them.
//
// Invariants: nothing here reads a page. The families descend and step in
// their own trees and report the shared outcomes of INDEX.h as a Walked (0;
// 204 on the first entry after the search key, given out; past the last
// entry, with the caller's areas as the family leaves them; before the first
// entry, the first given out; 202; failures); a step back is the family's
// own, passed in. A
// family's real differences are SeekOrder's fields, never a copy of a rule.
#include <cstring>

#include "INDEX.h"

namespace {

// Whether `mode` steps back from the entry after the key before answering.
bool StepsBack(int32_t mode, const SeekOrder& order) {
    switch (mode) {
        case kSeekEqual: return !order.descendingTag || order.equalStepsBackWhenDescending;
        case kSeekBelow:
        case kSeekBelowOrEqual: return !order.descendingWalk;
        case kSeekEqualOrBefore: return !order.descendingTag;
        default: return false;
    }
}

}  // namespace

bool SeekModeNamed(int32_t mode) {
    switch (mode) {
        case kSeekEqual:
        case kSeekEqualRecord:
        case kSeekBelow:
        case kSeekBelowOrEqual:
        case kSeekEqualOrBefore:
        case kSeekAboveOrEqual:
        case kSeekAbove: return true;
        default: return false;
    }
}

int32_t SeekDirection(int32_t compared, int32_t mode, bool descendingWalk) {
    int32_t c = compared < 0 ? -1 : (compared > 0 ? 1 : 0);
    if (descendingWalk) {
        c = -c;
        if (c == 0 && mode == kSeekBelow) c = 1;
        if (c == 0 && mode == kSeekAbove) c = -1;
    } else if (c == 0 && mode == kSeekAbove) {
        c = 1;
    }
    return c;
}

int32_t SeekAfterKey(int32_t mode, bool descendingWalk, int32_t unnamed, SeekStepBack stepBack, void* key,
                     void* record) {
    switch (mode) {
        case kSeekEqual:
        case kSeekEqualRecord:
        case kSeekBelow:
        case kSeekBelowOrEqual:
        case kSeekEqualOrBefore: return XB_W_KEY_NOT_FOUND;
        case kSeekAboveOrEqual:
        case kSeekAbove: {
            if (!descendingWalk) return XB_OK;
            const Walked back = stepBack(key, record);
            if (back.code < 0) return XB_TRACE(back.code);
            return back.beforeFirst() ? XB_W_KEY_NOT_FOUND : XB_OK;
        }
        default: return unnamed;
    }
}

int32_t SeekAnswer(const Walked& outcome, int32_t mode, const SeekOrder& order, SeekStepBack stepBack, void* key,
                   void* record) {
    const int32_t rc = outcome.code;
    WalkEnd end = outcome.end;
    if (rc == XB_W_KEY_NOT_FOUND && StepsBack(mode, order)) {
        // The entry before the first one after the key; the 204 stands
        // unless there is none.
        const Walked back = stepBack(key, record);
        if (back.code < 0) return XB_TRACE(back.code);
        if (back.beforeFirst()) end = WalkEnd::kBeforeFirst;
    }
    const bool descending = order.descendingWalk;
    const bool beforeFirst = end == WalkEnd::kBeforeFirst;
    const bool pastLast = end == WalkEnd::kPastLast;
    switch (mode) {
        case kSeekEqual:
            if (beforeFirst) return XB_W_NO_MORE_KEYS;
            if (pastLast) return XB_W_KEY_NOT_FOUND;
            return rc;
        case kSeekEqualRecord: return pastLast ? XB_W_NO_MORE_KEYS : rc;
        case kSeekBelow:
        case kSeekBelowOrEqual:
            if (beforeFirst) return descending ? XB_OK : XB_W_KEY_NOT_FOUND;
            if (pastLast) return descending ? XB_W_KEY_NOT_FOUND : XB_OK;
            if (rc == XB_W_KEY_NOT_FOUND) return XB_OK;
            return rc;
        case kSeekEqualOrBefore: return (beforeFirst || pastLast) ? XB_W_KEY_NOT_FOUND : rc;
        case kSeekAboveOrEqual:
        case kSeekAbove:
            if (pastLast) return descending ? XB_OK : XB_W_KEY_NOT_FOUND;
            return rc;
        default: return pastLast ? kPastEnd : rc;
    }
}

void RememberPosition(IndexTag* tag, const uint8_t* key, uint32_t record) {
    std::memcpy(tag->keyBuffer, key, static_cast<size_t>(tag->keyLength));
    tag->keyBuffer[tag->keyLength] = '\0';
    tag->savedRecord = record;
}

void SeekRemembered(IndexTag* tag, int32_t rc, bool sharedWriteThrough, bool answered, const uint8_t* key,
                    uint32_t record) {
    if (answered && (tag->rememberFlag || sharedWriteThrough)) RememberPosition(tag, key, record);
    if (rc != XB_OK) tag->rememberFlag = 0;
}

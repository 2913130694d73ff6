// dBASE III index files (NDX): the open. An NDX file is one tag whose
// header is the file's page 0; once open, it is read by the M modules as an
// MDX file of that one tag (slot 0), and closed by MdxClose.
#include "MINT.h"

namespace {

constexpr char kNdxTagName[] = "dBASEIII+";

}  // namespace

// Checks the NDX header in the order of its checks and fills file and tag.
int32_t NdxCheckTagHeader(IndexFile* f, IndexTag* t, const uint8_t* h, uint16_t maxKeys) {
    uint32_t pages = le32(h + kNdxHeaderPages);
    if (pages > 0x7FFFFFFFu) pages = 0x7FFFFFFFu;  // any root then fails below
    if (t->rootRef < 1 || static_cast<uint32_t>(t->rootRef) >= pages) return XB_FAIL(XB_E_ROOT_PAGE);
    int32_t kl = t->keyLength;
    int32_t item = t->itemLength;
    if (item != ((kl + 1) & ~1) + 8 && item != ((kl + 3) & ~1) + 8 && item != kl + 8)
        return XB_FAIL(XB_E_ITEM_LENGTH);
    if (static_cast<uint32_t>(item) * maxKeys > 508u) return XB_FAIL(XB_E_MAX_KEYS);

    t->keyType = (le16(h + kNdxTagHeaderKeyType) == 0) ? 0 : 1;
    uint8_t switches = h[kTagHeaderSwitches];
    if (h[kNdxTagHeaderUnique] & 1) switches = kSwitchUnique;
    t->tagFlags = static_cast<uint16_t>(((switches & kSwitchUnique) ? kTagUnique : 0) |
                                        ((switches & kSwitchDescending) ? kTagDescending : 0));
    f->endRef = static_cast<int32_t>(pages);
    t->childOffset = 0;
    t->recordOffset = 4;
    t->keyOffset = 8;
    return XB_OK;
}

int32_t NdxOpen(int32_t* handle, const char* name, uint32_t mode) {
    SetLastResult(XB_OK);
    if (!handle || !name) {
        if (handle) *handle = -1;
        return XB_FAIL(XB_E_NULL);
    }
    IndexFile* f = nullptr;
    int32_t rc = MdxCommonOpen(handle, name, mode, &f);
    if (rc < 0) return XB_TRACE(rc);

    f->firstEntryOffset = 4;
    f->kind = kIndexKindNdx;
    f->firstRef = 1;
    f->headerDirty = 0;
    uint8_t version = OpenCompatCode(mode);
    if (version != kCompatDefault && version != kCompatDbase3 && version != kCompatDbase4 && version != kCompatNdx7)
        rc = XB_FAIL(XB_E_VERSION);
    f->pageSize = 512;
    f->tagTableEntries = 1;
    f->tagEntryLength = 32;
    f->tagCount = 1;
    f->firstFreeRef = 0;
    f->blocksAvailable = 0;
    f->endRef = 0x7FFFFFFF;  // until the header gives the page count
    int32_t tagHandle = 0;
    if (rc >= 0) rc = MdxLoadTag(*handle, 0, 0, kNdxTagName, &tagHandle);
    if (rc >= 0) rc = MdxBuildPool(f);
    if (rc < 0) return XB_TRACE(MdxAbandonOpen(handle, f, rc));

    rc = MdxCheckFileLength(f, static_cast<uint64_t>(f->endRef) * 512u, false);
    if (rc < 0) return XB_TRACE(MdxAbandonOpen(handle, f, rc));
    return SetLastResult(rc);
}

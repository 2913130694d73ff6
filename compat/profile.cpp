// The process-wide global atom table and system profile of the linux32 build.
#include "windows.h"

#include <strings.h>

#include <vector>

// Only types of this file's own go into the containers: an instantiation for
// a standard type alone (std::string) would be exported from the driver.

namespace {

// String atoms take the values 0xC000-0xFFFF, as on Windows.
constexpr ATOM kFirstAtom = 0xC000;
constexpr size_t kAtomCount = 0x4000;
// Windows refuses atom names longer than 255 characters.
constexpr size_t kMaxAtomName = 255;

struct AtomEntry {
    char name[kMaxAtomName + 1];  // empty: free entry
    unsigned count;
};

std::vector<AtomEntry>& Atoms() {
    static std::vector<AtomEntry> atoms;
    return atoms;
}

bool ValidName(LPCSTR name) {
    return name && name[0] != '\0' && name[0] != '#' && lstrlenA(name) <= static_cast<int>(kMaxAtomName);
}

// The entry index of `name`, or -1.
long FindEntry(LPCSTR name) {
    const std::vector<AtomEntry>& atoms = Atoms();
    for (size_t i = 0; i < atoms.size(); ++i)
        if (atoms[i].name[0] != '\0' && strcasecmp(atoms[i].name, name) == 0) return static_cast<long>(i);
    return -1;
}

// Section and key names are cut to 255 characters, values to 1023.
struct ProfileEntry {
    char section[256];
    char key[256];
    char value[1024];
};

std::vector<ProfileEntry>& Profile() {
    static std::vector<ProfileEntry> profile;
    return profile;
}

ProfileEntry* FindProfile(LPCSTR section, LPCSTR key) {
    for (ProfileEntry& e : Profile())
        if (strcasecmp(e.section, section) == 0 && strcasecmp(e.key, key) == 0) return &e;
    return nullptr;
}

}  // namespace

ATOM GlobalAddAtomA(LPCSTR name) {
    if (!ValidName(name)) return 0;
    std::vector<AtomEntry>& atoms = Atoms();
    long found = FindEntry(name);
    if (found >= 0) {
        ++atoms[found].count;
        return static_cast<ATOM>(kFirstAtom + found);
    }
    size_t i = 0;
    while (i < atoms.size() && atoms[i].name[0] != '\0') ++i;
    if (i == atoms.size()) {
        if (atoms.size() >= kAtomCount) return 0;
        atoms.push_back(AtomEntry{});
    }
    lstrcpynA(atoms[i].name, name, sizeof atoms[i].name);
    atoms[i].count = 1;
    return static_cast<ATOM>(kFirstAtom + i);
}

ATOM GlobalFindAtomA(LPCSTR name) {
    if (!ValidName(name)) return 0;
    long found = FindEntry(name);
    return found < 0 ? 0 : static_cast<ATOM>(kFirstAtom + found);
}

ATOM GlobalDeleteAtom(ATOM atom) {
    std::vector<AtomEntry>& atoms = Atoms();
    if (atom < kFirstAtom || static_cast<size_t>(atom - kFirstAtom) >= atoms.size()) return atom;
    AtomEntry& e = atoms[atom - kFirstAtom];
    if (e.name[0] == '\0') return atom;
    if (--e.count == 0) e.name[0] = '\0';
    return 0;
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const ProfileEntry* e = (section && key) ? FindProfile(section, key) : nullptr;
    LPCSTR text = e ? e->value : (defaultText ? defaultText : "");
    lstrcpynA(buffer, text, static_cast<int>(size));
    return static_cast<DWORD>(lstrlenA(buffer));
}

void CompatSetProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
    if (!section || !key) return;
    ProfileEntry* e = FindProfile(section, key);
    std::vector<ProfileEntry>& profile = Profile();
    if (!value) {
        if (e) profile.erase(profile.begin() + (e - profile.data()));
        return;
    }
    if (!e) {
        profile.push_back(ProfileEntry{});
        e = &profile.back();
        lstrcpynA(e->section, section, sizeof e->section);
        lstrcpynA(e->key, key, sizeof e->key);
    }
    lstrcpynA(e->value, value, sizeof e->value);
}

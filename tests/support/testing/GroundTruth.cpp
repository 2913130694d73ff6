/*
 * Reads the two ground-truth text forms into OrderTruth and RecordsTruth. Each reader takes the
 * lines from ReadLines, cuts them at TABs with Split and undoes escapes with Unescape. A first
 * line that begins with "#" marks the Harbour form, and anything else the dBASE form.
 */
#include "GroundTruth.h"

#include <cstdlib>
#include <sstream>

#include "Fixtures.h"

namespace {

// A decimal parse that stops at the first non-digit: "12" gives 12, and text with no leading
// digits gives 0.
uint32_t Number(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

// The words of a Harbour "#" line such as "# unique=F descending=T keytype=C".
void ReadKeyWords(const std::string& line, OrderTruth& o) {
    std::istringstream words(line.substr(1));
    std::string w;
    while (words >> w) {
        // "unique=T" has 8 characters and its eighth is 'T', so it reads as true; a bare "unique="
        // leaves the flag false.
        if (w.rfind("unique=", 0) == 0) o.unique = w.size() > 7 && w[7] == 'T';
        if (w.rfind("descending=", 0) == 0) o.descending = w.size() > 11 && w[11] == 'T';
        if (w.rfind("keytype=", 0) == 0 && w.size() > 8) o.keyType = w[8];
        if (w.rfind("keysize=", 0) == 0) o.keySize = std::atoi(w.c_str() + 8);
        if (w.rfind("keydec=", 0) == 0) o.decimals = std::atoi(w.c_str() + 7);
    }
}

}  // namespace

// Reads two digits at a time, so "3ca" gives only 0x3C. A pair that is not hex parses as 0.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

OrderTruth ReadOrderTruth(const std::string& path) {
    OrderTruth o;
    const std::vector<std::string> lines = ReadLines(path);
    if (lines.empty()) return o;
    o.harbour = !lines[0].empty() && lines[0][0] == '#';
    for (size_t i = o.harbour ? 0 : 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (line.rfind("# key=", 0) == 0) o.expression = line.substr(6);
            else if (line.rfind("# for=", 0) == 0) o.condition = line.substr(6);
            else ReadKeyWords(line, o);
            continue;
        }
        const std::vector<std::string> c = Split(line, '\t');
        OrderEntry e;
        if (o.harbour) {
            if (c.size() < 4) continue;
            e.position = Number(c[0]);
            e.record = Number(c[1]);
            e.deleted = c[2] == "1";
            e.key = Unescape(c[3]);
        } else {
            // The dBASE form has no position column, so it counts entry lines from 1, with "#" and
            // empty lines left out.
            e.position = static_cast<uint32_t>(o.entries.size() + 1);
            e.record = Number(c[0]);
            if (c.size() > 1) e.key = Unescape(c[1]);
            if (c.size() > 2) e.stored = FromHex(c[2]);
        }
        o.entries.push_back(e);
    }
    return o;
}

int RecordsTruth::column(const std::string& name) const {
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name || header[i] == name + ".len") return static_cast<int>(i);
    return -1;
}

RecordsTruth ReadRecordsTruth(const std::string& path) {
    RecordsTruth t;
    const std::vector<std::string> lines = ReadLines(path);
    if (lines.empty()) return t;
    t.harbour = !lines[0].empty() && lines[0][0] == '#';
    t.header = Split(t.harbour ? lines[0].substr(1) : lines[0], '\t');
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        std::vector<std::string> row = Split(lines[i], '\t');
        // Keyed by the number in the first column, so a later line with the same record number
        // replaces the earlier one.
        t.rows[Number(row[0])] = row;
    }
    return t;
}

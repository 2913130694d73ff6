#!/usr/bin/env python3
"""End-to-end check of actdump over a demo database that actgen writes.

    actdump_check.py RUNNER ACTGEN ACTDUMP

RUNNER runs a 32-bit program (scripts/run32). The database and the ground
truth (actgen --truth) are made in a temporary directory; every command of
actdump is run as a person would and its output is read against the truth.
"""
import csv
import io
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

RUNNER, ACTGEN, ACTDUMP = sys.argv[1:4]
del sys.argv[1:4]

CONTACTS = 40
SEED = 11


def run(*args, check=True):
    p = subprocess.run([RUNNER, ACTDUMP, *args], capture_output=True)
    if check and p.returncode != 0:
        raise AssertionError("actdump %s failed (%d): %s" % (" ".join(args), p.returncode, p.stderr.decode()))
    return p


def live(table):
    """(record number, values) of the live records of a truth table."""
    return [(n + 1, r) for n, r in enumerate(table["records"]) if not table["deleted"][n]]


def memo_text(table, block):
    # The driver turns a soft line break (0x8D 0x0A) into a hard one; 0x8D is
    # "ì" in code page 437, so the truth shows it so.
    return table["memos"][block].replace("\u00ec\n", "\r\n")


class ActDump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="actdump")
        cls.db = os.path.join(cls.tmp, "db")
        truth = os.path.join(cls.tmp, "truth.json")
        subprocess.run([RUNNER, ACTGEN, cls.db, "--contacts", str(CONTACTS), "--seed", str(SEED), "--truth", truth],
                       check=True, capture_output=True)
        with open(truth, encoding="utf-8") as f:
            cls.truth = json.load(f)
        cls.before = cls.listing(cls.db)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    @staticmethod
    def listing(directory):
        return {n: (os.stat(os.path.join(directory, n)).st_size, os.stat(os.path.join(directory, n)).st_mtime_ns)
                for n in sorted(os.listdir(directory))}

    def path(self, name):
        return os.path.join(self.db, name)

    def test_tables(self):
        out = run("tables", self.db).stdout.decode("utf-8")
        lines = {l.split()[0]: l.split() for l in out.splitlines() if not l.startswith(" ")}
        t = self.truth["tables"]
        for name, table in t.items():
            words = lines[table["file"]]
            self.assertEqual(words[2], name)
            self.assertEqual(int(words[4]), len(table["records"]))
            self.assertEqual(int(words[6]), len(table["fields"]) + (1 if len(table["fields"]) in (13, 74) else 0))
        groups = [g for g in self.truth["groupInfo"] if g["kind"] == "g"]
        self.assertEqual(lines[self.truth["mudFile"]][2], "groupInfo")
        self.assertEqual(int(lines[self.truth["mudFile"]][4]), len(groups))
        self.assertIn("index 0: MDX file CONTACT.mdx tag CONT_ID", out)
        self.assertIn("index 0: CDX file NOTES.ndx", out)

    def test_range_read_on_the_name_tag(self):
        contact = self.truth["tables"]["contact"]
        last = contact["fields"].index("LASTNAME")
        tags = contact["indexes"][0]["tags"]
        name_tag = [i for i, g in enumerate(tags) if g["name"] == "NAME"][0]
        live_records = {n for n, _ in live(contact)}
        # Keys run in byte order; the end test compares the last name with
        # the bound: "Kz" ends after the last name that begins with K.
        want = [contact["records"][n - 1][last] for n in tags[name_tag]["records"]
                if n in live_records and "D" <= contact["records"][n - 1][last][0] <= "K"]
        self.assertTrue(want)
        out = run("read", self.path("CONTACT.DBF"), "--index", str(name_tag), "--from", "D", "--to", "Kz",
                  "--fields", "LASTNAME", "--format", "csv").stdout.decode("utf-8")
        rows = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(rows[0], ["LASTNAME"])
        self.assertEqual([r[0] for r in rows[1:]], want)

    def test_lookup_gathers_note_groups(self):
        notes = self.truth["notes"]
        by_contact = {}
        for n in notes:
            by_contact.setdefault(n["contact"], []).append(n)
        contact = next(c for c, ns in by_contact.items() if any(len(n["records"]) > 1 for n in ns))
        out = run("lookup", self.path("NOTES.NDB"), "--key", str(contact), "--format", "jsonl").stdout
        rows = [json.loads(l) for l in out.decode("utf-8").splitlines()]
        self.assertEqual([r["NOTE_TEXT"] for r in rows], [n["text"] for n in by_contact[contact]])
        self.assertEqual([r["CONT_ID"] for r in rows], [contact] * len(rows))

    def test_lookup_of_a_contacts_history(self):
        history = self.truth["tables"]["history"]
        cont = history["fields"].index("CONT_ID")
        hist = history["fields"].index("HIST_ID")
        contact = history["records"][0][cont]
        tag = history["indexes"][0]["tags"][0]["records"]
        want = []
        for n in tag:  # the contact's entries in index order; a deleted one ends the lookup
            r = history["records"][n - 1]
            if r[cont] != contact:
                continue
            if history["deleted"][n - 1]:
                break
            want.append(int(r[hist]))
        out = run("lookup", self.path("HISTORY.HDB"), "--key", contact, "--fields", "HIST_ID",
                  "--format", "csv").stdout.decode("utf-8")
        self.assertEqual([int(r[0]) for r in list(csv.reader(io.StringIO(out, newline="")))[1:]], want)

    def test_export_to_sqlite(self):
        out = os.path.join(self.tmp, "act.sqlite")
        run("export", self.db, "--sqlite", out)
        con = sqlite3.connect(out)
        t = self.truth["tables"]
        for name, table in t.items():
            count = con.execute('select count(*) from "%s"' % name).fetchone()[0]
            self.assertEqual(count, len(self.truth["notes"]) if name == "note" else len(live(table)), name)
        # The group file is read in group order (the group number as a signed
        # 32-bit value; equal ones in file order).
        groups = sorted((g for g in self.truth["groupInfo"] if g["kind"] == "g"),
                        key=lambda g: g["group"] - (1 << 32) if g["group"] >= 1 << 31 else g["group"])
        self.assertEqual(con.execute('select NAME from groupInfo').fetchall(), [(g["name"],) for g in groups])

        contact = t["contact"]
        f = contact["fields"]
        n, values = live(contact)[0]
        row = con.execute('select CONT_ID, LASTNAME, FIRSTNAME, COMPANY, CREATED, NOTES, RecordNo from contact '
                          'where CONT_ID = ?', (int(values[f.index("CONT_ID")]),)).fetchone()
        created = values[f.index("CREATED")]
        notes_block = values[f.index("NOTES")]
        self.assertEqual(row[0], int(values[f.index("CONT_ID")]))
        self.assertEqual(row[1:4], (values[f.index("LASTNAME")].rstrip(), values[f.index("FIRSTNAME")].rstrip(),
                                    values[f.index("COMPANY")].rstrip()))
        self.assertEqual(row[4], "%s-%s-%s" % (created[:4], created[4:6], created[6:]) if created else None)
        self.assertEqual(row[5], memo_text(contact, notes_block) if notes_block else None)
        self.assertEqual(row[6], n)
        # Column types follow the fields.
        types = {r[1]: r[2] for r in con.execute('pragma table_info(contact)')}
        self.assertEqual((types["CONT_ID"], types["LASTNAME"], types["CREATED"]), ("INTEGER", "TEXT", "DATE"))
        con.close()

    def test_export_to_csv_round_trips(self):
        out = os.path.join(self.tmp, "csv")
        run("export", self.db, "--csv", out)
        t = self.truth["tables"]
        for name, table in t.items():
            with open(os.path.join(out, name + ".csv"), "rb") as f:
                data = f.read()
            rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
            self.assertEqual(rows[0][:len(table["fields"])], table["fields"])
            self.assertEqual(len(rows) - 1, len(self.truth["notes"]) if name == "note" else len(live(table)))
            again = io.StringIO(newline="")
            csv.writer(again, lineterminator="\r\n").writerows(rows)
            self.assertEqual(again.getvalue().encode("utf-8"), data, name)
        # Memo texts hold line breaks and quotes: they come back whole.
        contact = t["contact"]
        with open(os.path.join(out, "contact.csv"), encoding="utf-8", newline="") as f:
            rows = list(csv.DictReader(f))
        f_ = contact["fields"]
        for (n, values), row in zip(live(contact), rows):
            block = values[f_.index("NOTES")]
            self.assertEqual(row["NOTES"], memo_text(contact, block) if block else "")

    def test_damaged_and_missing_files(self):
        damaged = os.path.join(self.tmp, "damaged")
        shutil.copytree(self.db, damaged)
        with open(os.path.join(damaged, "HISTORY.hdx"), "r+b") as f:
            f.truncate(100)
        os.remove(os.path.join(damaged, "ACTIVITY.fpt"))
        out = os.path.join(self.tmp, "damaged.sqlite")
        p = run("export", damaged, "--sqlite", out, check=False)
        self.assertNotEqual(p.returncode, 0)
        err = p.stderr.decode("utf-8", "replace")
        self.assertIn("HISTORY.HDB", err)
        self.assertIn("xBase", err)
        self.assertIn("Memo file could not be opened for file ACTIVITY.ADB", err)
        con = sqlite3.connect(out)
        self.assertEqual(con.execute("select count(*) from contact").fetchone()[0],
                         len(live(self.truth["tables"]["contact"])))
        con.close()

    def test_usage_and_the_database_directory_is_left_alone(self):
        for args in ([], ["read"], ["lookup", self.path("NOTES.NDB")], ["read", "x", "--format", "xml"],
                     ["export", self.db]):
            p = run(*args, check=False)
            self.assertEqual(p.returncode, 2, args)
            self.assertIn(b"usage:", p.stderr)
        p = run("export", self.db, "--sqlite", self.path("inside.sqlite"), check=False)
        self.assertNotEqual(p.returncode, 0)
        p = run("read", self.path("MISSING.DBF"), check=False)
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(self.listing(self.db), self.before)


if __name__ == "__main__":
    unittest.main(verbosity=1)

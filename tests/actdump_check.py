#!/usr/bin/env python3
"""End-to-end check of actdump over a demo database that actgen writes.

    actdump_check.py RUNNER ACTGEN ACTDUMP

RUNNER runs a 32-bit program (scripts/run32). The database and the ground
truth (actgen --truth) are made in a temporary directory; every command of
actdump is run as a person would and its output is read against the truth.
"""
import csv
import decimal
import glob
import io
import json
import os
import re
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


def dbf_records(path):
    """(record number, deleted, {field: text}) of every record of a DBF file, read from its bytes."""
    with open(path, "rb") as f:
        data = f.read()
    count = int.from_bytes(data[4:8], "little")
    header = int.from_bytes(data[8:10], "little")
    length = int.from_bytes(data[10:12], "little")
    fields, at, offset = [], 32, 1
    while at + 32 <= header and data[at] != 0x0D:
        name = data[at:at + 11].split(b"\0")[0].decode("cp437")
        fields.append((name, offset, data[at + 16]))
        offset += data[at + 16]
        at += 32
    out = []
    for n in range(count):
        rec = data[header + n * length:header + (n + 1) * length]
        if len(rec) < length:
            break
        out.append((n + 1, rec[0] == 0x2A, {name: rec[o:o + w].decode("cp437") for name, o, w in fields}))
    return out


def mud_groups(path):
    """The number of group records (kind 'g') of a .MUD file."""
    with open(path, "rb") as f:
        data = f.read()
    return sum(1 for at in range(0, len(data) - 159, 160) if data[at + 4:at + 5] == b"g")


def note_groups(records):
    """The notes of a notes table's records as the driver gathers them: the live entries of one contact in
    index order (its records in record order) that follow one another with one group number. Each note is the
    list of its records' values."""
    entries = sorted((r for r in records if not r[1]), key=lambda r: int(r[2]["CONT_ID"]))
    groups = []
    for n, _, v in entries:
        key = (int(v["CONT_ID"]), float(v["GROUP_NO"]))
        if not groups or groups[-1][0] != key:
            groups.append((key, []))
        groups[-1][1].append(v)
    return [g for _, g in groups]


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
        # Both exports, once: the counting check and the round trips read them.
        cls.sqlite = os.path.join(cls.tmp, "act.sqlite")
        cls.csvdir = os.path.join(cls.tmp, "csv")
        run("export", cls.db, "--sqlite", cls.sqlite)
        cls.csv_export = run("export", cls.db, "--csv", cls.csvdir, "--stats", "--quiet")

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
        first_entry = {}  # per contact: is its first entry in index order deleted?
        for n, deleted, v in sorted(dbf_records(self.path("NOTES.NDB")), key=lambda r: int(r[2]["CONT_ID"])):
            first_entry.setdefault(int(v["CONT_ID"]), deleted)
        contact = next(c for c, ns in by_contact.items()
                       if c != 0 and not first_entry[c] and any(len(n["records"]) > 1 for n in ns))
        out = run("lookup", self.path("NOTES.NDB"), "--key", str(contact), "--format", "jsonl").stdout
        rows = [json.loads(l) for l in out.decode("utf-8").splitlines()]
        self.assertEqual([r["NOTE_TEXT"] for r in rows], [n["text"] for n in by_contact[contact]])
        self.assertEqual([r["CONT_ID"] for r in rows], [contact] * len(rows))
        # A lookup, as the report engine's, ends at a deleted first entry: that contact's notes reach the
        # export only through the reads in record order.
        lost = next(c for c, d in first_entry.items() if d and c in by_contact)
        out = run("lookup", self.path("NOTES.NDB"), "--key", str(lost), "--format", "jsonl").stdout
        self.assertEqual(out, b"")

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
        con = sqlite3.connect(self.sqlite)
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
        out = self.csvdir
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

    def exported_rows(self, kind, table):
        """The rows of one table in one of the two exports, as lists of texts (SQLite values as text)."""
        if kind == "csv":
            with open(os.path.join(self.csvdir, table + ".csv"), encoding="utf-8", newline="") as f:
                rows = list(csv.reader(f))
            return rows[0], rows[1:]
        con = sqlite3.connect(self.sqlite)
        cur = con.execute('select * from "%s"' % table)
        names = [d[0] for d in cur.description]
        rows = [["" if v is None else str(v) for v in r] for r in cur.fetchall()]
        con.close()
        return names, rows

    def test_the_database_has_the_shapes_that_lookups_lose(self):
        notes = dbf_records(self.path("NOTES.NDB"))
        contacts = {int(v["CONT_ID"]) for _, deleted, v in dbf_records(self.path("CONTACT.DBF")) if not deleted}
        first_deleted = {}
        for n, deleted, v in sorted(notes, key=lambda r: int(r[2]["CONT_ID"])):
            first_deleted.setdefault(int(v["CONT_ID"]), deleted)
        live = [int(v["CONT_ID"]) for _, deleted, v in notes if not deleted]
        self.assertGreaterEqual(sum(1 for c, d in first_deleted.items() if d and c in live), 4)
        self.assertIn(0, live)
        self.assertTrue([c for c in live if c and c not in contacts])

    def test_every_live_record_of_every_table_is_exported(self):
        """Per table and per format: the live records of the files against the rows exported."""
        names = {table["file"]: name for name, table in self.truth["tables"].items()}
        names[self.truth["mudFile"]] = "groupInfo"
        tables = [f for f in sorted(os.listdir(self.db))
                  if os.path.splitext(f)[1].lower() in (".dbf", ".adb", ".hdb", ".edb", ".grp", ".ndb", ".mud")]
        self.assertEqual(sorted(tables), sorted(names))
        for kind in ("csv", "sqlite"):
            for file in tables:
                name = names[file]
                header, rows = self.exported_rows(kind, name)
                path = self.path(file)
                if file.lower().endswith(".mud"):
                    self.assertEqual(len(rows), mud_groups(path), (kind, name))
                    continue
                records = dbf_records(path)
                live = [v for _, deleted, v in records if not deleted]
                if name != "note":
                    self.assertEqual(len(rows), len(live), (kind, name))
                    # The same records: their first field, in record order.
                    first = header[0]
                    self.assertEqual([r[0] for r in rows], [str(int(float(v[first]))) if v[first].strip() else ""
                                                              for v in live], (kind, name))
                    continue
                # The notes: one row per note; the row of a note is the record of its last entry, and every live
                # record belongs to one note.
                groups = note_groups(records)
                self.assertEqual(sum(len(g) for g in groups), len(live))
                self.assertEqual(len(rows), len(groups), kind)
                note_id = header.index("NOTE_ID")
                self.assertEqual(sorted(int(r[note_id]) for r in rows),
                                 sorted(int(g[-1]["NOTE_ID"]) for g in groups), kind)
                text = header.index("NOTE_TEXT")
                cont, group = header.index("CONT_ID"), header.index("GROUP_NO")
                want = {(n["contact"], float(n["group"])): n["text"] for n in self.truth["notes"]}
                self.assertEqual(len(want), len(rows))
                self.assertEqual({(int(r[cont]), float(r[group])): r[text] for r in rows}, want, kind)

    def test_numbers_and_texts_read_as_the_files_hold_them(self):
        """Every number of every live record, read as CSV, is the number of the file's text with the field's
        decimals; every character field is its text (code page 437) without trailing blanks."""
        for file in ("CONTACT.DBF", "ACTIVITY.ADB", "HISTORY.HDB", "EMAIL.EDB", "GROUPS.GRP", "NOTES.NDB"):
            path = self.path(file)
            with open(path, "rb") as f:
                head = f.read(32 * 256)
            kinds, at = {}, 32
            while head[at] != 0x0D:
                kinds[head[at:at + 11].split(b"\0")[0].decode("cp437")] = (chr(head[at + 11]), head[at + 17])
                at += 32
            rows = list(csv.reader(io.StringIO(run("read", path, "--format", "csv").stdout.decode("utf-8"),
                                               newline="")))
            live = [v for _, deleted, v in dbf_records(path) if not deleted]
            self.assertEqual(len(rows) - 1, len(live), file)
            checked = 0
            for row, values in zip(rows[1:], live):
                for name, cell in zip(rows[0], row):
                    if name not in kinds:
                        continue  # a field the driver adds (RecordNo)
                    kind, decimals = kinds[name]
                    text = values[name]
                    if kind in "NF" and text.strip():
                        number = float(text)
                        want = str(int(number)) if decimals == 0 else "%.*f" % (decimals, number)
                        self.assertEqual(cell, want, (file, name, text))
                        checked += 1
                    elif kind == "C" and name not in ("SortNotes", "NOTE_TEXT"):  # the driver's own, a note
                        # The driver's OEM to ANSI conversion keeps the letters of these texts.
                        self.assertEqual(cell, text.rstrip(" ").split("\0")[0], (file, name))
                        checked += 1
            self.assertGreater(checked, len(live), file)

    def test_help_and_version(self):
        # Help needs no driver: a driver that does not exist is never loaded.
        for args in (["--help"], ["read", "--help"], ["--driver", "/nowhere/lib.so", "export", "-h"]):
            p = run(*args)
            self.assertEqual(p.returncode, 0, args)
            self.assertIn(b"usage: actdump", p.stdout)
            self.assertEqual(p.stderr, b"")
        self.assertIn(b"--recno", run("read", "--help").stdout)
        self.assertNotIn(b"--recno", run("tables", "--help").stdout)
        out = run("--version").stdout.decode()
        self.assertRegex(out, r"^actdump \d+\.\d+\.\d+\n")
        self.assertIn("interface version 1.6", out)

    def test_usage_errors_name_what_is_wrong(self):
        cases = [
            (["tables", self.db, "--limit", "3"], b"tables does not take --limit"),
            (["read", self.path("EMAIL.EDB"), "--sqlite", "x"], b"read does not take --sqlite"),
            (["read", self.path("EMAIL.EDB"), "--bogus"], b"unknown option --bogus"),
            (["read", self.path("EMAIL.EDB"), "--limit"], b"--limit needs a value"),
            (["read", self.path("EMAIL.EDB"), "--from", "A"], b"need --index"),
            (["read", self.path("EMAIL.EDB"), "--fields", "NOPE"], b"no field NOPE"),
            # Dates that do not exist, or lie outside the calendar, on the CREATED tag.
            (["read", self.path("CONTACT.DBF"), "--index", "5", "--from", "2020-02-30"], b"a bound is not a value"),
            (["read", self.path("CONTACT.DBF"), "--index", "5", "--to", "99999999-01-01"], b"a bound is not a value"),
            (["read", self.path("CONTACT.DBF"), "--index", "5", "--from", "-2147483648-01-01"],
             b"a bound is not a value"),
            (["lookup", self.path("EMAIL.EDB"), "--key", "1", "--stats"], b"lookup does not take --stats"),
            (["frobnicate", self.db], b"unknown command frobnicate"),
        ]
        for args, said in cases:
            p = run(*args, check=False)
            self.assertEqual(p.returncode, 2, args)
            self.assertIn(said, p.stderr, args)
            self.assertEqual(p.stdout, b"", args)

    def test_stats_tell_the_rows_and_the_drivers_share(self):
        stats = re.compile(rb"(\d+) rows in ([\d.]+) s: \d+ rows/s; driver ([\d.]+) s \(\d+%\), the rest ([\d.]+) s\n")
        plain = run("read", self.path("HISTORY.HDB"), "--format", "csv", "--quiet")
        timed = run("read", self.path("HISTORY.HDB"), "--format", "csv", "--quiet", "--stats")
        self.assertEqual(timed.stdout, plain.stdout)
        exported = self.csv_export.stderr
        for said, rows in ((timed.stderr, len(live(self.truth["tables"]["history"]))),
                           (exported, sum(len(self.truth["notes"]) if name == "note" else len(live(table))
                                          for name, table in self.truth["tables"].items())
                            + sum(g["kind"] == "g" for g in self.truth["groupInfo"]))):
            m = stats.fullmatch(said)
            self.assertIsNotNone(m, said)
            self.assertEqual(int(m.group(1)), rows)
            total, driver, rest = (float(m.group(k)) for k in (2, 3, 4))
            self.assertAlmostEqual(driver + rest, total, delta=0.015)

    def test_driver_quiet_and_fields_anywhere_in_their_order(self):
        library = os.path.join(os.path.dirname(ACTDUMP), "libactdrv.so")
        p = run("read", self.path("EMAIL.EDB"), "--fields", "ADDRESS,CONT_ID", "--driver", library,
                "--format", "csv", "--quiet")
        self.assertEqual(p.stderr, b"")
        rows = list(csv.reader(io.StringIO(p.stdout.decode("utf-8"), newline="")))
        email = self.truth["tables"]["email"]
        f = email["fields"]
        self.assertEqual(rows[0], ["ADDRESS", "CONT_ID"])
        self.assertEqual(rows[1:], [[v[f.index("ADDRESS")], v[f.index("CONT_ID")]] for _, v in live(email)])
        p = run("read", self.path("EMAIL.EDB"), "--driver", "/nowhere/lib.so", check=False)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"cannot load the driver /nowhere/lib.so", p.stderr)

    def test_recno_in_every_format(self):
        email = self.truth["tables"]["email"]
        numbers = [n for n, _ in live(email)]
        self.assertNotEqual(numbers[0], 1)  # the first record is deleted: the number is not the row's
        out = run("read", self.path("EMAIL.EDB"), "--recno", "--fields", "EMAIL_ID", "--format", "csv").stdout
        rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
        self.assertEqual(rows[0], ["RecordNo", "EMAIL_ID"])
        self.assertEqual([int(r[0]) for r in rows[1:]], numbers)
        out = run("read", self.path("EMAIL.EDB"), "--recno", "--fields", "EMAIL_ID", "--format", "jsonl").stdout
        self.assertEqual([json.loads(l)["RecordNo"] for l in out.decode().splitlines()], numbers)
        out = run("read", self.path("EMAIL.EDB"), "--recno", "--fields", "EMAIL_ID").stdout.decode()
        self.assertEqual([int(l.split("|")[0]) for l in out.splitlines()[1:]], numbers)
        # In index order the contact table's RecordNo field gives it; other tables have none to give.
        contact = self.truth["tables"]["contact"]
        name_tag = [g["name"] for g in contact["indexes"][0]["tags"]].index("NAME")
        out = run("read", self.path("CONTACT.DBF"), "--index", str(name_tag), "--recno", "--fields", "LASTNAME",
                  "--format", "jsonl").stdout
        deleted = contact["deleted"]
        self.assertEqual([json.loads(l)["RecordNo"] for l in out.decode().splitlines()],
                         [n for n in contact["indexes"][0]["tags"][name_tag]["records"] if not deleted[n - 1]])
        p = run("read", self.path("HISTORY.HDB"), "--index", "0", "--recno", check=False)
        self.assertEqual((p.returncode, p.stdout), (2, b""))

    def test_index_without_bounds_reads_the_whole_table_in_its_order(self):
        contact = self.truth["tables"]["contact"]
        tags = contact["indexes"][0]["tags"]
        f = contact["fields"]
        for number, tag in enumerate(tags):
            out = run("read", self.path("CONTACT.DBF"), "--index", str(number), "--fields", "CONT_ID",
                      "--format", "csv").stdout.decode()
            want = [contact["records"][n - 1][f.index("CONT_ID")] for n in tag["records"]
                    if not contact["deleted"][n - 1]]
            self.assertEqual([r[0] for r in list(csv.reader(io.StringIO(out, newline="")))[1:]], want, tag["name"])

    def test_dates_at_the_ends_of_the_calendar(self):
        # The first day of year 0 (1 BC), the day the Gregorian calendar began,
        # a leap day and the last day of 9999 come back as the file holds them.
        edges = os.path.join(self.tmp, "edges")
        shutil.copytree(self.db, edges)
        path = os.path.join(edges, "HISTORY.HDB")
        records = [n for n, deleted, _ in dbf_records(path) if not deleted][:4]
        written = ["00000101", "15821015", "20240229", "99991231"]
        with open(path, "r+b") as f:
            data = f.read(32)
            header = int.from_bytes(data[8:10], "little")
            length = int.from_bytes(data[10:12], "little")
            offset = 1
            for at in range(32, header - 1, 32):
                f.seek(at)
                d = f.read(32)
                if d[0] == 0x0D:
                    break
                if d[:11].split(b"\0")[0] == b"HIST_DATE":
                    break
                offset += d[16]
            for n, text in zip(records, written):
                f.seek(header + (n - 1) * length + offset)
                f.write(text.encode())
        out = run("read", path, "--recno", "--fields", "HIST_DATE", "--format", "csv").stdout.decode()
        rows = {int(r[0]): r[1] for r in list(csv.reader(io.StringIO(out, newline="")))[1:]}
        self.assertEqual([rows[n] for n in records], ["%s-%s-%s" % (t[:4], t[4:6], t[6:]) for t in written])
        shutil.rmtree(edges)

    def test_a_range_the_driver_cannot_read_is_refused(self):
        # ACTIVITY.adx is a compound index: the driver would answer the range with every record.
        for extra in (["--from", "100", "--to", "200"], []):
            p = run("read", self.path("ACTIVITY.ADB"), "--index", "0", *extra, check=False)
            self.assertEqual(p.returncode, 2, extra)
            self.assertEqual(p.stdout, b"")
            self.assertIn(b"CDX", p.stderr)

    def test_json_lines(self):
        history = self.truth["tables"]["history"]
        out = run("read", self.path("HISTORY.HDB"), "--format", "jsonl").stdout
        for line in out.split(b"\n")[:-1]:
            self.assertFalse(any(c < 0x20 for c in line), line)  # every control character escaped
        rows = [json.loads(l) for l in out.decode("utf-8").splitlines()]
        f = history["fields"]
        for (n, values), row in zip(live(history), rows):
            self.assertIsInstance(row["HIST_ID"], int)
            self.assertEqual(row["HIST_ID"], int(values[f.index("HIST_ID")]))
            date = values[f.index("HIST_DATE")]
            self.assertEqual(row["HIST_DATE"], "%s-%s-%s" % (date[:4], date[4:6], date[6:]) if date else None)
            edited = values[f.index("EDITED")]
            self.assertEqual(row["EDITED"], "%s-%s-%s" % (edited[:4], edited[4:6], edited[6:]) if edited else None)
            regarding = values[f.index("REGARDING")].rstrip()
            self.assertEqual(row["REGARDING"], regarding if regarding else None)
            block = values[f.index("DETAILS")]
            # An empty memo is blank: null, as no memo at all.
            self.assertEqual(row["DETAILS"], (memo_text(history, block) if block else None) or None)
        self.assertTrue(any(r["EDITED"] is None for r in rows))
        self.assertTrue(any("\r\n" in (r["DETAILS"] or "") for r in rows))

    def test_index_lines_carry_their_key_fields(self):
        out = run("indexes", self.path("CONTACT.DBF")).stdout.decode()
        lines = [l for l in out.splitlines() if l.startswith("  index")]
        self.assertEqual(len(lines), len(self.truth["tables"]["contact"]["indexes"][0]["tags"]))
        self.assertIn("tag NAME ", out)
        name_line = next(l for l in lines if " tag NAME " in l)
        self.assertTrue(name_line.endswith("key fields LASTNAME,FIRSTNAME"), name_line)
        self.assertNotIn("key fields:", out)

    def test_tables_fails_when_a_table_cannot_be_read(self):
        bad = os.path.join(self.tmp, "bad")
        os.makedirs(bad, exist_ok=True)
        with open(os.path.join(bad, "CONTACT.DBF"), "wb") as f:
            f.write(b"not a table at all" * 10)
        p = run("tables", bad, check=False)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"CONTACT.DBF", p.stderr)
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty, exist_ok=True)
        self.assertEqual(run("tables", empty, check=False).returncode, 1)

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


    def test_a_folder_and_files_named_beyond_ascii(self):
        # The database copied into folders named with letters of code page
        # 1252 beyond ASCII, its notes table renamed too (the driver knows a
        # table by its extension): every command gives what it gives on the
        # ASCII-named copy, and messages show the names as UTF-8.
        folder = os.path.join(self.tmp, "\u00fc dir", "K\u00fcnd\u00e9\u00f1\u00df")
        os.makedirs(folder)
        renamed = {"NOTES.NDB": "N\u00d6T\u00c9\u00df.NDB", "NOTES.ndx": "N\u00d6T\u00c9\u00df.ndx"}
        for name in os.listdir(self.db):
            shutil.copy(self.path(name), os.path.join(folder, renamed.get(name, name)))
        notes = os.path.join(folder, renamed["NOTES.NDB"])

        def same(args, there):
            here = run(*args)
            elsewhere = run(*there)
            return here.stdout, elsewhere.stdout

        a, b = same(["tables", self.db], ["tables", folder])
        self.assertEqual(a.decode().replace("NOTES.", renamed["NOTES.NDB"][:-3]), b.decode("utf-8"))
        for table, there in (("CONTACT.DBF", os.path.join(folder, "CONTACT.DBF")), ("NOTES.NDB", notes)):
            for fmt in ("csv", "jsonl", "table"):
                a, b = same(["read", self.path(table), "--format", fmt], ["read", there, "--format", fmt])
                self.assertEqual(a, b, (table, fmt))
        contacts = sorted({n["contact"] for n in self.truth["notes"]} - {0})[:6]
        found = 0
        for key in map(str, contacts):
            a, b = same(["lookup", self.path("NOTES.NDB"), "--key", key, "--format", "jsonl"],
                        ["lookup", notes, "--key", key, "--format", "jsonl"])
            self.assertEqual(a, b, key)
            found += b != b""
        self.assertGreater(found, 0)
        key = str(contacts[-1])
        a, b = same(["lookup", self.path("HISTORY.HDB"), "--key", key],
                    ["lookup", os.path.join(folder, "HISTORY.HDB"), "--key", key])
        self.assertEqual(a, b)
        out = os.path.join(self.tmp, "\u00e9xport \u00df")
        run("export", folder, "--csv", out, "--quiet")
        self.assertEqual(sorted(os.listdir(out)), sorted(os.listdir(self.csvdir)))
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as f, open(os.path.join(self.csvdir, name), "rb") as g:
                self.assertEqual(f.read(), g.read(), name)
        database = os.path.join(self.tmp, "\u00f1.sqlite")
        run("export", folder, "--sqlite", database, "--quiet")
        with sqlite3.connect(database) as here, sqlite3.connect(self.sqlite) as there:
            names = "select name from sqlite_master where type='table' order by name"
            tables = [r[0] for r in there.execute(names)]
            self.assertEqual(tables, [r[0] for r in here.execute(names)])
            for t in tables:
                q = 'select * from "%s" order by rowid' % t
                self.assertEqual(list(here.execute(q)), list(there.execute(q)), t)
        # A message names the file in UTF-8.
        p = run("read", os.path.join(folder, "CONTACT.DBF"), "--fields", "NOPE", check=False)
        self.assertIn(("%s has no field NOPE" % os.path.join(folder, "CONTACT.DBF")).encode("utf-8"), p.stderr)

    def test_a_name_the_drivers_code_page_lacks_is_refused_by_name(self):
        # Greek, Cyrillic and a letter beyond the Basic Multilingual Plane
        # have no place in code page 1252: exit 1 and a message naming it.
        for letter in ("\u03a9", "\u0416", "\U0001d49c"):
            folder = os.path.join(self.tmp, "cp" + letter)
            shutil.copytree(self.db, folder)
            for args in (["tables", folder], ["read", os.path.join(folder, "CONTACT.DBF")],
                         ["lookup", os.path.join(folder, "NOTES.NDB"), "--key", "1"],
                         ["export", folder, "--csv", os.path.join(self.tmp, "out" + letter)]):
                p = run(*args, check=False)
                self.assertEqual(p.returncode, 1, args)
                self.assertIn(('the name holds "%s"' % letter).encode("utf-8"), p.stderr, args)
                self.assertIn(b"code page 1252", p.stderr, args)
            self.assertFalse(os.path.exists(os.path.join(self.tmp, "out" + letter, "contact.csv")))
        # A file of a readable folder whose name the code page lacks: a
        # table is refused by name, anything else is passed over.
        mixed = os.path.join(self.tmp, "mixed")
        os.makedirs(mixed)
        shutil.copy(self.path("EMAIL.EDB"), mixed)
        shutil.copy(self.path("EMAIL.edx"), mixed)
        with open(os.path.join(mixed, "read \u03a9.txt"), "w") as f:
            f.write("not a table")
        self.assertEqual(run("tables", mixed).returncode, 0)
        shutil.copy(self.path("HISTORY.HDB"), os.path.join(mixed, "HIST\u03a9.HDB"))
        p = run("tables", mixed, check=False)
        self.assertEqual(p.returncode, 1)
        self.assertIn('HIST\u03a9.HDB: the name holds "\u03a9"'.encode("utf-8"), p.stderr)
        self.assertNotIn(b"read ", p.stderr)

    def test_why_a_table_does_not_open(self):
        # Files the driver does not recognise are named by their first byte;
        # a table whose companion index is missing names the file looked for.
        why = os.path.join(self.tmp, "why")
        os.makedirs(why)
        with open(self.path("EMAIL.EDB"), "rb") as f:
            email = f.read()
        cases = [
            ("VFP.EDB", b"\x30" + email[1:], "a Visual FoxPro table (version byte 0x30)"),
            ("SEVEN.EDB", b"\x8c" + email[1:], "a dBASE 7 table (version byte 0x8C)"),
            ("SEVEN2.EDB", b"\x04" + email[1:], "a dBASE 7 table (version byte 0x04)"),
            ("TEXT.EDB", b"name,city\r\nZoe,Paris\r\n" * 4, "not a dBASE-family file (first byte 0x6E)"),
            ("ZIP.EDB", b"PK\x03\x04" + bytes(60), "not a dBASE-family file (first byte 0x50)"),
            ("EMPTY.EDB", b"", "an empty file"),
            ("SHORT.EDB", b"\x9a" * 31, "not a dBASE-family file (31 bytes, shorter than a header)"),
        ]
        for name, data, form in cases:
            with open(os.path.join(why, name), "wb") as f:
                f.write(data)
            p = run("read", os.path.join(why, name), check=False)
            self.assertEqual(p.returncode, 1, name)
            self.assertIn(("%s: not recognised by the driver: %s" % (name, form)).encode(), p.stderr, name)
        p = run("tables", why, check=False)
        self.assertEqual(p.returncode, 1)
        for name, _, form in cases:
            self.assertIn(("%s: not recognised by the driver: %s" % (name, form)).encode(), p.stderr, name)
        for table, index in (("CONTACT.DBF", "CONTACT.mdx"), ("NOTES.NDB", "NOTES.ndx"), ("HISTORY.HDB", "HISTORY.hdx"),
                             ("EMAIL.EDB", "EMAIL.edx")):
            alone = os.path.join(self.tmp, "alone-" + table)
            os.makedirs(alone)
            for name in os.listdir(self.db):
                if name.split(".")[0] == table.split(".")[0] and name != index:
                    shutil.copy(self.path(name), alone)
            for args in (["read", os.path.join(alone, table)], ["tables", alone]):
                p = run(*args, check=False)
                self.assertEqual(p.returncode, 1, args)
                self.assertIn(("The index %s is missing (tried as MDX and as CDX)." % index).encode(), p.stderr, args)
            # With its index the same table opens, and nothing is said.
            shutil.copy(self.path(index), alone)
            self.assertNotIn(b"missing", run("read", os.path.join(alone, table), "--limit", "1").stderr)

    def test_text_in_the_code_page_the_header_names(self):
        # The email table copied with byte 29 of its header naming a code
        # page, and its first live record's ADDRESS written in that code
        # page: actdump converts from it. A header that names none keeps the
        # OEM conversion the driver applies; --codepage overrides both.
        with open(self.path("EMAIL.EDB"), "rb") as f:
            email = bytearray(f.read())
        header = int.from_bytes(email[8:10], "little")
        length = int.from_bytes(email[10:12], "little")
        first = next(n for n in range(int.from_bytes(email[4:8], "little"))
                     if email[header + n * length] != 0x2A)
        at = header + first * length + 1 + 18  # ADDRESS, 60 bytes
        cases = [  # (byte 29, code page, text)
            (0x03, "cp1252", "Zo\u00eb \u00e9\u00e8 \u20ac \u0152uvre"),
            (0x65, "cp866", "\u0417\u043e\u044f \u0451\u0436 \u2591\u2552"),
            (0xC9, "cp1251", "\u0417\u043e\u044f \u0451\u0436 \u2116"),
            (0xC8, "cp1250", "\u017b\u00f3\u0142w \u0161\u0165"),
            (0x02, "cp850", "Zo\u00eb \u00e9\u00e8 \u00f8"),
            (0x01, "cp437", "Zo\u00eb \u00e9\u00e8 \u00a2"),
            (0x64, "cp852", "\u017b\u00f3\u0142w \u0161"),
        ]
        folder = os.path.join(self.tmp, "codepages")
        for byte, codepage, text in cases:
            data = bytearray(email)
            data[29] = byte
            data[at:at + 60] = text.encode(codepage).ljust(60, b" ")
            where = os.path.join(folder, codepage)
            os.makedirs(where)
            with open(os.path.join(where, "EMAIL.EDB"), "wb") as f:
                f.write(data)
            shutil.copy(self.path("EMAIL.edx"), where)
            table = os.path.join(where, "EMAIL.EDB")
            for command in (["read", table], ["lookup", table, "--key", str(self.first_email_contact(data, header, first))]):
                rows = [json.loads(l) for l in run(*command, "--format", "jsonl").stdout.decode("utf-8").splitlines()]
                self.assertIn(text, [r["ADDRESS"] for r in rows], (codepage, command[0]))
            csv_text = run("read", table, "--format", "csv", "--fields", "ADDRESS").stdout.decode("utf-8")
            self.assertIn(text, csv_text, codepage)
            self.assertIn(text, run("read", table, "--fields", "ADDRESS").stdout.decode("utf-8"), codepage)
            out = os.path.join(self.tmp, "codepage-export-" + codepage + ".sqlite")
            run("export", where, "--sqlite", out, "--quiet")
            with sqlite3.connect(out) as db:
                self.assertIn(text, [r[0] for r in db.execute("select ADDRESS from email")], codepage)
            # Another code page overrides the header's; "oem" asks for the driver's conversion.
            other = "cp1251" if codepage != "cp1251" else "cp1252"
            rows = [json.loads(l) for l in run("read", table, "--format", "jsonl", "--codepage", other).stdout
                    .decode("utf-8").splitlines()]
            self.assertIn(text.encode(codepage).decode(other, errors="replace").rstrip(), [r["ADDRESS"] for r in rows])
            # The same bytes with no code page named: what the driver's OEM conversion gives.
            data[29] = 0
            plain = os.path.join(folder, codepage + "-none")
            os.makedirs(plain)
            with open(os.path.join(plain, "EMAIL.EDB"), "wb") as f:
                f.write(data)
            shutil.copy(self.path("EMAIL.edx"), plain)
            self.assertEqual(run("read", os.path.join(plain, "EMAIL.EDB"), "--format", "jsonl").stdout,
                             run("read", table, "--format", "jsonl", "--codepage", "oem").stdout, codepage)
        for bad in ("cp99999", "utf-8", "klingon"):
            p = run("read", self.path("EMAIL.EDB"), "--codepage", bad, check=False)
            self.assertEqual(p.returncode, 2, bad)
            self.assertIn(b"--codepage", p.stderr)

    @staticmethod
    def first_email_contact(data, header, record):
        length = int.from_bytes(data[10:12], "little")
        return int(data[header + record * length + 1 + 8:header + record * length + 1 + 18].decode().strip())

    def test_export_to_postgresql(self):
        # The export loads into a PostgreSQL server started here (a cluster
        # in a temporary directory, on a Unix socket, run as a user that is
        # not root), in one transaction; then SQL reads back what went in.
        with PostgresServer(self.tmp) as pg:
            script = os.path.join(self.tmp, "act.sql")
            run("export", self.db, "--postgres", script, "--quiet")
            with open(script, "rb") as f:
                text = f.read()
            self.assertEqual(text.count(b"\nBEGIN;\n"), 1)
            self.assertTrue(text.endswith(b"\nCOMMIT;\n"))
            # Standard output gives the same script.
            self.assertEqual(run("export", self.db, "--postgres", "-", "--quiet").stdout, text)
            pg.psql("act", "-c", "CREATE DATABASE act")
            pg.psql("act", "-f", script, database="act")
            tables = pg.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
                             "ORDER BY table_name", database="act")
            expected = dict((name, len(self.truth["notes"]) if name == "note" else len(live(table)))
                            for name, table in self.truth["tables"].items())
            expected["groupInfo"] = sum(g["kind"] == "g" for g in self.truth["groupInfo"])
            self.assertEqual(sorted(t[0] for t in tables), sorted(expected))
            for name, count in expected.items():
                self.assertEqual(int(pg.rows('SELECT count(*) FROM "%s"' % name, database="act")[0][0]), count, name)
            # Column types: numbers with their scale, dates, booleans, text.
            types = dict(((t, c), (d, s)) for t, c, d, s in pg.rows(
                "SELECT table_name, column_name, data_type, coalesce(numeric_scale, -1) "
                "FROM information_schema.columns WHERE table_schema = 'public'", database="act"))
            self.assertEqual(types[("note", "GROUP_NO")], ("numeric", "1"))
            self.assertEqual(types[("contact", "CREATED")], ("date", "-1"))
            self.assertEqual(types[("activity", "DONE")], ("boolean", "-1"))
            self.assertEqual(types[("note", "NOTE_TEXT")], ("text", "-1"))
            # Every value of a sample of each table's records, against read --format jsonl (the rows go in
            # in record order, and a fresh table gives them back in that order).
            for name, table in self.truth["tables"].items():
                if name == "note":
                    continue
                rows = [json.loads(l, parse_float=decimal.Decimal) for l in
                        run("read", self.path(table["file"]), "--format", "jsonl").stdout.decode("utf-8").splitlines()]
                columns = list(rows[0])
                got = pg.rows('SELECT %s FROM "%s"' % (", ".join('"%s"' % c for c in columns), name), database="act")
                self.assertEqual(len(got), len(rows), name)
                sample = sorted(set(range(0, len(rows), 5)) | {len(rows) - 1})
                for i in sample:
                    for column, value in zip(columns, got[i]):
                        self.assertSameValue(rows[i][column], value, types[(name, column)][0], (name, i, column))
            # The notes: one row per note with its whole text.
            self.assertEqual(sorted(r[0] or "" for r in pg.rows('SELECT "NOTE_TEXT" FROM note', database="act")),
                             sorted(n["text"] for n in self.truth["notes"]))
            # Text with every byte COPY's format escapes, and SQL that must stay text.
            special = os.path.join(self.tmp, "special")
            os.makedirs(special)
            with open(self.path("EMAIL.EDB"), "rb") as f:
                email = bytearray(f.read())
            header = int.from_bytes(email[8:10], "little")
            length = int.from_bytes(email[10:12], "little")
            texts = [b"back\\slash \\N \\. end", b"tab\there\ttwice", b"line\nfeed\r\nand\rreturn",
                     b"\\.\n'); DROP TABLE note; --", b"\"quoted\" 'single' $$ dollar $$ \x01\x1f"]
            for k, t in enumerate(texts):
                at = header + k * length + 1 + 18
                email[at:at + 60] = t.ljust(60, b" ")
                email[header + k * length] = 0x20  # live
            with open(os.path.join(special, "EMAIL.EDB"), "wb") as f:
                f.write(email)
            shutil.copy(self.path("EMAIL.edx"), special)
            script = os.path.join(self.tmp, "special.sql")
            run("export", special, "--postgres", script, "--quiet")
            pg.psql("act", "-c", "CREATE DATABASE special")
            pg.psql("special", "-f", script, database="special")
            got = [r[0] for r in pg.rows('SELECT "ADDRESS" FROM email', database="special")]
            rows = [json.loads(l)["ADDRESS"] for l in
                    run("read", os.path.join(special, "EMAIL.EDB"), "--format", "jsonl").stdout.decode().splitlines()]
            self.assertEqual(got, rows)
            for t in texts:
                self.assertIn(t.decode("latin-1").rstrip(" "), got)
            self.assertEqual(int(pg.rows('SELECT count(*) FROM "note"', database="act")[0][0]), expected["note"])

    def assertSameValue(self, want, got, kind, where):
        if want is None or want == "":
            self.assertIn(got, (None, ""), where)
        elif kind == "boolean":
            self.assertEqual(got, "t" if want else "f", where)
        elif kind in ("numeric", "integer"):
            self.assertEqual(decimal.Decimal(got), decimal.Decimal(want), where)
        else:
            self.assertEqual(got, want, where)

class PostgresServer:
    """A PostgreSQL server of its own: a cluster in a temporary directory, listening on a Unix socket only, run
    as the user nobody when the test runs as root (the server refuses root), stopped and removed at the end."""

    def __init__(self, parent):
        found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        if not found:
            raise AssertionError("no PostgreSQL server: scripts/install-deps installs the postgresql package")
        self.bin = os.path.dirname(found[-1])
        self.dir = tempfile.mkdtemp(prefix="pg", dir=parent)
        self.data = os.path.join(self.dir, "data")
        self.as_user = ["runuser", "-u", "nobody", "--"] if os.geteuid() == 0 else []
        if self.as_user:
            os.chmod(parent, 0o755)
            os.chown(self.dir, 65534, 65534)

    def server(self, *args):
        subprocess.run(self.as_user + [os.path.join(self.bin, args[0]), *args[1:]], check=True,
                       capture_output=True, cwd=self.dir)

    def __enter__(self):
        self.server("initdb", "-D", self.data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C",
                    "--no-sync")
        self.server("pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-o",
                    "-k %s -c listen_addresses='' -F" % self.dir, "start")
        return self

    def __exit__(self, *exc):
        try:
            self.server("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)

    def psql(self, what, *args, database="postgres"):
        p = subprocess.run([os.path.join(self.bin, "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", self.dir,
                            "-U", "postgres", "-d", database, *args], capture_output=True)
        if p.returncode != 0:
            raise AssertionError("psql %s failed (%d): %s" % (what, p.returncode, p.stderr.decode()))
        return p.stdout

    def rows(self, query, database="postgres"):
        """The rows of `query` as lists of texts (None for NULL), through COPY's text format."""
        out = self.psql(query, "-c", "COPY (%s) TO STDOUT" % query, database=database).decode("utf-8")
        escapes = {"\\\\": "\\", "\\t": "\t", "\\n": "\n", "\\r": "\r"}
        result = []
        for line in out.split("\n")[:-1]:
            result.append([None if v == "\\N" else re.sub(r"\\[\\tnr]", lambda m: escapes[m.group(0)], v)
                           for v in line.split("\t")])
        return result


if __name__ == "__main__":
    unittest.main(verbosity=1)

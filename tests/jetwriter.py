#!/usr/bin/env python3
"""A small writer of Jet 3 and Jet 4 database files, for test fixtures.

It writes what a reader needs to find tables and rows: the header page (its
RC4-masked part with the code page, the key and the password), MSysObjects
with one row per table, each table's definition (columns, and optionally one
single-column index definition without index pages), its data pages, and its
usage maps (the inline kind, or the kind that points to bitmap pages when the
file has 512 pages or more). Rows can be flagged deleted. Text is written in
the code page (Jet 3) or as UCS-2, compressed where possible (Jet 4).

    jetwriter.py fixture NAME OUT.mdb OUT.json   one of the named fixtures
                                                 below, and its rows as JSON
    jetwriter.py bench SONGS OUT.mdb             a catalogue of SONGS songs
    jetwriter.py rows IN.json OUT.mdb            a catalogue of the rows given
                                                 ({"Song": [[id, name, artist,
                                                 cd, size]], "Album": [[id,
                                                 name]], "Song_With_Album":
                                                 [[song, album]]})
"""

import json
import struct
import sys

# Column types.
BOOL, BYTE, INT, LONG, MONEY, FLOAT, DOUBLE, DATETIME, TEXT, OLE, MEMO = (
    1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12)
FIXED_SIZE = {BYTE: 1, INT: 2, LONG: 4, MONEY: 8, FLOAT: 4, DOUBLE: 8, DATETIME: 8}


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for b in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


class Column:
    def __init__(self, name, type_, size=None, autonumber=False):
        self.name = name
        self.type = type_
        self.size = size if size is not None else FIXED_SIZE.get(type_, 255)
        self.autonumber = autonumber

    @property
    def fixed(self):
        return self.type in FIXED_SIZE or self.type == BOOL


class Table:
    def __init__(self, name, columns, rows, autonumber=None, system=False,
                 unique_index_on=None, deleted=()):
        self.name = name
        self.columns = columns
        self.rows = rows  # lists of values, None for NULL
        self.autonumber = autonumber  # the last AutoNumber value given
        self.system = system
        self.unique_index_on = unique_index_on
        self.deleted = set(deleted)  # indexes into rows written flagged deleted


class Writer:
    def __init__(self, version, code_page=1252, password="", db_key=0):
        self.jet3 = version == 3
        self.pg = 2048 if self.jet3 else 4096
        self.code_page = code_page
        self.password = password
        self.db_key = db_key

    # -- values ------------------------------------------------------------
    def name_bytes(self, text):
        if self.jet3:
            b = text.encode("cp%d" % self.code_page)
            return struct.pack("<B", len(b)) + b
        b = text.encode("utf-16-le")
        return struct.pack("<H", len(b)) + b

    def text_bytes(self, text):
        if self.jet3:
            return text.encode("cp%d" % self.code_page)
        if any(ord(c) > 0xFFFF for c in text):
            raise ValueError("outside the BMP")
        # Compressed: bytes for U+0001..U+00FF, a 0x00 switching to and from
        # UCS-2 for the others; UCS-2 whose low byte is 0 cannot be in it.
        if all(ord(c) & 0xFF for c in text) and any(ord(c) < 0x100 for c in text):
            out = bytearray(b"\xff\xfe")
            compressed = True
            for c in text:
                narrow = ord(c) < 0x100
                if narrow != compressed:
                    out.append(0)
                    compressed = narrow
                out += bytes([ord(c)]) if narrow else c.encode("utf-16-le")
            return bytes(out)
        return text.encode("utf-16-le")

    def fixed_bytes(self, col, value):
        t = col.type
        if t == BYTE:
            return struct.pack("<B", value)
        if t == INT:
            return struct.pack("<h", value)
        if t == LONG:
            return struct.pack("<i", value)
        if t == MONEY:
            return struct.pack("<q", int(round(value * 10000)))
        if t == FLOAT:
            return struct.pack("<f", value)
        if t in (DOUBLE, DATETIME):
            return struct.pack("<d", value)
        raise ValueError(t)

    # -- rows --------------------------------------------------------------
    def row_bytes(self, table, values):
        cols = table.columns
        n = len(cols)
        cc = 1 if self.jet3 else 2
        fixed = bytearray()
        var = []
        nullmask = bytearray((n + 7) // 8)
        for i, (col, v) in enumerate(zip(cols, values)):
            present = v is not None
            if col.type == BOOL:
                present = bool(v)
            if present:
                nullmask[i // 8] |= 1 << (i % 8)
            if col.type == BOOL:
                continue
            if col.fixed:
                fixed += self.fixed_bytes(col, v) if v is not None else bytes(col.size)
            else:
                var.append(b"" if v is None else (self.text_bytes(v) if col.type in (TEXT, MEMO) else v))
        nvar = len(var)
        body = bytearray(struct.pack("<B" if self.jet3 else "<H", n)) + fixed
        offsets = []
        for v in var:
            offsets.append(len(body))
            body += v
        offsets.append(len(body))  # the end of the variable data
        if not self.jet3:
            tail = bytearray()
            for o in reversed(offsets):
                tail += struct.pack("<H", o)
            return bytes(body + tail + struct.pack("<H", nvar) + nullmask)
        # Jet 3: one-byte offsets, with a jump table for each 256 bytes crossed.
        for pad in range(0, 600):
            jumps = [next(i for i, o in enumerate(offsets) if o >= 256 * (k + 1))
                     for k in range(offsets[-1] // 256)]
            row = body + bytes(pad) + bytes(o & 0xFF for o in reversed(offsets)) + \
                bytes(reversed(jumps)) + struct.pack("<B", nvar) + nullmask
            L = len(row)
            num_jumps = (L - 1) // 256
            col_ptr = L - 1 - len(nullmask) - num_jumps - 1
            if (col_ptr - nvar) // 256 < num_jumps:
                num_jumps -= 1
            if num_jumps == len(jumps):
                # Reorder: the jump table is read from the end backwards.
                return bytes(body + bytes(pad) + bytes(o & 0xFF for o in reversed(offsets)) +
                             bytes(reversed(jumps)) + struct.pack("<B", nvar) + nullmask)
        raise ValueError("no Jet 3 row layout")

    # -- pages -------------------------------------------------------------
    def data_pages(self, table, tdef_pg):
        """The table's data pages as lists of (row bytes, deleted)."""
        rco = 8 if self.jet3 else 12
        pages, cur, used = [], [], rco + 2
        for i, values in enumerate(table.rows):
            rb = self.row_bytes(table, values)
            if used + len(rb) + 2 > self.pg and cur:
                pages.append(cur)
                cur, used = [], rco + 2
            cur.append((rb, i in table.deleted))
            used += len(rb) + 2
        if cur:
            pages.append(cur)
        return pages

    def data_page(self, rows, tdef_pg):
        rco = 8 if self.jet3 else 12
        page = bytearray(self.pg)
        page[0], page[1] = 1, 1
        struct.pack_into("<I", page, 4, tdef_pg)
        struct.pack_into("<H", page, rco, len(rows))
        end = self.pg
        for i, (rb, deleted) in enumerate(rows):
            start = end - len(rb)
            page[start:end] = rb
            struct.pack_into("<H", page, rco + 2 + 2 * i, start | (0x4000 if deleted else 0))
            end = start
        struct.pack_into("<H", page, 2, end - (rco + 2 + 2 * len(rows)))
        return page

    def tdef(self, table, used_map, free_map, num_rows):
        j3 = self.jet3
        cols = table.columns
        nvar = sum(1 for c in cols if not c.fixed)
        nidx = 1 if table.unique_index_on else 0
        h = bytearray(43 if j3 else 63)
        h[0], h[1] = 2, 1
        h[2:4] = b"VC"
        if j3:
            struct.pack_into("<IIB", h, 12, num_rows, table.autonumber or 0, 0x4E if table.system else 0x53)
            struct.pack_into("<HHHII", h, 21, len(cols), nvar, len(cols), nidx, nidx)
            struct.pack_into("<II", h, 35, used_map, free_map)
        else:
            struct.pack_into("<IIB", h, 16, num_rows, table.autonumber or 0, 1 if table.autonumber else 0)
            h[40] = 0x4E if table.system else 0x53
            struct.pack_into("<HHHII", h, 41, len(cols), nvar, len(cols), nidx, nidx)
            struct.pack_into("<II", h, 55, used_map, free_map)
        out = h + bytes((8 if j3 else 12) * nidx)
        fixed_off, var_num = 0, 0
        for i, c in enumerate(cols):
            e = bytearray(18 if j3 else 25)
            e[0] = c.type
            flags = (0x01 if c.fixed else 0) | 0x02 | (0x04 if c.autonumber else 0)
            if j3:
                e[1] = i
                struct.pack_into("<HH", e, 3, 0 if c.fixed else var_num, i)
                e[13] = flags
                struct.pack_into("<HH", e, 14, fixed_off if c.fixed else 0, c.size)
            else:
                struct.pack_into("<H", e, 5, i)
                struct.pack_into("<HH", e, 7, 0 if c.fixed else var_num, i)
                e[15] = flags
                struct.pack_into("<HH", e, 21, fixed_off if c.fixed else 0, c.size)
            if c.fixed and c.type != BOOL:
                fixed_off += c.size
            elif not c.fixed:
                var_num += 1
            out += e
        for c in cols:
            out += self.name_bytes(c.name)
        if nidx:
            key = [c.name for c in cols].index(table.unique_index_on)
            real = bytearray(39 if j3 else 52)
            p = 0 if j3 else 4
            for k in range(10):
                struct.pack_into("<HB", real, p + 3 * k, key if k == 0 else 0xFFFF, 1 if k == 0 else 0)
            p += 30 + 4 + 4 + (0 if j3 else 4)
            real[p] = 0x01  # unique
            out += real
            logical = bytearray(20 if j3 else 28)
            if j3:
                struct.pack_into("<II", logical, 0, 0, 0)
            else:
                struct.pack_into("<II", logical, 4, 0, 0)
            out += logical
            out += self.name_bytes(table.unique_index_on + "_Unique")
        out += b"\xff\xff"
        struct.pack_into("<I", out, 8, len(out) - 8)
        if len(out) > self.pg:
            raise ValueError("table definition too long")
        return out + bytes(self.pg - len(out))

    # -- the file ----------------------------------------------------------
    def header(self):
        page = bytearray(self.pg)
        page[0:4] = b"\x00\x01\x00\x00"
        page[4:20] = b"Standard Jet DB\x00"
        page[0x14] = 0 if self.jet3 else 1
        plain = bytearray(126 if self.jet3 else 128)
        struct.pack_into("<HI", plain, 0x3C - 0x18, self.code_page, self.db_key)
        if self.jet3:
            pw = self.password.encode("latin-1")[:20]
            plain[0x42 - 0x18:0x42 - 0x18 + len(pw)] = pw
        else:
            date = 38000.5  # the creation date, whose whole part masks the password
            struct.pack_into("<d", plain, 0x72 - 0x18, date)
            mask = struct.pack("<i", int(date))
            pw = self.password.encode("utf-16-le")[:40].ljust(40, b"\x00")
            masked = bytes(b ^ mask[i % 4] for i, b in enumerate(pw))
            plain[0x42 - 0x18:0x42 - 0x18 + 40] = masked
        page[0x18:0x18 + len(plain)] = rc4(bytes([0xC7, 0xDA, 0x39, 0x6B]), bytes(plain))
        return page

    def write(self, path, tables):
        msys_cols = [Column("Id", LONG), Column("ParentId", LONG), Column("Name", TEXT),
                     Column("Type", INT), Column("Flags", LONG), Column("LvProp", OLE, 0)]
        # Pages: 0 header, 1 (the database's usage map, empty), 2 MSysObjects,
        # 3 the usage-map rows, then each table's definition and data.
        plan = []
        nxt = 4
        tdef_pgs = {}
        for t in tables:
            tdef_pgs[t.name] = nxt
            nxt += 1
        msys_rows = [[2, 0, "MSysObjects", 1, 0x80000002 - 2 ** 32, None]]
        msys_rows += [[tdef_pgs[t.name], 0, t.name, 1, 0, None] for t in tables]
        msys = Table("MSysObjects", msys_cols, msys_rows, system=True)
        all_tables = [(msys, 2)] + [(t, tdef_pgs[t.name]) for t in tables]
        for t, tp in all_tables:
            dps = self.data_pages(t, tp)
            first = nxt
            nxt += len(dps)
            plan.append((t, tp, dps, list(range(first, nxt))))
        total = nxt
        bitmap_kind = total >= 512
        bits_per_map_page = (self.pg - 4) * 8
        map_pages_needed = (total + bits_per_map_page - 1) // bits_per_map_page
        if bitmap_kind:
            total += map_pages_needed * len(plan)
        pages = [bytes(self.pg)] * total
        pages[0] = self.header()
        maps = []
        spare = nxt
        for t, tp, dps, pgnos in plan:
            if bitmap_kind:
                entries = bytearray(b"\x01")
                for k in range(map_pages_needed):
                    mp = bytearray(self.pg)
                    mp[0], mp[1] = 5, 1
                    for p in pgnos:
                        if p // bits_per_map_page == k:
                            i = p % bits_per_map_page
                            mp[4 + i // 8] |= 1 << (i % 8)
                    pages[spare] = bytes(mp)
                    entries += struct.pack("<I", spare)
                    spare += 1
                maps.append(bytes(entries))
            else:
                start = pgnos[0] if pgnos else 0
                bm = bytearray((len(pgnos) + 7) // 8 or 1)
                for p in pgnos:
                    bm[(p - start) // 8] |= 1 << ((p - start) % 8)
                maps.append(b"\x00" + struct.pack("<I", start) + bytes(bm))
            maps.append(b"\x00" + struct.pack("<I", 0) + b"\x00")  # no free pages
        rows = [(m, False) for m in maps]
        if sum(len(m) + 2 for m in maps) + 16 > self.pg:
            raise ValueError("usage maps do not fit one page")
        pages[3] = self.data_page(rows, 0)
        for i, (t, tp, dps, pgnos) in enumerate(plan):
            live = len(t.rows) - len(t.deleted)
            pages[tp] = self.tdef(t, (3 << 8) | (2 * i), (3 << 8) | (2 * i + 1), live)
            for rowsp, pgno in zip(dps, pgnos):
                pages[pgno] = self.data_page(rowsp, tp)
        with open(path, "wb") as f:
            for p in pages:
                f.write(p)


# -- the catalogue's tables and the fixtures -------------------------------

def catalogue_tables(songs, albums, links, song_next=None, album_next=None,
                     size_type=LONG, unique_albums=False, deleted_song=None, extra=True,
                     names=("Song", "Album", "Song_With_Album")):
    song_cols = [Column("Song_ID", LONG, autonumber=True), Column("Song_Name", TEXT),
                 Column("Artist", TEXT), Column("CD_Location", TEXT),
                 Column("File_size", size_type, size=None if size_type != TEXT else 50)]
    if extra:
        song_cols.append(Column("Rating", BYTE))
    song_rows = [list(s) + ([3] if extra else []) for s in songs]
    deleted = ()
    if deleted_song is not None:
        song_rows.insert(1, list(deleted_song) + ([0] if extra else []))
        deleted = (1,)
    return [
        Table(names[0], song_cols, song_rows,
              autonumber=song_next if song_next is not None else max([s[0] for s in songs] + [0]),
              deleted=deleted),
        Table(names[1], [Column("Album_ID", LONG, autonumber=True), Column("Album_Name", TEXT)],
              [list(a) for a in albums],
              autonumber=album_next if album_next is not None else max([a[0] for a in albums] + [0]),
              unique_index_on="Album_Name" if unique_albums else None),
        Table(names[2], [Column("Song_ID", LONG), Column("Album_ID", LONG)], [list(l) for l in links]),
    ]


LONG_NAME = "L" * 120 + "é" * 10 + "x" * 125  # 255 characters


def names_fixture(version, code_page):
    """Songs with the names a first version's catalogue holds."""
    if version == 4:
        names = [("Élan vital", "Beyoncé"), ("Кино", "Виктор Цой"), ("Ελλάδα", "Μίκης"),
                 ("東京", "坂本龍一"), ("שלום", "عمرو دياب"), ("It's \"quoted\"", "O'Brien"),
                 (LONG_NAME, "Ā一"), ("", None)]
        cds = ["CD 1", "Диск", "東京 CD"]
    elif code_page == 1251:
        names = [("Кино", "Виктор Цой"), ("Звезда по имени Солнце", "Кино"),
                 ("It's \"quoted\"", "O'Brien"), (LONG_NAME.replace("é", "ж"), "Ё"), ("", None)]
        cds = ["Диск 1", "CD 2", "Ещё"]
    else:
        names = [("Élan vital", "Beyoncé"), ("Café del Mar", "José González"),
                 ("It's \"quoted\"", "O'Brien"), (LONG_NAME, "Œuvre €"), ("", None)]
        cds = ["CD 1", "Été", "Ünïcödé"]
    songs = []
    sid = 3
    for i, (title, artist) in enumerate(names):
        size = None if i == 2 else 1000 * i + 7
        songs.append((sid, title, artist, cds[i % len(cds)], size))
        sid += 1 + (i % 3)  # gaps
    albums = [(2, names[0][0] + " album"), (5, "Best of"), (9, names[1][1] or "")]
    links = [(songs[0][0], 9), (songs[0][0], 2), (songs[1][0], 5), (songs[3][0], 2),
             (songs[2][0], 5), (songs[1][0], 5)]
    return songs, albums, links


def fixture(name):
    """The tables and writer of a named fixture, and the rows a converted
    catalogue must hold."""
    cp = 1252
    version = 4
    kwargs = {}
    password = ""
    db_key = 0
    table_names = ("Song", "Album", "Song_With_Album")
    if name.startswith("jet3"):
        version = 3
        if "1251" in name:
            cp = 1251
    songs, albums, links = names_fixture(version, cp)
    deleted = (999, "deleted row", "nobody", "CD 1", 5)
    song_next, album_next = songs[-1][0] + 4, 11
    size_type = LONG
    if name == "jet4-double-size":
        size_type = DOUBLE
        songs = [s[:4] + (None if s[4] is None else s[4] + 0.25,) for s in songs]
        deleted = deleted[:4] + (0.5,)
    elif name == "jet4-text-size":
        size_type = TEXT
        songs = [s[:4] + (None if s[4] is None else "%d bytes" % s[4],) for s in songs]
        deleted = deleted[:4] + ("5 bytes",)
    elif name == "jet4-money-size":
        size_type = MONEY
        songs = [s[:4] + (None if s[4] is None else s[4] + (0.5 if s[0] % 2 else 0),)
                 for s in songs]
        deleted = deleted[:4] + (1.25,)
    elif name == "jet3-int-size":
        size_type = INT
        songs = [s[:4] + (None if s[4] is None else s[4] - 4000,) for s in songs]
    elif name == "jet4-unique":
        kwargs["unique_albums"] = True
    elif name == "jet4-lowercase":
        table_names = ("song", "ALBUM", "song_with_album")
    elif name == "jet4-password":
        password = "secret"
    elif name == "jet4-encrypted":
        db_key = 0x12345678
    tables = catalogue_tables(songs, albums, links, song_next, album_next, size_type,
                              deleted_song=deleted, names=table_names, **kwargs)
    if name == "jet4-no-album":
        tables = [tables[0], tables[2]]
    elif name == "jet4-duplicate-id":
        tables[0].rows.append(list(tables[0].rows[0]))
    elif name == "jet4-no-artist":
        del tables[0].columns[2]
        for r in tables[0].rows:
            del r[2]
    tables.append(Table("Notes", [Column("Note", TEXT)], [["kept in the old file"]]))
    writer = Writer(version, cp, password, db_key)
    expected = {
        "Song": [list(s) for s in songs],
        "Album": [list(a) for a in albums],
        "Song_With_Album": [list(l) for l in links],
        "song_last": song_next,
        "album_last": album_next,
        "unique_albums": bool(kwargs.get("unique_albums")),
    }
    return writer, tables, expected


def bench(songs, path):
    rows, albums, links = [], [], []
    for i in range(1, songs + 1):
        album = (i - 1) // 12 + 1
        rows.append((i, "Title %d" % i, "Artist %d" % (i % 997), "CD %d" % ((i - 1) // 150 + 1), None))
        links.append((i, album))
    albums = [(a, "Album %d" % a) for a in range(1, (songs - 1) // 12 + 2)]
    Writer(4).write(path, catalogue_tables(rows, albums, links, extra=False))


def main(argv):
    if len(argv) == 5 and argv[1] == "fixture":
        writer, tables, expected = fixture(argv[2])
        writer.write(argv[3], tables)
        with open(argv[4], "w", encoding="utf-8") as f:
            json.dump(expected, f, ensure_ascii=False, indent=1)
        return 0
    if len(argv) == 4 and argv[1] == "rows":
        with open(argv[2], encoding="utf-8") as f:
            data = json.load(f)
        Writer(4).write(argv[3], catalogue_tables(
            [tuple(s) for s in data["Song"]], [tuple(a) for a in data["Album"]],
            [tuple(l) for l in data["Song_With_Album"]], extra=False))
        return 0
    if len(argv) == 4 and argv[1] == "bench":
        bench(int(argv[2]), argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

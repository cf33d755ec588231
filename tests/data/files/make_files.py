"""Writes the sheets and the session files of older versions in this folder. Needs xlwt."""
from pathlib import Path
from struct import pack

import xlwt


def workbook():
    """Its string table needs continuation records."""
    book = xlwt.Workbook()
    sheet = book.add_sheet("first")
    for column, name in enumerate(["town", "Unit price", "count", "sex"]):
        sheet.write(0, column, name)
    for row in range(1, 61):
        sheet.write(row, 0, f"Town {row} ".ljust(16) + "x" * 150)
        sheet.write(row, 1, row / 8 - 1.07)
        if row != 2:
            sheet.write(row, 2, -row)
        sheet.write(row, 3, ["male", "female", "other"][row % 3])
    book.add_sheet("second").write(0, 0, 99)
    book.save("workbook.xls")


CELLS = [["a", "b c"], [7, 1.5], ["yes", 1e120], [-3, 2.5]]


def worksheet():
    """CELLS, from B3 on."""
    def record(kind, body):
        return pack("<hh", kind, len(body)) + body

    content = record(0, pack("<h", 1028)) + record(6, pack("<4h", 1, 2, 2, 5))
    for row, cells in enumerate(CELLS, 2):
        for column, cell in enumerate(cells, 1):
            kind, body = ((15, b"'" + cell.encode() + b"\0") if isinstance(cell, str) else
                          (13, pack("<h", cell)) if isinstance(cell, int) else (14, pack("<d", cell)))
            content += record(kind, pack("<bhh", 0, column, row) + body)
    Path("sheet.wks").write_bytes(content + record(1, b""))


def dif():
    lines = ["TABLE", "0,1", '""', "VECTORS", "0,2", '""', "TUPLES", "0,4", '""', "DATA", "0,0", '""']
    for cells in CELLS:
        lines += ["-1,0", "BOT"]
        for cell in cells:
            lines += ["1,0", f'"{cell}"'] if isinstance(cell, str) else [f"0,{cell}", "V"]
    Path("sheet.dif").write_text("\n".join(lines + ["-1,0", "EOD", ""]))


# The three older files hold one session: X and Y in three rows, of which the second is out of the
# sample; the namelist XS; the matrix M; the scalar RATE, and no F_STAT.
ROWS = [(1, 10), (2, 20), (3, 30.5)]
SCALARS = [*{"SSQRD": 0, "RSQRD": 0.5, "S": 0, "SUMSQDEV": 0, "RHO": 0, "DEGFRDM": 0, "SY": 0,
             "YBAR": 0, "KREG": 3, "NREG": 103, "LOGL": 0, "LMDA": 0, "THETA": 0, "EXITCODE": 0,
             "RATE": 0.25}.items()]
MATRICES = [("B", 1, 1, 1), ("VARB", 151, 1, 1), ("SIGMA", 10151, 1, 1), ("", 14151, 1, 1),
            ("M", 14152, 1, 2)]
POOL = [0, 4, 5]  # from the fourth matrix on
SAMPLE = 0b101


def ints(*values, slots=0):
    return pack(f"<{len(values)}i", *values).ljust(4 * slots, b"\0")


def floats(*values):
    return pack(f"<{len(values)}f", *values)


def names(*words, slots=0):
    return b"".join(word.encode().ljust(8) for word in words).ljust(8 * slots)


def records(path, sections):
    Path(path).write_bytes(b"".join(ints(len(s)) + s + ints(len(s)) for s in sections))


NAMED_SCALARS = b"".join(names(name) + pack("<d", value) for name, value in SCALARS)


def record_project():
    """In the old layout: single precision, and the names of the matrices behind the rows."""
    descriptors = [word for _, *place in MATRICES for word in place]
    records("records.vsw", [
        ints(-1), ints(3, 200, 600, 4), ints(15) + bytes(8), NAMED_SCALARS, ints(5),
        ints(-1, *descriptors[1:]), floats(0), floats(0), floats(0), floats(*POOL), ints(0), ints(0),
        bytes(84), ints(0), ints(1), names("XS") + ints(2), ints(1, 3), bytes(880),
        ints(3, 2, 2, 2, 200, 0, 0), bytes(145), names("X", "Y"), ints(20000), ints(SAMPLE, 0),
        *[floats(*row) for row in ROWS], bytes(8), names("M")])


def older_session():
    name, offset, rows, columns = zip(*MATRICES)
    tables = (ints(3, 200, 0, 4) + names(*dict(SCALARS), slots=100) + ints(*offset, slots=100) +
              ints(*rows, slots=100) + ints(*columns, slots=100) + ints(5) +
              pack("<15d", *dict(SCALARS).values()).ljust(800, b"\0") + bytes(1200 + 612) +
              ints(1, 0, 2, slots=27) + ints(1, slots=10) + ints(3, slots=390) +
              names("XS", slots=25) + bytes(308 + 880) + names("", "X", "Y", slots=200) +
              names(*name, slots=100) + bytes(8) + ints(3, 2, 2, 2, 200, 0, 0) + b" " * 8500 +
              ints(15, 0) + bytes(8 + 42 + 16))
    records("session.vsw", [tables, ints(SAMPLE), floats(*[0] * 14150, *POOL, 0),
                            *[floats(*row) for row in ROWS]])


def dos_save():
    def short(payload):
        return b"K" + payload + b"K"

    def long(payload):
        return ints(len(payload)) + payload + bytes(1 if len(payload) < 240 else 2)

    def halves(*values):
        return pack(f"<{len(values)}h", *values)

    Path("dos.vsw").write_bytes(
        b"KK" + pack("<ihi7h", 3, 2, 2, 2, 200, 0, 0, 0, 0, 0) + bytes(4) +
        short(pack("<iihih", 3, 4, 200, 600, 200)) + short(ints(3)) +
        b"".join(long(floats(*row)) for row in ROWS) + long(names("X", "Y")) + long(halves(SAMPLE)) +
        short(halves(5)) + long(b"".join(names(m[0]) + pack("<ihh", *m[1:]) for m in MATRICES)) +
        3 * long(floats(0)) + long(floats(*POOL, 0)) + short(pack("<d", 12345)) + short(halves(15)) +
        long(NAMED_SCALARS) + short(halves(1)) + short(names("XS") + halves(2)) + long(halves(1, 3)) +
        bytes(2 + 440 + 2))


def stata_limits():
    """Format 114 with the largest and smallest values of each integer type, and one past them."""
    types, rows = [251, 252, 253], [(-127, 32741, 2147483620), (100, -32767, 2147483621),
                                    (101, 32740, -2147483647)]
    header = pack("<BBBBhi", 114, 2, 1, 0, len(types), len(rows)) + bytes(81 + 18)
    descriptors = (bytes(types) + b"".join(n.ljust(33, b"\0") for n in (b"tiny", b"short", b"long")) +
                   bytes(2 * (len(types) + 1) + len(types) * (49 + 33 + 81)) + bytes(5))
    data = b"".join(pack("<bhi", *row) for row in rows)
    Path("limits114.dta").write_bytes(header + descriptors + data)


for write in workbook, worksheet, dif, record_project, older_session, dos_save, stata_limits:
    write()

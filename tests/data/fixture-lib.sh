# Shared by the fixture scripts: the manifest of what a script created and
# deleted on an image, and the texts LibreOffice Calc shows for a workbook's
# cells. Source it; do not run it.
#
# A manifest is tab-separated with a header line:
#   state  folder  name  size  sha256  mtime  note
# state is "live" or "deleted"; folder is the file's folder relative to the
# volume's root, "\"-separated and ending in "\" ("\" for the root); mtime is
# the modification time in seconds since 1970 (UTC); note says what else was
# done to the file ("overwritten", "reused-parent", "sparse", ...).

export TZ=UTC
export LC_ALL=C.UTF-8

manifest_init() {  # manifest_init FILE
  MANIFEST="$1"
  printf 'state\tfolder\tname\tsize\tsha256\tmtime\tnote\n' > "$MANIFEST"
}

manifest_add() {  # manifest_add STATE FOLDER NAME CONTENT-FILE [NOTE]
  local state="$1" folder="$2" name="$3" file="$4" note="${5:-}"
  local size sha mtime
  size=$(stat -c %s "$file")
  sha=$(sha256sum "$file" | cut -d' ' -f1)
  mtime=$(stat -c %Y "$file")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$state" "$folder" "$name" "$size" "$sha" "$mtime" "$note" >> "$MANIFEST"
}

# Marks every line of the manifest whose folder and name match as deleted.
manifest_delete() {  # manifest_delete FOLDER NAME [NOTE]
  local folder="$1" name="$2" note="${3:-}"
  python3 - "$MANIFEST" "$folder" "$name" "$note" <<'PY'
import sys
path, folder, name, note = sys.argv[1:5]
rows = open(path, encoding="utf-8").read().split("\n")
out = []
for i, r in enumerate(rows):
    c = r.split("\t")
    if i > 0 and len(c) >= 7 and c[0] == "live" and c[1] == folder and c[2] == name:
        c[0] = "deleted"
        if note:
            c[6] = note if not c[6] else c[6] + "," + note
    out.append("\t".join(c))
open(path, "w", encoding="utf-8").write("\n".join(out))
PY
}

# Marks every live line under a folder (and its subfolders) as deleted.
manifest_delete_tree() {  # manifest_delete_tree FOLDER [NOTE]
  local folder="$1" note="${2:-}"
  python3 - "$MANIFEST" "$folder" "$note" <<'PY'
import sys
path, folder, note = sys.argv[1:4]
rows = open(path, encoding="utf-8").read().split("\n")
out = []
for i, r in enumerate(rows):
    c = r.split("\t")
    if i > 0 and len(c) >= 7 and c[0] == "live" and c[1].startswith(folder):
        c[0] = "deleted"
        if note:
            c[6] = note if not c[6] else c[6] + "," + note
    out.append("\t".join(c))
open(path, "w", encoding="utf-8").write("\n".join(out))
PY
}

# A file of SIZE bytes of repeatable pseudo-random content.
make_random() {  # make_random FILE SIZE SEED
  python3 -c "
import random,sys
r=random.Random(int(sys.argv[3]))
open(sys.argv[1],'wb').write(bytes(r.getrandbits(8) for _ in range(int(sys.argv[2]))))" "$1" "$2" "$3"
}

# A file of SIZE bytes of compressible text.
make_text() {  # make_text FILE SIZE SEED
  python3 -c "
import sys
words=['alpha','bravo','charlie','delta','echo','foxtrot','golf','hotel','india','juliet']
n=int(sys.argv[2]); s=int(sys.argv[3]); out=[]; i=s; size=0
while size<n:
    w=words[(i*7+s)%len(words)]+(' ' if i%12 else '\n'); out.append(w); size+=len(w); i+=1
open(sys.argv[1],'wb').write(''.join(out).encode()[:n])" "$1" "$2" "$3"
}

# Sets a file's modification time to a fixed moment (even seconds, for FAT).
set_mtime() {  # set_mtime FILE "YYYY-MM-DD HH:MM:SS"
  touch -m -d "$2 UTC" "$1"
}

# What fls (The Sleuth Kit) lists for an image, as it prints it, after a
# comment line that says how it was made: the oracle the tests compare a
# scan's listing with (they never run fls).
record_fls() {  # record_fls IMAGE OUT
  command -v fls >/dev/null || { echo "record_fls: fls (sleuthkit) is needed" >&2; exit 1; }
  local listing
  listing=$(TZ=UTC fls -r -p "$1")
  { printf '# fls -r -p %s (The Sleuth Kit %s): type, deleted mark, record, path\n' \
      "$(basename "$1")" "$(fls -V | sed 's/.* ver //')"
    printf '%s\n' "$listing"; } > "$2"
}

# Fails unless the deleted files of the manifest are the deleted files fls
# lists, each in the folder and under the name a scan shows it with:
# - fls's "a/b/c.txt" is folder "\a\b\", name "c.txt";
# - NTFS: "$OrphanFiles/OrphanFile-N/x" is "\$UnknownFolders\Folder_N\x" (N
#   in six digits), "$OrphanFiles/x" (a file whose folder's record another
#   file took) "x" in one of the unknown folders; the orphan entries without
#   a name below them (reserved records) and named streams ("name:stream")
#   are no files;
# - FAT: fls shows a deleted short name with "_" for its first character, a
#   scan with "?";
# a manifest line with the note "reused-parent=N" or "nameless-parent=N"
# lies in "\$UnknownFolders\Folder_N\", and one noted "run-past-end" is
# one that fls refuses to list (a run of it reaches past the end of the
# volume), one noted "fls-unmarked" one that fls lists without the deleted
# mark (its name stays in a block of its folder's index). Prints how many
# matched.
check_fls_manifest() {  # check_fls_manifest FLS ntfs|fat
  python3 - "$MANIFEST" "$1" "$2" <<'PY'
import re, sys
manifest, record, kind = sys.argv[1:4]
fat = kind == "fat"
line_re = re.compile(r"^(\S)/(\S) (\* )?(\d+)(?:-\d+-\d+)?(\(realloc\))?:\t(.*)$")

def short_shaped(name):
    base, _, ext = name.partition(".")
    return 0 < len(base) <= 8 and len(ext) <= 3 and "." not in ext and name == name.upper()

def scan_short(name):
    return "?" + name[1:]

entries, deleted_dirs = [], set()
for line in open(record, encoding="utf-8"):
    if line.startswith("#"):
        continue
    m = line_re.match(line.rstrip("\n"))
    if not m:
        sys.exit("check_fls_manifest: a line of %s reads otherwise: %r" % (record, line))
    entries.append(m)
    if m.group(2) == "d" and m.group(3):
        deleted_dirs.add(m.group(6))
listed = []
for m in entries:
    if m.group(2) != "r" or not m.group(3) or m.group(5):
        continue
    parts = m.group(6).split("/")
    if not fat and parts[0] == "$OrphanFiles":
        if len(parts) == 2 and parts[1].startswith("OrphanFile-"):
            continue
        orphan = parts[1][len("OrphanFile-"):] if parts[1].startswith("OrphanFile-") and len(parts) > 2 else "*"
        parts = ["$UnknownFolders", orphan if orphan == "*" else "Folder_%06d" % int(orphan)] + parts[2 if orphan != "*" else 1:]
    if not fat and ":" in parts[-1]:
        continue
    if fat:
        for i in range(len(parts)):
            if (i == len(parts) - 1 or "/".join(parts[:i + 1]) in deleted_dirs) \
                    and parts[i].startswith("_") and short_shaped(parts[i]):
                parts[i] = scan_short(parts[i])
    listed.append(("\\" + "".join(p + "\\" for p in parts[:-1]), parts[-1]))

expected = []
rows = open(manifest, encoding="utf-8").read().split("\n")[1:]
for r in rows:
    c = r.split("\t")
    if len(c) < 7 or c[0] != "deleted":
        continue
    folder, name, note = c[1], c[2], c[6].split(",")
    for word in note:
        for key in ("reused-parent=", "nameless-parent="):
            if word.startswith(key):
                folder = "\\$UnknownFolders\\Folder_%s\\" % word[len(key):]
    if fat and ("8.3" in note or re.fullmatch(r"[a-z0-9_-]{1,8}(\.[a-z0-9_-]{1,3})?", name)):
        name = scan_short(name.upper())
    if "run-past-end" not in note and "fls-unmarked" not in note:
        expected.append((folder, name))
# fls's files in an unknown folder it does not name match the rest of the
# manifest's files in unknown folders by name.
rest = sorted(expected)
for place in listed:
    if place[0] != "\\$UnknownFolders\\*\\" and place in rest:
        rest.remove(place)
unmatched = []
for place in listed:
    if place[0] == "\\$UnknownFolders\\*\\":
        hit = [e for e in rest if e[0].startswith("\\$UnknownFolders\\") and e[1] == place[1]]
        if hit:
            rest.remove(hit[0])
            continue
    elif place in expected:
        continue
    unmatched.append(place)
if unmatched or rest:
    sys.exit("check_fls_manifest: fls and %s differ: fls only %s; manifest only %s"
             % (manifest, unmatched[:10], rest[:10]))
print("%s: fls lists the manifest's %d deleted files" % (record.rsplit("/", 1)[-1], len(listed)), file=sys.stderr)
PY
}

compress_image() {  # compress_image IMAGE -> IMAGE.gz
  gzip -9 -n -f "$1"
}

# The texts LibreOffice Calc shows for the cells of a workbook's first sheet
# (en-US, a profile of its own under WORK): its CSV export "as shown", UTF-8,
# written to OUTDIR/NAME.csv for the workbook NAME.xls.
lo_shown_csv() {  # lo_shown_csv WORK OUTDIR WORKBOOK
  local profile="$1/lo-home"
  mkdir -p "$profile/.config/libreoffice/4/user"
  cat > "$profile/.config/libreoffice/4/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>en-US</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale" oor:op="fuse"><value>en-US</value></prop></item>
</oor:items>
XCU
  HOME="$profile" soffice --headless --norestore \
    --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,false,true' \
    --outdir "$2" "$3" >/dev/null 2>&1
  local name
  name=$(basename "$3")
  test -s "$2/${name%.*}.csv"
}

# The texts LibreOffice Calc and Gnumeric show for every cell of a workbook
# written by python3-xlwt (formats and numbers only), one sheet at a time:
# each program's CSV holds the first sheet of what it is given, so each
# sheet goes to them in a workbook of its own. Writes to standard output a
# header line, then per cell: sheet, cell, format, value (python3-xlrd's),
# the text LibreOffice shows (CSV export "as shown", en-US) and the text
# Gnumeric shows (ssconvert's CSV export with the format preserved; its
# minus sign U+2212 written as "-"; empty where it refuses the format).
sheet_readings() {  # sheet_readings WORK WORKBOOK
  local work="$1" book="$2" sheet
  for sheet in $(/usr/bin/python3 -c 'import sys, xlrd; print(" ".join(xlrd.open_workbook(sys.argv[1]).sheet_names()))' "$book"); do
    /usr/bin/python3 - "$book" "$work/$sheet.xls" "$sheet" <<'PYEOF'
import sys, xlrd, xlwt
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = book.sheet_by_name(sys.argv[3])
wb = xlwt.Workbook()
ws = wb.add_sheet(s.name)
for r in range(s.nrows):
    for c in range(s.row_len(r)):
        cell = s.cell(r, c)
        style = xlwt.XFStyle()
        style.num_format_str = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
        ws.write(r, c, cell.value, style)
wb.save(sys.argv[2])
PYEOF
    lo_shown_csv "$work" "$work/lo" "$work/$sheet.xls"
    ssconvert --export-type=Gnumeric_stf:stf_assistant -O 'format=preserve' \
      "$work/$sheet.xls" "$work/$sheet-gnumeric.csv" >/dev/null 2>&1
    test -s "$work/$sheet-gnumeric.csv"
  done
  /usr/bin/python3 - "$book" "$work" <<'PYEOF'
import csv, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
print("# sheet cell format value libreoffice gnumeric: python3-xlrd's format and value, the text LibreOffice"
      " Calc shows (CSV export as shown, en-US), the text Gnumeric shows (ssconvert, format preserved)")
for s in book.sheets():
    lo = list(csv.reader(open("%s/lo/%s.csv" % (sys.argv[2], s.name), encoding="utf-8")))
    gnumeric = list(csv.reader(open("%s/%s-gnumeric.csv" % (sys.argv[2], s.name), encoding="utf-8")))
    for r in range(s.nrows):
        for c in range(s.row_len(r)):
            cell = s.cell(r, c)
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            print("%s\t%s\t%s\t%r\t%s\t%s" % (s.name, xlrd.cellname(r, c), fmt, float(cell.value), lo[r][c],
                                             gnumeric[r][c].replace("\u2212", "-")))
PYEOF
}

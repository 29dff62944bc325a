#!/usr/bin/env python3
"""Expected navigation and country rows of a region, computed straight from the raw public
data files with the standard library only, as the outside reference of the make-databases
tests. Written from the table rules, not from the program: brute-force nearest searches,
DMS packing by the textbook steps, MORA by scanning every point.

Usage: reference_navdata.py DATA_DIR S,W,N,E OUTPUT_FILE

Output lines (Windows-1252), one record each, fields separated by "|":
  NAV|Code|Country|Name|Frequency|Latitude|Longitude|Variation|Type|Elevation
  AWY|Awy|Code1|Country1|Code2|Country2|Min      (ends in name order, one line per segment)
  GRID|LATITUDE|LONGITUDE|MORA
  COUNTRY|COUNTRY_NAME|COUNTRY|INCLUDE
"""
import csv
import gzip
import math
import os
import sys
from collections import Counter, defaultdict

R_NM = 3440.065


def dist(a, b, c, d):
    p1, p2 = math.radians(a), math.radians(c)
    dp, dl = p2 - p1, math.radians(d - b)
    h = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return 2 * R_NM * math.asin(min(1.0, math.sqrt(h)))


def dms(x):
    """Packed DDMMSS of decimal degrees, seconds rounded half away from zero with carries."""
    d = math.trunc(x)
    m = math.trunc(x * 60 - d * 60)
    s = x * 3600 - d * 3600 - m * 60
    if x >= 0:
        s = math.trunc(s + 0.5)
        while s >= 60:
            s -= 60
            m += 1
        while m >= 60:
            m -= 60
            d += 1
    else:
        s = math.trunc(s - 0.5)
        while s <= -60:
            s += 60
            m -= 1
        while m <= -60:
            m += 60
            d -= 1
    return d * 10000 + m * 100 + s


def packed(x, pos, neg, digits):
    if x == 0:
        return pos + "0" * digits
    p = math.trunc(dms(x))
    return (neg if p < 0 else pos) + str(abs(p)).rjust(digits, "0")


def variation_text(west):
    if west != math.trunc(west):
        return ("W%.1f" % west) if west >= 0 else ("E%.1f" % -west)
    return ("W" if west >= 0 else "E") + "%d" % abs(math.trunc(west))


def cp(text, size):
    return text.encode("cp1252", errors="replace")[:size].decode("cp1252")


def short_number(v, decimals):
    t = "%.*f" % (decimals, v)
    if "." in t:
        t = t.rstrip("0").rstrip(".")
    return t


def dme_mark(freq, dme):
    return "D" + freq if dme and len(freq) < 6 else freq[:6]


def vhf(mhz, dme):
    t = short_number(mhz, 2)
    if "." not in t:
        t += ".0"
    return dme_mark(t, dme)


def icao(ident):
    return len(ident) == 4 and all("A" <= c <= "Z" for c in ident)


def fg_records(path):
    with gzip.open(path, "rt", encoding="latin-1") as f:
        for i, line in enumerate(f):
            line = line.rstrip("\r\n")
            if i < 3 and (line in ("", "I", "A") or "Version" in line):
                continue
            if line.strip() in ("", "99"):
                continue
            yield line.split()


def main():
    data, region, out_path = sys.argv[1], sys.argv[2], sys.argv[3]
    S, W, N, E = (float(v) for v in region.split(","))

    def inside(lat, lon):
        return S <= lat <= N and W <= lon <= E

    with open(f"{data}/ourairports/navaids.csv", encoding="utf-8", errors="replace", newline="") as f:
        navaids = list(csv.DictReader(f))
    prefixes = defaultdict(Counter)
    for n in navaids:
        if icao(n["associated_airport"]) and n["iso_country"]:
            prefixes[n["iso_country"]][n["associated_airport"][:2]] += 1

    rows = []  # dicts
    with gzip.open(f"{data}/flightgear/airports.csv.gz", "rt", encoding="utf-8", errors="replace", newline="") as f:
        for a in csv.DictReader(f):
            lat, lon = float(a["latitude_deg"]), float(a["longitude_deg"])
            if not inside(lat, lon) or a["kind"] != "land" or not icao(a["ident"]):
                continue
            elev = a["elevation_ft"]
            rows.append(dict(code=a["ident"], country=a["ident"][:2], name=cp(a["name"], 25), freq="",
                             lat=lat, lon=lon, type="0", elev=float(elev) if elev else None, var=None))
    airports = list(rows)

    def nearest(points, lat, lon):
        best, best_d = None, math.inf
        for p in points:
            d = dist(lat, lon, p["lat"], p["lon"])
            if d < best_d:
                best, best_d = p, d
        return best

    for n in navaids:
        lat, lon = float(n["latitude_deg"]), float(n["longitude_deg"])
        if not inside(lat, lon):
            continue
        t = n["type"]
        if t not in ("VOR", "VOR-DME", "VORTAC", "NDB", "NDB-DME"):
            continue
        is_vor = t.startswith("VOR")
        dme = t not in ("VOR", "NDB")
        khz = float(n["frequency_khz"]) if n["frequency_khz"] else 0.0
        freq = vhf(khz / 1000.0, dme) if is_vor else dme_mark(short_number(khz, 1), dme)
        if icao(n["associated_airport"]):
            country = n["associated_airport"][:2]
        else:
            own = [a for a in airports if a["country"] in prefixes.get(n["iso_country"], {})]
            if n["iso_country"] not in prefixes:
                own = airports
            near = nearest(own, lat, lon)
            country = near["country"] if near else ""
        elev = n["elevation_ft"]
        var = n["magnetic_variation_deg"]
        rows.append(dict(code=cp(n["ident"], 11), country=country, name=cp(n["name"], 25), freq=freq, lat=lat,
                         lon=lon, type="1" if is_vor else "2", elev=float(elev) if elev else None,
                         var=-float(var) if var else None))

    for w in fg_records(f"{data}/flightgear/fix.dat.gz"):
        lat, lon = float(w[0]), float(w[1])
        if not inside(lat, lon):
            continue
        near = nearest(airports, lat, lon)
        rows.append(dict(code=w[2], country=near["country"] if near else "", name=w[2], freq="", lat=lat, lon=lon,
                         type="3", elev=None, var=None))

    navdat = [w for w in fg_records(f"{data}/flightgear/nav.dat.gz") if w[0] in ("2", "3", "12", "13")]
    segments = [w for w in fg_records(f"{data}/flightgear/awy.dat.gz")]
    added = set()
    for w in segments:
        for ident, lat, lon in ((w[0], float(w[1]), float(w[2])), (w[3], float(w[4]), float(w[5]))):
            if not inside(lat, lon):
                continue
            if any(r["code"] == ident and dist(lat, lon, r["lat"], r["lon"]) <= 1.0 for r in rows):
                continue
            cands = [(dist(lat, lon, float(n[1]), float(n[2])), i) for i, n in enumerate(navdat) if n[7] == ident]
            cands = [(d, i) for d, i in cands if d <= 1.0]
            dme = any(navdat[i][0] in ("12", "13") for d, i in cands)
            aids = sorted((d, i) for d, i in cands if navdat[i][0] in ("2", "3"))
            if not aids or aids[0][1] in added:
                continue
            n = navdat[aids[0][1]]
            added.add(aids[0][1])
            nlat, nlon = float(n[1]), float(n[2])
            is_vor = n[0] == "3"
            freq = vhf(float(n[4]) / 100.0, dme) if is_vor else dme_mark(short_number(float(n[4]), 1), dme)
            near = nearest(airports, nlat, nlon)
            rows.append(dict(code=n[7], country=near["country"] if near else "", name=cp(" ".join(n[8:]), 25),
                             freq=freq, lat=nlat, lon=nlon, type="1" if is_vor else "2", elev=float(n[3]),
                             var=-float(n[6]) if is_vor else None))

    seen, kept = set(), []
    for r in rows:
        if (r["code"], r["country"]) in seen:
            continue
        seen.add((r["code"], r["country"]))
        kept.append(r)

    sources = [r for r in kept if r["type"] != "0" and r["var"] is not None]
    for r in kept:
        if r["var"] is None:
            near = nearest(sources, r["lat"], r["lon"])
            r["vartext"] = variation_text(near["var"]) if near else ""
        else:
            r["vartext"] = variation_text(r["var"])


    # MORA: every floor cell whose 3x3 neighbourhood holds an elevation, keyed by truncation.
    floor_high = {}
    for r in kept:
        if r["type"] in "012" and r["elev"] is not None:
            c = (math.floor(r["lat"]), math.floor(r["lon"]))
            floor_high[c] = max(floor_high.get(c, -math.inf), r["elev"])
    grid = {}
    for i in range(math.floor(S) - 1, math.ceil(N) + 1):
        for j in range(math.floor(W) - 1, math.ceil(E) + 1):
            if not (i + 1 > S and i < N and j + 1 > W and j < E):
                continue
            hs = [floor_high[(i + a, j + b)] for a in (-1, 0, 1) for b in (-1, 0, 1) if (i + a, j + b) in floor_high]
            if not hs:
                continue
            mora = math.ceil((max(hs) + 2000) / 100) * 100
            key = (i + 1 if i < 0 else i, j + 1 if j < 0 else j)
            grid[key] = max(grid.get(key, -1), mora)

    def mora_of(r):
        return grid.get((math.trunc(r["lat"]), math.trunc(r["lon"])), -1)

    awy = set()
    for w in segments:
        lat1, lon1, lat2, lon2 = float(w[1]), float(w[2]), float(w[4]), float(w[5])
        if not inside(lat1, lon1) and not inside(lat2, lon2):
            continue

        def match(ident, lat, lon):
            c = [(dist(lat, lon, r["lat"], r["lon"]), k) for k, r in enumerate(kept) if r["code"] == ident]
            c = [x for x in c if x[0] <= 1.0]
            return min(c)[1] if c else None

        e1, e2 = match(w[0], lat1, lon1), match(w[3], lat2, lon2)
        if e1 is None or e2 is None or e1 == e2:
            continue
        for name in " ".join(w[9:]).split("-"):
            if not name or len(name) > 7:
                continue
            a, b = kept[e1], kept[e2]
            ends = sorted([(a["code"], a["country"]), (b["code"], b["country"])])
            m = max(mora_of(a), mora_of(b))
            awy.add((name, ends[0][0], ends[0][1], ends[1][0], ends[1][1], "%03d" % (m // 100) if m >= 0 else ""))

    # Countries: the commonest prefix of the country's navaid airports, or letter + "*" when the
    # letter with the most airports holds three or more of its prefixes and begins no other
    # country's commonest prefix.
    main_prefix = {iso: sorted(c.items(), key=lambda kv: (-kv[1], kv[0]))[0][0] for iso, c in prefixes.items()}
    countries = []
    with open(f"{data}/ourairports/countries.csv", encoding="utf-8", newline="") as f:
        for c in csv.DictReader(f):
            iso = c["code"]
            if iso not in prefixes:
                continue
            m = main_prefix[iso]
            others_main = {p for o, p in main_prefix.items() if o != iso}
            totals = Counter()
            for p, n in prefixes[iso].items():
                totals[p[0]] += n
            letter = sorted(totals.items(), key=lambda kv: (-kv[1], kv[0] != m[0], kv[0]))[0][0]
            starred = (sum(1 for p in prefixes[iso] if p[0] == letter) >= 3
                       and not any(p[0] == letter for p in others_main))
            covered = (lambda p: p[0] == letter) if starred else (lambda p: p == m)
            others = sorted((-n, p) for p, n in prefixes[iso].items()
                            if not covered(p) and n >= 2 and p not in others_main)
            include = ""
            for _, p in others:
                if len(include) + (1 if include else 0) + len(p) <= 20:
                    include += ("," if include else "") + p
            countries.append((cp(c["name"], 45), letter + "*" if starred else m, include))

    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    with open(out_path, "w", encoding="cp1252", errors="replace", newline="\n") as out:
        for r in kept:
            elev = "" if r["elev"] is None else "%.0f" % r["elev"]
            out.write("|".join(["NAV", r["code"], r["country"], r["name"], r["freq"],
                                packed(r["lat"], "N", "S", 6), packed(r["lon"], "E", "W", 7),
                                r["vartext"], r["type"], elev[:5]]) + "\n")
        for a in sorted(awy):
            out.write("|".join(("AWY",) + a) + "\n")
        for (i, j), m in sorted(grid.items()):
            out.write(f"GRID|{i}|{j}|{m}\n")
        for c in countries:
            out.write("|".join(("COUNTRY",) + c) + "\n")


if __name__ == "__main__":
    main()

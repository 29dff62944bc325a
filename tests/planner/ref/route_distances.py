#!/usr/bin/python3
"""Reference great-circle legs of the route ESSA TEB UN872 SVD EKCH on the region fixture.

Reads the points' coordinate texts from the rows that the data tool's own Python reference
(tests/tools/reference_navdata.py) computes for the region 54-61 N, 9-20 E from the raw
files ("expected.txt" of the region fixture), and writes for each point in flight order its
code, latitude and longitude texts, the leg distance and the running sum, in nautical miles
on a sphere of exactly 60 NM per degree of arc (haversine, double precision).

    python3 route_distances.py <build>/tests/tools-region/expected.txt > route_distances.txt
"""
import math
import sys

ROUTE = ["ESSA", "TEB", "DKR", "ELPAX", "TOKSI", "MISMA", "SVD", "EKCH"]


def degrees(text):
    """N593901 / E0175637 (hemisphere letter and packed DDMMSS or DDDMMSS) to degrees."""
    sign = -1 if text[0] in "SW" else 1
    digits = text[1:]
    deg, minutes, seconds = int(digits[:-4]), int(digits[-4:-2]), int(digits[-2:])
    return sign * (deg + minutes / 60 + seconds / 3600)


def distance(a, b):
    (lat1, lon1), (lat2, lon2) = a, b
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dp, dl = p2 - p1, math.radians(lon2 - lon1)
    h = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return math.degrees(2 * math.asin(math.sqrt(h))) * 60.0


def main():
    points = {}
    with open(sys.argv[1], encoding="latin-1") as rows:
        for line in rows:
            f = line.rstrip("\n").split("|")
            if f[0] == "NAV" and f[1] in ROUTE and f[2] in ("ES", "EK"):
                points[f[1]] = (f[5], f[6])
    total = 0.0
    previous = None
    print("# code latitude longitude leg_nm cumulative_nm")
    for code in ROUTE:
        lat, lon = points[code]
        here = (degrees(lat), degrees(lon))
        leg = distance(previous, here) if previous else 0.0
        total += leg
        print(f"{code} {lat} {lon} {leg:.6f} {total:.6f}")
        previous = here


main()

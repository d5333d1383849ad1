#!/usr/bin/env python3
"""Writes data/demo.wpn, the demonstration town: a main street across the map with lanes, a market
loop, a harbour, a park and a mill road, and the points of interest the squad walks between.

The output is committed; run this again only after changing the town below:
    python3 tools/make_demo_wpn.py > data/demo.wpn
Ids are derived from the waypoint names, so the file is the same on every run.
"""

import colorsys
import math
import uuid

NAMESPACE = uuid.UUID("6f1c2a5e-93b4-4c0d-9a7e-2d5b8c4e1f30")


def make_id(name):
    return "{" + str(uuid.uuid5(NAMESPACE, name)).upper() + "}"


# name: (x, y, radius). A member at full speed (5 units/s, steering 1 per 0.033 s tick) turns on a
# circle of about 0.84 units, so a waypoint with a smaller radius can catch it in orbit; every radius
# here is 1 or more.
WAYPOINTS = {
    # Main street, west gate to east gate, with a gentle bend.
    "main-0": (3.0, 20.0, 1.5),
    "main-1": (10.0, 20.5, 1.5),
    "main-2": (17.0, 21.0, 1.5),
    "main-3": (24.0, 21.0, 1.5),
    "main-4": (31.0, 20.5, 1.5),
    "main-5": (38.0, 20.0, 1.5),
    "main-6": (45.0, 19.0, 1.5),
    "main-7": (51.5, 18.0, 1.5),
    "main-8": (57.5, 17.5, 1.5),
    # Church lane, north from main street, and the church square.
    "church-1": (24.5, 27.5, 1.0),
    "church-2": (24.0, 33.5, 1.0),
    "church-3": (30.0, 36.0, 1.2),
    # The market around the leader's post at (34, 10): a one-way loop.
    "market-n": (33.0, 14.0, 1.0),
    "market-e": (38.5, 11.0, 1.0),
    "market-s": (35.0, 5.5, 1.0),
    "market-w": (29.0, 8.5, 1.0),
    # Mill road, up the hill to the north-east.
    "mill-1": (46.5, 26.0, 1.1),
    "mill-2": (51.0, 31.5, 1.0),
    "mill-3": (56.5, 36.5, 1.2),
    # Harbour, south-west.
    "harbour-1": (10.5, 13.5, 1.1),
    "harbour-2": (7.0, 7.0, 1.0),
    "harbour-3": (13.5, 3.5, 1.2),
    "harbour-4": (21.0, 5.0, 1.0),
    # Park paths, north-west.
    "park-1": (10.0, 27.5, 1.0),
    "park-2": (6.5, 34.0, 1.0),
    "park-3": (14.5, 36.0, 1.0),
    # Back lane from the market to the east gate.
    "lane-1": (44.0, 9.0, 1.1),
    "lane-2": (50.0, 5.5, 1.0),
    "lane-3": (55.5, 11.0, 1.1),
}

# (from, to, cost modifier, open): two-way roads, listed once.
ROADS = [
    ("main-0", "main-1", 1.0), ("main-1", "main-2", 1.0), ("main-2", "main-3", 1.0), ("main-3", "main-4", 1.0),
    ("main-4", "main-5", 1.0), ("main-5", "main-6", 1.0), ("main-6", "main-7", 1.0), ("main-7", "main-8", 1.0),
    ("main-3", "church-1", 1.0), ("church-1", "church-2", 1.0), ("church-2", "church-3", 1.0),
    ("main-4", "market-n", 1.0), ("market-e", "lane-1", 1.0),
    ("main-6", "mill-1", 1.0), ("mill-1", "mill-2", 1.8),  # the steep part of the hill
    ("mill-2", "mill-3", 1.0), ("church-3", "mill-2", 2.5),  # a long ridge path
    ("main-1", "harbour-1", 1.0), ("harbour-1", "harbour-2", 1.0), ("harbour-2", "harbour-3", 1.0),
    ("harbour-3", "harbour-4", 1.0),
    ("main-1", "park-1", 1.0), ("park-1", "park-2", 1.0), ("park-2", "park-3", 1.0),
    ("park-3", "church-2", 1.3),  # muddy
    ("lane-1", "lane-2", 1.0), ("lane-2", "lane-3", 1.0), ("lane-3", "main-8", 1.0),
]

# One-way: the market loop runs clockwise on the map, and the quay steps only go down.
ONE_WAY = [
    ("market-n", "market-e", 1.0), ("market-e", "market-s", 1.0), ("market-s", "market-w", 1.0),
    ("market-w", "market-n", 1.0), ("harbour-4", "market-w", 1.2),
]

# Closed: the old bridge between the harbour and the market, both ways.
CLOSED = [("harbour-4", "market-s"), ("market-s", "harbour-4")]

# name: (x, y, radius)
POINTS_OF_INTEREST = {
    "poi-west-gate": (2.0, 21.5, 2.0),
    "poi-harbour": (14.0, 2.5, 2.5),
    "poi-park": (8.5, 35.5, 2.0),
    "poi-church": (31.0, 37.5, 2.0),
    "poi-market": (31.5, 7.0, 2.0),
    "poi-mill": (57.0, 38.0, 2.0),
    "poi-east-gate": (58.5, 15.5, 2.0),
}

MAIN_STREET = [f"main-{i}" for i in range(9)]


def heading(name):
    """Direction, in radians about z, of the street a waypoint lies on."""
    if name in MAIN_STREET:
        i = MAIN_STREET.index(name)
        a, b = MAIN_STREET[max(i - 1, 0)], MAIN_STREET[min(i + 1, len(MAIN_STREET) - 1)]
    else:
        street = [n for n in WAYPOINTS if n.split("-")[0] == name.split("-")[0]]
        i = street.index(name)
        a, b = street[max(i - 1, 0)], street[min(i + 1, len(street) - 1)]
    (ax, ay, _), (bx, by, _) = WAYPOINTS[a], WAYPOINTS[b]
    return math.atan2(by - ay, bx - ax)


def colour(i, count):
    # Pastel hues a golden angle apart, so neighbours in the list never look alike.
    hue = (i * 0.618033988749895) % 1.0
    r, g, b = colorsys.hsv_to_rgb(hue, 0.45 + 0.15 * (i % 3) / 2, 0.95 - 0.08 * (i % 2))
    return bytes([round(r * 255), round(g * 255), round(b * 255), 0])


def main():
    edges = {name: [] for name in WAYPOINTS}
    for a, b, cost in ROADS:
        edges[a].append((b, cost, 1))
        edges[b].append((a, cost, 1))
    for a, b, cost in ONE_WAY:
        edges[a].append((b, cost, 1))
    for a, b in CLOSED:
        edges[a].append((b, 1.0, 0))

    colours = [colour(i, len(WAYPOINTS)) for i in range(len(WAYPOINTS))]
    assert len(set(colours)) == len(colours)

    out = ["<waypointnetwork>", "<waypoints>", str(len(WAYPOINTS))]
    for i, (name, (x, y, radius)) in enumerate(WAYPOINTS.items()):
        half = heading(name) / 2
        out += [
            "  <waypoint>",
            f"    <id> {make_id(name)} </id>",
            f"    <position> {x:g} {y:g} 0 </position>",
            f"    <orientation> 0 0 {math.sin(half):.6f} {math.cos(half):.6f} </orientation>",
            f"    <radius> {radius:g} </radius>",
            f"    <edges> {len(edges[name])}",
        ]
        for destination, cost, is_open in edges[name]:
            out += [
                "      <networkedge>",
                f"        <destination> {make_id(destination)} </destination>",
                f"        <costmodifier> {cost:g} </costmodifier>",
                f"        <open> {is_open} </open>",
                "      </networkedge>",
            ]
        out += [
            "    </edges>",
            f"    <blinddata> 4 <data> {colours[i].hex().upper()} </data> </blinddata>",
            "  </waypoint>",
        ]
    out += ["</waypoints>", "</waypointnetwork>", "<pointsofinterest>", str(len(POINTS_OF_INTEREST))]
    for name, (x, y, radius) in POINTS_OF_INTEREST.items():
        out += [
            "  <pointofinterest>",
            f"    <id> {make_id(name)} </id>",
            f"    <position> {x:g} {y:g} 0 </position>",
            f"    <radius> {radius:g} </radius>",
            "  </pointofinterest>",
        ]
    out.append("</pointsofinterest>")
    print("\n".join(out))


if __name__ == "__main__":
    main()

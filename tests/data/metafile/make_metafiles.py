#!/usr/bin/env python3
"""Writes the small metafile fixtures of this folder: a white 64 x 48 picture
with a red rectangle from (8, 8) to (40, 32) and a blue one from (44, 20) to
(60, 44), drawn without an outline, as a placeable Windows metafile
(rect.wmf, 96 units an inch), the same without its placeable header
(rect_bare.wmf) and as an enhanced metafile (rect.emf, on a reference device
of 96 pixels an inch)."""
import struct

RED, BLUE = 0x000000FF, 0x00FF0000  # COLORREF: 0x00BBGGRR
RECTS = [((8, 8, 40, 32), RED), ((44, 20, 60, 44), BLUE)]


def wmf_record(function, *words):
    body = b"".join(struct.pack("<H", w & 0xFFFF) for w in words)
    return struct.pack("<IH", 3 + len(words), function) + body


def wmf(placeable):
    records = [wmf_record(0x020B, 0, 0), wmf_record(0x020C, 48, 64)]  # window origin, extent (y, x)
    records.append(wmf_record(0x02FA, 5, 0, 0, 0, 0))  # null pen: style, width (x, y), colour
    records.append(wmf_record(0x012D, 0))
    index = 1
    for (left, top, right, bottom), colour in RECTS:
        records.append(wmf_record(0x02FC, 0, colour & 0xFFFF, colour >> 16, 0))  # solid brush
        records.append(wmf_record(0x012D, index))
        records.append(wmf_record(0x041B, bottom, right, top, left))
        records.append(wmf_record(0x01F0, index))  # delete the brush again
        index += 1
    records.append(wmf_record(0x0000))
    body = b"".join(records)
    largest = max(len(r) for r in records) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 3, largest, 0)
    data = header + body
    if placeable:
        words = struct.unpack("<10H", struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 64, 48, 96, 0))
        checksum = 0
        for w in words:
            checksum ^= w
        data = struct.pack("<IHhhhhHIH", 0x9AC6CDD7, 0, 0, 0, 64, 48, 96, 0, checksum) + data
    return data


def emf_record(kind, payload):
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def emf():
    records = [emf_record(37, struct.pack("<I", 0x80000008))]  # select the stock null pen
    for (left, top, right, bottom), colour in RECTS:
        records.append(emf_record(39, struct.pack("<IIII", 1, 0, colour, 0)))  # brush 1
        records.append(emf_record(37, struct.pack("<I", 1)))
        records.append(emf_record(43, struct.pack("<iiii", left, top, right, bottom)))
        records.append(emf_record(40, struct.pack("<I", 1)))  # delete it
    records.append(emf_record(14, struct.pack("<III", 0, 16, 20)))
    body = b"".join(records)
    size = 88 + len(body)
    header = struct.pack("<iiii", 0, 0, 63, 47)  # bounds, device pixels
    header += struct.pack("<iiii", 0, 0, 1692, 1269)  # frame, 0.01 mm: 64 x 48 pixels at 96 an inch
    header += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, size, len(records) + 1, 2, 0, 0, 0, 0)
    header += struct.pack("<iiii", 960, 960, 254, 254)  # reference device: pixels, millimetres
    return emf_record(1, header) + body


for name, data in (("rect.wmf", wmf(True)), ("rect_bare.wmf", wmf(False)), ("rect.emf", emf())):
    with open(name, "wb") as f:
        f.write(data)

"""Sets the times of creation and last save in an MSI's summary information.

Usage: msi_times.py MSI SECONDS, the time in seconds since 1970.

The MSI is a compound file (MS-CFB) and the summary a property set in its
stream "\\x05SummaryInformation" (MS-OLEPS). Both times are FILETIMEs that
are already there, so the stream keeps its size and its bytes are written
where they lie.
"""

import struct
import sys

STREAM_NAME = "\x05SummaryInformation"
CREATED, LAST_SAVED = 12, 13  # property ids
VT_FILETIME = 64
END_OF_CHAIN = 0xFFFFFFFE


def fail(message):
    sys.exit(f"{sys.argv[1]}: {message}")


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def main():
    path, seconds = sys.argv[1], int(sys.argv[2])
    filetime = (seconds + 11644473600) * 10_000_000  # 100 ns since 1601
    with open(path, "rb") as file:
        data = bytearray(file.read())
    if data[:8] != b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
        fail("not a compound file")
    sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
    mini_sector = 1 << struct.unpack_from("<H", data, 0x20)[0]

    def at(number):
        return (number + 1) * sector

    # The allocation table's sectors are listed in the header, then in a
    # chain of further list sectors.
    listed = [u32(data, 0x4C + 4 * i) for i in range(109)]
    following = u32(data, 0x44)
    for _ in range(u32(data, 0x48)):
        more = [u32(data, at(following) + 4 * i) for i in range(sector // 4)]
        listed += more[:-1]
        following = more[-1]
    table = []
    for number in listed[: u32(data, 0x2C)]:
        table += struct.unpack_from(f"<{sector // 4}I", data, at(number))

    def chain(start, links):
        numbers = []
        while start != END_OF_CHAIN:
            if start >= len(links) or len(numbers) > len(links):
                fail("a broken chain of sectors")
            numbers.append(start)
            start = links[start]
        return numbers

    directory = b"".join(
        data[at(n) : at(n) + sector] for n in chain(u32(data, 0x30), table)
    )
    entries = [directory[i : i + 128] for i in range(0, len(directory), 128)]
    found = None
    for entry in entries:
        length = struct.unpack_from("<H", entry, 0x40)[0]
        name = entry[: length - 2].decode("utf-16-le")
        if entry[0x42] == 2 and name == STREAM_NAME:  # a stream
            found = entry
    if found is None:
        fail("no summary information")
    start, size = u32(found, 0x74), u32(found, 0x78)

    # Where each of the stream's bytes lies in the file: a stream below the
    # cut-off lies in small sectors of the mini stream, itself a chain.
    if size < u32(data, 0x38):
        mini_table = []
        for number in chain(u32(data, 0x3C), table):
            mini_table += struct.unpack_from(
                f"<{sector // 4}I", data, at(number)
            )
        mini_stream = chain(u32(entries[0], 0x74), table)
        places = []
        for number in chain(start, mini_table):
            offset = number * mini_sector
            base = at(mini_stream[offset // sector]) + offset % sector
            places += range(base, base + mini_sector)
    else:
        places = [
            offset
            for number in chain(start, table)
            for offset in range(at(number), at(number) + sector)
        ]
    places = places[:size]
    stream = bytearray(data[place] for place in places)

    # The property set's first section: its properties' ids and offsets.
    section = u32(stream, 44)
    count = u32(stream, section + 4)
    written = set()
    for i in range(count):
        number, offset = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        if number in (CREATED, LAST_SAVED):
            if u32(stream, section + offset) != VT_FILETIME:
                fail(f"property {number} is not a time")
            struct.pack_into("<Q", stream, section + offset + 4, filetime)
            written.add(number)
    if written != {CREATED, LAST_SAVED}:
        fail("the summary lacks a time of creation or of last save")

    for place, byte in zip(places, stream):
        data[place] = byte
    with open(path, "r+b") as file:
        file.write(data)


main()

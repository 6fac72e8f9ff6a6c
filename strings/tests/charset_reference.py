#!/usr/bin/env python3
"""Reference cases for the string class's character-set and transfer-encoding tests, made with
Python's own codecs and libraries and with glibc's iconv (through ctypes). The tests run it at
test time: python3 charset_reference.py KIND [FILE]. Every output line is one case, its fields
separated by tabs and written in hex (bytes) or decimal (numbers). Kinds that check our output
read it from FILE, one hex field per line, and answer one line per input line. Random inputs use
a fixed seed, so a run always gives the same cases."""

import base64
import binascii
import bz2
import ctypes
import email.header
import json
import random
import sys
import xml.sax.saxutils

CASES = 300

# Windows code page -> (Python codec, glibc iconv name).
PAGES = {
    20127: ("ascii", "ASCII"), 1250: ("cp1250", "CP1250"), 1251: ("cp1251", "CP1251"),
    1252: ("cp1252", "CP1252"), 1253: ("cp1253", "CP1253"), 1254: ("cp1254", "CP1254"),
    1255: ("cp1255", "CP1255"), 1256: ("cp1256", "CP1256"), 1257: ("cp1257", "CP1257"),
    1258: ("cp1258", "CP1258"), 28591: ("iso8859_1", "ISO-8859-1"),
    28592: ("iso8859_2", "ISO-8859-2"), 28593: ("iso8859_3", "ISO-8859-3"),
    28594: ("iso8859_4", "ISO-8859-4"), 28595: ("iso8859_5", "ISO-8859-5"),
    28596: ("iso8859_6", "ISO-8859-6"), 28597: ("iso8859_7", "ISO-8859-7"),
    28598: ("iso8859_8", "ISO-8859-8"), 28599: ("iso8859_9", "ISO-8859-9"),
    28603: ("iso8859_13", "ISO-8859-13"), 28605: ("iso8859_15", "ISO-8859-15"),
    866: ("cp866", "IBM866"), 437: ("cp437", "CP437"),
}

LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.iconv_open.restype = ctypes.c_void_p
LIBC.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
LIBC.iconv.restype = ctypes.c_size_t
LIBC.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
LIBC.iconv_close.argtypes = [ctypes.c_void_p]


def iconv(data, source, target):
    """glibc's conversion of `data`, or None when glibc refuses it."""
    handle = LIBC.iconv_open(target.encode(), source.encode())
    if handle in (None, ctypes.c_void_p(-1).value):
        raise SystemExit("iconv cannot open " + source + " -> " + target)
    inbuf = ctypes.create_string_buffer(data, len(data))
    outbuf = ctypes.create_string_buffer(16 * len(data) + 16)
    inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
    outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
    inleft = ctypes.c_size_t(len(data))
    outleft = ctypes.c_size_t(len(outbuf))
    result = LIBC.iconv(handle, ctypes.byref(inptr), ctypes.byref(inleft), ctypes.byref(outptr),
                        ctypes.byref(outleft))
    # Pages with combining marks (cp1255, cp1258) hold a base letter back until flushed.
    LIBC.iconv(handle, None, None, ctypes.byref(outptr), ctypes.byref(outleft))
    LIBC.iconv_close(handle)
    if result == ctypes.c_size_t(-1).value or inleft.value:
        return None
    return outbuf.raw[:len(outbuf) - outleft.value]


def emit(*fields):
    print("\t".join(f.hex() if isinstance(f, bytes) else str(f) for f in fields))


def checked_inputs(path):
    with open(path) as lines:
        return [bytes.fromhex(line.strip()) for line in lines]


def decode_bytes(rng):
    """page, byte, Python's character (UTF-16LE, empty: undefined), iconv's character."""
    for page, (codec, iconv_name) in PAGES.items():
        for byte in range(256):
            try:
                python = bytes([byte]).decode(codec).encode("utf-16-le")
            except UnicodeDecodeError:
                python = b""
            glibc = iconv(bytes([byte]), iconv_name, "UTF-16LE") or b""
            emit(page, byte, python, glibc)


def random_bmp_text(rng, longest=24):
    """Random BMP characters without surrogates, mostly from the blocks the pages cover."""
    blocks = [(0x20, 0x7E), (0xA0, 0x17F), (0x370, 0x3FF), (0x400, 0x4FF), (0x590, 0x5FF),
              (0x600, 0x6FF), (0x2000, 0x206F), (0x2500, 0x25FF), (0x20, 0xD7FF),
              (0xE000, 0xFFFD)]
    text = []
    for _ in range(rng.randint(1, longest)):
        low, high = rng.choice(blocks)
        text.append(chr(rng.randint(low, high)))
    return "".join(text)


def encode_text(rng):
    """page, text (UTF-16LE), Python's encode(codec, 'replace')."""
    for page, (codec, _) in PAGES.items():
        for _ in range(60):
            text = random_bmp_text(rng)
            emit(page, text.encode("utf-16-le"), text.encode(codec, "replace"))


def oem_ansi(rng):
    """direction (1 ANSI->OEM, 2 OEM->ANSI), byte, expected byte: glibc's where both pages hold
    the character, else '?'."""
    for direction, (source, target) in ((1, ("CP1251", "IBM866")), (2, ("IBM866", "CP1251"))):
        for byte in range(256):
            converted = iconv(bytes([byte]), source, target)
            emit(direction, byte, converted if converted is not None else b"?")


def utf7(rng):
    """text (UTF-16LE), Python's UTF-7 form."""
    for _ in range(CASES):
        text = random_bmp_text(rng)
        emit(text.encode("utf-16-le"), text.encode("utf-7"))


def base64_cases(rng):
    """bytes, wrapped Base64 as the class writes it, unwrapped Base64."""
    for _ in range(CASES):
        data = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 2, 3, 56, 57, 58, 114,
                                                                    rng.randint(0, 400)])))
        if not data:
            continue
        wrapped = base64.encodebytes(data).replace(b"\n", b"\r\n")
        last_line = wrapped[:-2].split(b"\r\n")[-1]
        if len(last_line) != 76:
            wrapped = wrapped[:-2]
        emit(data, wrapped, base64.b64encode(data))


def qp_encoded(rng):
    """bytes, b2a_qp(bytes, istext=False) with its soft breaks in CR LF."""
    for _ in range(CASES):
        data = bytes(rng.randrange(256) for _ in range(rng.randint(1, 300)))
        emit(data, binascii.b2a_qp(data, istext=False).replace(b"=\n", b"=\r\n"))


def json_inputs(rng):
    """Random inputs rich in the characters JSON escapes."""
    alphabet = b'\\"</\r\n\t\x08\x0c\x00\x01abc ' + bytes(range(0x80, 0x90))
    for _ in range(CASES):
        emit(bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 40))))


def xml_inputs(rng):
    """Random inputs of XML's special characters and the letters of its entity names."""
    alphabet = b"&<>\"';ampltgquos #x"
    for _ in range(CASES):
        emit(bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 40))))


def qp_decode(path):
    """Our quoted-printable texts, decoded by binascii.a2b_qp."""
    for encoded in checked_inputs(path):
        emit(binascii.a2b_qp(encoded))


def json_load(path):
    """Our JSON-escaped texts (Latin-1 bytes), loaded as a JSON string."""
    for escaped in checked_inputs(path):
        emit(json.loads('"' + escaped.decode("latin-1") + '"', strict=False).encode("latin-1"))


def xml_escape(path):
    """saxutils' escape of each input (Latin-1), with &quot; and &apos;."""
    for data in checked_inputs(path):
        text = data.decode("latin-1")
        emit(xml.sax.saxutils.escape(text, {'"': "&quot;", "'": "&apos;"}).encode("latin-1"))


def words_decode(path):
    """Our encoded words, decoded by email.header.decode_header: the bytes joined, the charset
    of the first part."""
    for words in checked_inputs(path):
        parts = email.header.decode_header(words.decode("ascii"))
        emit(b"".join(part for part, _ in parts), (parts[0][1] or "").encode())


def utf8_inputs(rng):
    """Random UTF-8 texts with characters of 1 to 4 bytes."""
    for _ in range(CASES):
        text = "".join(chr(rng.choice([rng.randint(0x20, 0x7E), rng.randint(0xA0, 0x7FF),
                                       rng.randint(0x800, 0xD7FF), rng.randint(0x10000, 0x1FFFF)]))
                       for _ in range(rng.randint(1, 60)))
        emit(text.encode("utf-8"))


def normalization(rng):
    """The five columns of every test line of NormalizationTest.txt, in UTF-8."""
    with bz2.open("/usr/share/unicode/NormalizationTest.txt.bz2", "rt", encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line or line.startswith("@"):
                continue
            columns = line.split(";")[:5]
            emit(*("".join(chr(int(c, 16)) for c in column.split()).encode("utf-8")
                   for column in columns))


KINDS = {"decode": decode_bytes, "encode": encode_text, "oem_ansi": oem_ansi, "utf7": utf7,
         "base64": base64_cases, "qp_encoded": qp_encoded,
         "json_inputs": json_inputs, "xml_inputs": xml_inputs, "utf8_inputs": utf8_inputs,
         "normalization": normalization}
CHECKS = {"qp_decode": qp_decode, "json_load": json_load, "xml_escape": xml_escape,
          "words_decode": words_decode}

if __name__ == "__main__":
    kind = sys.argv[1]
    if kind in CHECKS:
        CHECKS[kind](sys.argv[2])
    else:
        KINDS[kind](random.Random(11))

#!/usr/bin/env python3
"""Reference cases for the string class's tests, made with Python's own libraries: urllib.parse
(percent-encoding, URL parts with IPv6 hosts, user information and fragments, query
parameters), html (entities), csv (delimited rows) and
textwrap (wrapping). The tests run it at test time: python3 reference_cases.py KIND. Every line
is one case, its fields separated by tabs and written in hex (bytes) or decimal (numbers); the
inputs are random with a fixed seed, so a run always gives the same cases."""

import csv
import html
import html.entities
import io
import ipaddress
import random
import sys
import textwrap
import urllib.parse

CASES = 300

# The 123 named entities the string class decodes, in its order.
ENTITY_NAMES = """nbsp lt gt amp quot apos iexcl iquest brvbar sect uml laquo raquo acute para
middot cedil bull cent pound curren yen euro copy reg trade forall part exist empty nabla isin
notin ni prod sum not deg plusmn sup1 sup2 sup3 micro frac14 frac12 frac34 divide Alpha Beta
Gamma Delta Epsilon Zeta alpha beta gamma delta epsilon zeta Agrave Aacute Acirc Atilde Auml
Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde Ograve Oacute
Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute acirc
atilde auml aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth ntilde
ograve oacute ocirc otilde ouml oslash ugrave uacute ucirc uuml yacute thorn yuml fnof""".split()

# Code points html.unescape maps to nothing of their own.
UNMAPPED = set(range(0x01, 0x09)) | {0x0B} | set(range(0x0E, 0x20)) | {0x7F}
UNMAPPED |= set(range(0xFDD0, 0xFDF0)) | {0xFFFE, 0xFFFF}


def hexed(data):
    return data.hex()


def emit(*fields):
    print("\t".join(hexed(f) if isinstance(f, bytes) else str(f) for f in fields))


def random_bytes(rng, alphabet=None, longest=24):
    length = rng.randint(0, longest)
    if alphabet is None:
        return bytes(rng.randrange(256) for _ in range(length))
    return bytes(rng.choice(alphabet) for _ in range(length))


def url_encode(rng):
    for _ in range(CASES):
        data = random_bytes(rng)
        emit(data, urllib.parse.quote(data, safe="").encode(),
             urllib.parse.quote_plus(data, safe="").encode())


def url_decode(rng):
    plain = [bytes([b]) for b in range(256) if b != ord("%")]
    for _ in range(CASES):
        pieces = []
        for _ in range(rng.randint(0, 12)):
            if rng.random() < 0.3:
                digits = "%02x" % rng.randrange(256)
                pieces.append(("%" + (digits.upper() if rng.random() < 0.5 else digits)).encode())
            else:
                pieces.append(rng.choice(plain + [b"+"] * 20))
        data = b"".join(pieces)
        emit(data, urllib.parse.unquote_to_bytes(data.replace(b"+", b" ")))


def host(rng):
    labels = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789-") for _ in
                      range(rng.randint(1, 8))) for _ in range(rng.randint(1, 3))]
    return ".".join(labels)


def path(rng):
    segment = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._~-"
    parts = ["".join(rng.choice(segment) for _ in range(rng.randint(0, 6)))
             for _ in range(rng.randint(0, 4))]
    return "".join("/" + p for p in parts)


def authority_host(rng):
    if rng.random() < 0.2:
        return "[" + str(ipaddress.IPv6Address(rng.getrandbits(128))) + "]"
    return host(rng)


def url_parts(rng):
    for _ in range(CASES):
        scheme = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 6)))
        user = rng.choice(["", "", "u@", "user:pw@"])
        port = rng.choice(["", ":" + str(rng.randint(0, 65535)), ":0%d" % rng.randint(0, 999)])
        names = ["".join(rng.choice("abcdefgh") for _ in range(rng.randint(1, 3)))
                 for _ in range(rng.randint(0, 4))]
        query = "&".join(n + "=" + urllib.parse.quote_plus(random_bytes(rng, longest=8), safe="")
                         for n in names)
        query = "?" + query + rng.choice(["", "", path(rng)]) if rng.random() < 0.8 else ""
        fragment = "#" + path(rng) + rng.choice(["", "?x"]) if rng.random() < 0.3 else ""
        url = scheme + "://" + user + authority_host(rng) + port + path(rng) + query + fragment
        parts = urllib.parse.urlsplit(url)
        p = parts.path[1:]
        values = {}
        for name, value in urllib.parse.parse_qsl(parts.query, keep_blank_values=True,
                                                  encoding="latin-1"):
            values.setdefault(name, value.encode("latin-1"))
        fields = [url.encode(), parts.scheme.encode(), parts.netloc.rpartition("@")[2].encode(),
                  parts.hostname.encode(), parts.port or 0, p.encode(),
                  p.rpartition("/")[0].encode(), p.rpartition("/")[2].encode(),
                  parts.query.encode()]
        for name, value in values.items():
            fields += [name.encode(), value]
        emit(*fields)


def entities(_rng):
    for name in ENTITY_NAMES:
        emit(("&" + name + ";").encode(), ord(html.entities.html5[name + ";"]))


def numeric(_rng):
    for number in range(1, 0x10000):
        if 0x80 <= number <= 0x9F or 0xD800 <= number <= 0xDFFF or number in UNMAPPED:
            continue
        emit(number, html.unescape("&#%d;" % number).encode("utf-8"))


def csv_rows(rng):
    field = "abc ,xyz"
    for _ in range(CASES):
        columns = rng.randint(1, 4)
        rows = []
        for _ in range(rng.randint(0, 4)):
            row = ["".join(rng.choice(field) for _ in range(rng.randint(0, 6))).rstrip()
                   for _ in range(columns)]
            if columns == 1 and row[0] == "":
                row[0] = "x"
            rows.append(row)
        out = io.StringIO()
        csv.writer(out, lineterminator="\r\n").writerows(rows)
        text = out.getvalue()
        if text.endswith("\r\n"):
            text = text[:-2]
        emit(columns, *[f.encode() for row in rows for f in row], text.encode())


def wrap(rng):
    for _ in range(CASES):
        words = ["".join(rng.choice("abcdefghij") for _ in range(rng.randint(1, 15)))
                 for _ in range(rng.randint(0, 12))]
        text = " ".join(words)
        width = rng.randint(1, 30)
        lines = textwrap.wrap(text, width, break_long_words=False, break_on_hyphens=False)
        emit(width, text.encode(), "\r\n".join(lines).encode())


KINDS = {"urlencode": url_encode, "urldecode": url_decode, "urlparts": url_parts,
         "entities": entities, "numeric": numeric, "csv": csv_rows, "wrap": wrap}

if __name__ == "__main__":
    KINDS[sys.argv[1]](random.Random(20261212))

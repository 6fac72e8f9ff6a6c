// Tests of Plaitwork's URL and file-name parts, against Python's urlsplit and parse_qsl and a
// table of the edge cases.
#include <gtest/gtest.h>

#include <string>

#include "runtime/system_properties.h"
#include "strings/plaitwork.h"
#include "strings/tests/reference_cases.h"

namespace strings {
namespace {

// The path without its second argument holds only the folders, "a/b", and neither form has a
// leading slash; with true it runs on to the file name. Parameter names match case by case, so "Y"
// finds nothing, and a "+" in a value comes back as a blank.
TEST(UrlParts, OfAFullUrl) {
    const Plaitwork s;
    const std::string url = "http://example.org:8080/a/b/c.htm?x=1&y=a+b";
    EXPECT_EQ(s.UrlProtocol(url), "http");
    EXPECT_EQ(s.UrlHost(url), "example.org");
    EXPECT_EQ(s.UrlHost(url, true), "example.org:8080");
    EXPECT_EQ(s.UrlPort(url), 8080);
    EXPECT_EQ(s.UrlPath(url), "a/b");
    EXPECT_EQ(s.UrlPath(url, true), "a/b/c.htm");
    EXPECT_EQ(s.UrlFileName(url), "c.htm");
    EXPECT_EQ(s.UrlParameters(url), "x=1&y=a+b");
    EXPECT_EQ(s.UrlParameter("y", url), "a b");
    EXPECT_EQ(s.UrlParameter("Y", url), "");
}

// Called without a text, each part is read from the stored value. An empty object answers "" and
// port 0, and the blanks stored after "x.zip" do not reach the file name.
TEST(UrlParts, ReadTheValueWhenNoTextIsGiven) {
    Plaitwork s;
    EXPECT_EQ(s.UrlHost(), "");
    EXPECT_EQ(s.UrlPort(), 0);
    s.StoreText("ftp://files.example:21/pub/x.zip   ");
    EXPECT_EQ(s.UrlProtocol(), "ftp");
    EXPECT_EQ(s.UrlHost(), "files.example");
    EXPECT_EQ(s.UrlPort(), 21);
    EXPECT_EQ(s.UrlFileName(), "x.zip");
}

// Each row lists every part expected of one URL. The rows cover where the host, path and
// parameters end (at "?", "#", "/" or a bracket) and how ports, users, brackets and stray scheme
// marks are read.
TEST(UrlParts, EdgeCases) {
    const struct {
        const char* name;
        const char* url;
        const char* protocol;
        const char* host;
        const char* hostWithPort;
        Index port;
        const char* path;
        const char* fileName;
        const char* parameters;
    } rows[] = {
        {"no protocol", "example.org/a/b.htm", "", "example.org", "example.org", 0, "a", "b.htm",
         ""},
        {"host ends at ?", "http://h?u=/x:1", "http", "h", "h", 0, "", "", "u=/x:1"},
        {"host ends at #", "http://h#/x", "http", "h", "h", 0, "", "", ""},
        {"slashes only in the query", "http://h?x=1/2", "http", "h", "h", 0, "", "", "x=1/2"},
        {"slashes only in the fragment", "http://h#a/b/c.htm", "http", "h", "h", 0, "", "", ""},
        {"IPv6 host", "http://[::1]/a/b.htm", "http", "::1", "[::1]", 0, "a", "b.htm", ""},
        {"IPv6 host and port", "http://[fe80::2%25lo]:8080?q", "http", "fe80::2%25lo",
         "[fe80::2%25lo]:8080", 8080, "", "", "q"},
        {"unclosed bracket", "http://[::1:80/x", "http", "", "", 0, "", "x", ""},
        {"user and password", "ftp://u:pw@h:21/f", "ftp", "h", "h:21", 21, "", "f", ""},
        {"user at an IPv6 host", "ftp://u@[::2]:21/", "ftp", "::2", "[::2]:21", 21, "", "", ""},
        {"the header's example", "ftp://user:pw@[fe80::1]:21/pub/a.txt#top", "ftp", "fe80::1",
         "[fe80::1]:21", 21, "pub", "a.txt", ""},
        {"scheme mark in the path", "h/a://b/c", "", "h", "h", 0, "a://b", "c", ""},
        {"port only in the host", "http://h/p?a=b:9", "http", "h", "h", 0, "", "p", "a=b:9"},
        {"empty port", "http://h:/p", "http", "h", "h:", 0, "", "p", ""},
        {"port with a fraction", "http://h:81.5/", "http", "h", "h:81.5", 81, "", "", ""},
        {"port that is no number", "http://h:x1/", "http", "h", "h:x1", 0, "", "", ""},
        {"protocol after the query", "h.org/a?r=http://x/y", "", "h.org", "h.org", 0, "", "a",
         "r=http://x/y"},
        {"parameters end at #", "http://h/?a=1#frag", "http", "h", "h", 0, "", "", "a=1"},
        {"protocol at position 1", "://h/x", "", "h", "h", 0, "", "x", ""},
        {"folders", "http://h/a/b/", "http", "h", "h", 0, "a/b", "", ""},
        {"path ends at #", "http://h/a/b.htm#x/y", "http", "h", "h", 0, "a", "b.htm", ""},
        {"# before ?", "http://h/a/b#x/?y", "http", "h", "h", 0, "a", "b", ""},
    };
    const Plaitwork s;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(s.UrlProtocol(row.url), row.protocol);
        // An IPv6 host comes back here without its brackets, and from the call on the next line
        // with them and with any ":port".
        EXPECT_EQ(s.UrlHost(row.url), row.host);
        EXPECT_EQ(s.UrlHost(row.url, true), row.hostWithPort);
        // The port reads the leading digits after the colon: "81.5" gives 81, while "x1" and an
        // empty port both give 0.
        EXPECT_EQ(s.UrlPort(row.url), row.port);
        EXPECT_EQ(s.UrlPath(row.url), row.path);
        EXPECT_EQ(s.UrlFileName(row.url), row.fileName);
        EXPECT_EQ(s.UrlParameters(row.url), row.parameters);
    }
    // With true the path keeps the file name but still stops at "#", giving "a/b.htm" for the row
    // whose parts are "a" and "b.htm".
    EXPECT_EQ(s.UrlPath("http://h/a/b.htm#x/y", true), "a/b.htm");
}

// A text with no "?" is read as the query itself. Names match whole, so "ab" is not "a", and a
// value keeps any later "=". "%41" and "%2B" decode to "A" and "+", while a bare "+" becomes a
// blank. The first occurrence wins even when it is empty, so "a=&a=2" gives "".
TEST(UrlParts, ParameterWithoutQueryAndDecoding) {
    const Plaitwork s;
    EXPECT_EQ(s.UrlParameter("b", "a=1&b=%41%2B+c"), "A+ c");
    EXPECT_EQ(s.UrlParameter("a", "a=x=y"), "x=y");
    EXPECT_EQ(s.UrlParameter("a", "ab=1&a=2"), "2");
    EXPECT_EQ(s.UrlParameter("c", "http://h/?a=1"), "");
    EXPECT_EQ(s.UrlParameter("a", "http://h/?a=&a=2"), "");
}

// Field 0 of each reference case is the URL. Fields 1 to 8 are the protocol, host with port, host,
// port, full path, folders, file name and parameters. Fields from 9 on come in name/value pairs.
TEST(UrlParts, MatchPythonUrlsplit) {
    const auto cases = testing::ReferenceCases("urlparts");
    // ReferenceCases gives no result when python3 cannot run, and the test is then skipped rather
    // than failed.
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_FALSE(cases->empty());
    const Plaitwork s;
    for (const auto& c : *cases) {
        const std::string url = c.Bytes(0);
        SCOPED_TRACE(url);
        EXPECT_EQ(s.UrlProtocol(url), c.Bytes(1));
        EXPECT_EQ(s.UrlHost(url, true), c.Bytes(2));
        EXPECT_EQ(s.UrlHost(url), c.Bytes(3));
        EXPECT_EQ(s.UrlPort(url), c.Number(4));
        EXPECT_EQ(s.UrlPath(url, true), c.Bytes(5));
        EXPECT_EQ(s.UrlPath(url), c.Bytes(6));
        EXPECT_EQ(s.UrlFileName(url), c.Bytes(7));
        EXPECT_EQ(s.UrlParameters(url), c.Bytes(8));
        // The i + 1 < size bound passes over a name left without a value at the end of a case.
        for (std::size_t i = 9; i + 1 < c.size(); i += 2) {
            EXPECT_EQ(s.UrlParameter(c.Bytes(i), url), c.Bytes(i + 1)) << c.Bytes(i);
        }
    }
}

// Either "/" or "\" separates folders, and the folder part has no trailing separator. Only the
// last "." of the name starts the extension, and a "." in a folder does not count. A trailing "."
// leaves the name plain, but FileNamePart with true keeps it.
TEST(FileNameParts, Table) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* nameWithExtension;
        const char* extension;
    } rows[] = {
        {"C:\\reports\\report.txt", "C:\\reports", "report", "report.txt", "txt"},
        {"C:\\reports\\", "C:\\reports", "", "", ""},
        {"/home/u/archive.tar.gz", "/home/u", "archive.tar", "archive.tar.gz", "gz"},
        {"a/b\\c.d", "a/b", "c", "c.d", "d"},
        {"noext", "", "noext", "noext", ""},
        {"dir.d/noext", "dir.d", "noext", "noext", ""},
        {"name.", "", "name", "name.", ""},
        {"dir/.profile", "dir", ".profile", ".profile", "profile"},
        {"", "", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        Plaitwork value;
        value.StoreText(row.path);
        EXPECT_EQ(value.PathPart(), row.folder);
        EXPECT_EQ(value.FileNamePart(), row.name);
        // The empty first argument makes the call read the stored value, as the calls without
        // arguments do.
        EXPECT_EQ(value.FileNamePart({}, true), row.nameWithExtension);
        EXPECT_EQ(value.FileExtension(), row.extension);
    }
}

// WARNING: a name whose only "." is its first byte loses everything when the path has no
// folder, and stays whole when it has one: kept as the class has always answered.
TEST(FileNameParts, LeadingDotWithoutFolder) {
    const Plaitwork s;
    EXPECT_EQ(s.FileNamePart(".profile"), "");
    EXPECT_EQ(s.FileNamePart("dir/.profile"), ".profile");
}

// Charsets 0 and 1 both map to 1252.
TEST(CharsetToCodePage, WindowsCharacterSets) {
    const struct {
        Index charset;
        Index codePage;
    } rows[] = {{161, 1253}, {162, 1254}, {177, 1255}, {178, 1256}, {186, 1257},
                {204, 1251}, {238, 1250}, {0, 1252},   {1, 1252}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.charset);
        EXPECT_EQ(Plaitwork::CharsetToCodePage(row.charset), row.codePage);
    }
    // With its second argument true the answer follows the system CharSet property. "204" there
    // turns charset 0 into 1251, and an empty property gives 1252 even for charset 204.
    runtime::SetPropertyFromStack(runtime::SYSTEM, runtime::SystemProperty::CharSet, "204");
    EXPECT_EQ(Plaitwork::CharsetToCodePage(0, true), 1251);
    runtime::SetPropertyFromStack(runtime::SYSTEM, runtime::SystemProperty::CharSet, "");
    EXPECT_EQ(Plaitwork::CharsetToCodePage(204, true), 1252);
}

}  // namespace
}  // namespace strings

// HtmlGenerator: absolutely placed page items with a navigation bar per page.
#include "classlib/report/html_generator.h"

#include <filesystem>

#include "classlib/report/markup_text.h"
#include "oslayer/codepage.h"
#include "runtime/report/report_engine.h"

namespace classlib {
namespace {

namespace fs = std::filesystem;
using runtime::report::BoxItem;
using runtime::report::Colour;
using runtime::report::LineItem;
using runtime::report::TextItem;

std::string Px(int thousandths) {
    // Scales by 96/1000 with integer division, which truncates: 2500 gives "240px", 15 gives "1px"
    // and 5 gives "0px".
    return std::to_string(thousandths * 96 / 1000) + "px";
}

// A text of the report or of the settings as HTML; a control character is written as a blank.
std::string Html(std::string_view cp1251) {
    // Control characters are made printable first, then the cp1251 bytes become UTF-8 and are
    // escaped; the result serves both in attributes and in element text.
    return EscapedAttribute(
        oslayer::AnsiToUtf8(runtime::report::PrintableText(std::string(cp1251))));
}

std::string Css(const Colour& colour) {
    // A colour of 255, 0, 0 gives "rgb(255,0,0)".
    return "rgb(" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue) + ")";
}

std::string Place(int x, int y, int width, int height) {
    return "position:absolute;left:" + Px(x) + ";top:" + Px(y) + ";width:" + Px(width) +
           ";height:" + Px(height) + ";";
}

std::string ItemHtml(const runtime::report::PageItem& item) {
    if (const auto* text = std::get_if<TextItem>(&item)) {
        // A box width of 0 or less falls back to the clip's width; the height always comes from
        // the clip, and overflow:hidden cuts off what does not fit.
        const int width = text->box.width > 0 ? text->box.width : text->clip.width;
        return "<div style=\"" + Place(text->box.x, text->box.y, width, text->clip.height) +
               "overflow:hidden;white-space:pre;font-family:'" + Html(text->font.face) +
               "';font-size:" + std::to_string(text->font.points) + "pt;" +
               (text->font.bold ? "font-weight:bold;" : "") +
               (text->align == runtime::report::TextAlign::Centre ? "text-align:center;" : "") +
               "\">" + Html(text->text) + "</div>\n";
    }
    if (const auto* line = std::get_if<LineItem>(&item)) {
        // x1=100, y1=500, x2=2100, y2=500 is horizontal: a div 192px wide and 0px high drawn by
        // its top border; any other line is drawn by a left border.
        const bool horizontal = line->y1 == line->y2;
        return "<div style=\"" +
               Place(line->x1, line->y1, line->x2 - line->x1, line->y2 - line->y1) +
               (horizontal ? "border-top" : "border-left") + ":1px solid black;\"></div>\n";
    }
    // Any item that is neither text nor line is taken as a box.
    const auto& box = std::get<BoxItem>(item);
    std::string style = Place(box.box.x, box.box.y, box.box.width, box.box.height);
    // border-box keeps the 1px frame inside the placed size instead of widening it.
    if (box.frame) style += "border:1px solid " + Css(*box.frame) + ";box-sizing:border-box;";
    if (box.fill) style += "background:" + Css(*box.fill) + ";";
    return "<div style=\"" + style + "\"></div>\n";
}

// `path` (relative, "/" between its parts) as a URL path: every byte but the unreserved
// characters and "/" is percent-encoded, so that "#", "%", "?", quotes and a colon in a file's
// name stay part of the name.
std::string UrlPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : path) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved || c == '/') {
            url += c;
        } else {
            url += '%';
            // The cast keeps bytes above 0x7F from going negative, so each byte gives exactly two
            // hex digits: "a b#.htm" becomes "a%20b%23.htm".
            const auto byte = static_cast<unsigned char>(c);
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

}  // namespace

void HtmlGenerator::SetSubDirectories(std::string files, std::string images, bool create) {
    filesFolder_ = std::move(files);
    imagesFolder_ = std::move(images);
    // With `create` false, Write expects both folders to exist already.
    createFolders_ = create;
}

void HtmlGenerator::ApplySettings() {
    // After the base settings, title, navigation texts, folders and the single-file choice return
    // to their defaults.
    OutputGenerator::ApplySettings();
    title_.clear();
    navigation_ = Navigation{};
    SetSubDirectories("_Files", "_Images", false);
    singleFile_ = false;
}

std::string HtmlGenerator::NavigationHtml(int page, int pageCount,
                                          const std::vector<std::string>& hrefs) const {
    auto link = [&](int target, const std::string& text) {
        // hrefs[i] is the link to page i+1, so it must hold one entry per page.
        return "<a href=\"" + hrefs[static_cast<std::size_t>(target - 1)] + "\">" + Html(text) +
               "</a> ";
    };
    // First and last are always offered; on page 1 of 3 the bar has first, last and next but no
    // prior.
    std::string html = "<div class=\"navigation\">\n" + link(1, navigation_.first) +
                       link(pageCount, navigation_.last);
    if (page < pageCount) html += link(page + 1, navigation_.next);
    if (page > 1) html += link(page - 1, navigation_.prior);
    html += Html(navigation_.pagePrompt) + " <select id=\"page\">";
    for (int i = 1; i <= pageCount; ++i) {
        html += "<option value=\"" + hrefs[static_cast<std::size_t>(i - 1)] + "\"" +
                (i == page ? " selected" : "") + ">" + Html(navigation_.pagePrefix) +
                std::to_string(i) + "</option>";
    }
    // The button goes to the href of the page chosen in the select.
    html += "</select> <button onclick=\"location.href=document.getElementById('page').value\">" +
            Html(navigation_.load) + "</button>\n</div>\n";
    return html;
}

std::string HtmlGenerator::PageHtml(const runtime::report::ReportPage& page, int pageCount,
                                    const std::vector<std::string>& hrefs) const {
    std::string html;
    // A single file has no navigation, which is why Write can pass a page count of 0 and no hrefs.
    if (!singleFile_) html += NavigationHtml(page.number, pageCount, hrefs);
    html += "<div class=\"page\" style=\"position:relative;width:" + Px(page.width) +
            ";height:" + Px(page.height) + ";border:1px solid #888;\">\n";
    for (const auto& item : page.items) html += ItemHtml(item);
    return html + "</div>\n";
}

bool HtmlGenerator::Write(const std::vector<runtime::report::ReportPage>& pages,
                          const ReportAttributeManager&, const std::string& path,
                          std::string* error) {
    const fs::path first(path);
    const fs::path folder = first.parent_path();
    const fs::path filesFolder = folder / filesFolder_;
    std::error_code failed;
    if (createFolders_) {
        // The images folder is tried only when the files folder was created, and either failure
        // stops the whole output.
        fs::create_directories(filesFolder, failed);
        if (!failed) fs::create_directories(folder / imagesFolder_, failed);
        if (failed) {
            *error = "Cannot create the folders beside " + path + ": " + failed.message();
            return false;
        }
    }
    const std::string head = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<title>" +
                             Html(title_) + "</title>\n</head>\n<body>\n";
    const std::string tail = "</body>\n</html>\n";
    if (singleFile_) {
        std::string html = head;
        // All pages follow one another in the one document at `path`.
        for (const auto& page : pages) html += PageHtml(page, 0, {});
        return WriteWholeFile(path, html + tail, error);
    }
    const int count = static_cast<int>(pages.size());
    const std::string stem = first.stem().string();
    auto fileOf = [&](int page) {
        // For "out/report.htm" with folder "_Files", page 1 is out/report.htm and page 2 is
        // out/_Files/report_2.htm.
        return page == 1 ? first : filesFolder / (stem + "_" + std::to_string(page) + ".htm");
    };
    for (int page = 1; page <= count; ++page) {
        // Links are relative to the folder of the page that holds them.
        const fs::path from = fileOf(page).parent_path();
        std::vector<std::string> hrefs;
        for (int target = 1; target <= count; ++target) {
            hrefs.push_back(
                EscapedAttribute(UrlPath(fs::relative(fileOf(target), from).generic_string())));
        }
        const auto& source = pages[static_cast<std::size_t>(page - 1)];
        // Stops at the first page that cannot be written; pages already written stay, and with no
        // pages nothing is written and the answer is true.
        if (!WriteWholeFile(fileOf(page).string(), head + PageHtml(source, count, hrefs) + tail,
                            error)) {
            return false;
        }
    }
    return true;
}

}  // namespace classlib

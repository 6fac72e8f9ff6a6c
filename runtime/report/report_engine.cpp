// The report engine: pagination, group breaks and the placing of controls as primitives.
#include "runtime/report/report_engine.h"

#include <algorithm>

namespace runtime::report {

// Scales the font's point size by 1000/72 and then by 6/5, truncating: a 10-point font gives 60000
// / 360 = 166.
int DefaultTextHeight(const ReportFont& font) {
    return font.points * 1000 * 6 / (72 * 5);
}

// Blanks each byte below 0x20, DEL and 0x98 (a byte cp1251 leaves undefined) in place, so the text
// keeps its length.
std::string PrintableText(std::string cp1251) {
    constexpr unsigned char kUndefinedInCp1251 = 0x98;
    for (char& c : cp1251) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || byte == kUndefinedInCp1251) c = ' ';
    }
    return cp1251;
}

namespace {

std::string TrimRight(std::string text) {
    // On an empty or all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Shows a value when its control has no usable picture: a double via std::to_string has six
// decimals ("2.500000"), and a DATE takes the "d17" picture, which Parse always accepts.
std::string Unformatted(const PictureValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return std::to_string(*whole);
    if (const auto* real = std::get_if<double>(&value)) return std::to_string(*real);
    return Picture::Parse("d17")->Format(value);
}

}  // namespace

ReportEngine::ReportEngine(std::shared_ptr<const ReportStructure> structure)
    : structure_(std::move(structure)) {
    // The order is cached per band address, so the structure's bands must stay where they are
    // while the engine lives.
    for (const ReportBand& band : structure_->bands) controlOrder_[&band] = band.InControlOrder();
}

std::string ReportEngine::Property(int property) const {
    const auto found = properties_.find(property);
    return found == properties_.end() ? std::string() : found->second;
}

// Starts a new group only when the break value differs from the last one; the first record always
// does, since lastBreak_ is unset. The new group's header is only frozen here and is printed just
// before the next band, so it never stands alone at a page foot.
void ReportEngine::BeginRecord(const ValueSource& values) {
    if (finished_ || structure_->breakOn.empty()) return;
    std::optional<PictureValue> breakValue = values(structure_->breakOn);
    if (lastBreak_ && *lastBreak_ == breakValue) return;
    FlushGroupHeader(0);
    const ReportBand* footer = structure_->FindBand(BandKind::GroupFooter);
    // Closes the previous group with the values last frozen for its footer, before they are
    // overwritten from this record.
    if (lastBreak_ && footer != nullptr) CloseGroup(*footer);
    lastBreak_ = breakValue;
    // Freezing the footer now gives it values even if no band of this group is printed.
    if (footer != nullptr) footerValues_ = Freeze(*footer, values);
    if (const ReportBand* header = structure_->FindBand(BandKind::GroupHeader)) {
        headerValues_ = Freeze(*header, values);
    }
}

bool ReportEngine::PrintBand(int band, const ValueSource& values) {
    const ReportBand* found = structure_->FindBandByNumber(band);
    // Page bands are placed only by StartPage and EndPage, so they are refused here, as are
    // unknown numbers and calls after Finish.
    if (finished_ || found == nullptr || found->kind == BandKind::PageHeader ||
        found->kind == BandKind::PageFooter) {
        return false;
    }
    // Asks for room for header and band together, so both land on the same page.
    FlushGroupHeader(found->at.height);
    Flow(*found, values);
    if (const ReportBand* footer = structure_->FindBand(BandKind::GroupFooter);
        footer != nullptr && lastBreak_) {
        // The footer keeps the values of the group's last printed record.
        footerValues_ = Freeze(*footer, values);
    }
    return true;
}

// A second call does nothing; a report that printed no band ends with no page at all.
void ReportEngine::Finish() {
    if (finished_) return;
    FlushGroupHeader(0);
    const ReportBand* footer = structure_->FindBand(BandKind::GroupFooter);
    if (lastBreak_ && footer != nullptr) CloseGroup(*footer);
    if (pageOpen_) EndPage();
    finished_ = true;
}

void ReportEngine::CloseGroup(const ReportBand& footer) {
    if (!footerValues_) return;
    // The source from FromFrozen refers to `frozen`, which lives until Flow has returned.
    const Frozen frozen = *footerValues_;
    Flow(footer, FromFrozen(frozen));
}

void ReportEngine::FlushGroupHeader(int nextBandHeight) {
    if (!headerValues_) return;
    const Frozen frozen = std::move(*headerValues_);
    // Clearing the pending header makes it print once per group.
    headerValues_.reset();
    const ReportBand* header = structure_->FindBand(BandKind::GroupHeader);
    // The header exists here, because headerValues_ is only set when a group header band is found.
    MakeRoom(header->at.height + nextBandHeight);
    Flow(*header, FromFrozen(frozen));
}

ValueSource ReportEngine::FromFrozen(const Frozen& frozen) {
    // Holds `frozen` by reference: the map must outlive every call of the returned source; names
    // not frozen read as no value.
    return [&frozen](const std::string& name) {
        auto found = frozen.find(name);
        return found == frozen.end() ? std::nullopt : found->second;
    };
}

ReportEngine::Frozen ReportEngine::Freeze(const ReportBand& band, const ValueSource& values) const {
    Frozen frozen;
    for (const ReportControl& control : band.controls) {
        if (!control.use.empty()) frozen[control.use] = values(control.use);
    }
    return frozen;
}

void ReportEngine::Flow(const ReportBand& band, const ValueSource& values) {
    MakeRoom(band.at.height);
    Place(band, structure_->printArea.x, y_, values);
    y_ += band.at.height;
}

void ReportEngine::MakeRoom(int height) {
    const ReportRect& area = structure_->printArea;
    if (!pageOpen_) StartPage();
    // Breaks the page only when the band would pass the print area's bottom and something already
    // stands below its top, so a band taller than the area goes onto a fresh page instead of
    // looping. With area y 500, height 10000 and y_ 10000, a 600-high band needs 10600 > 10500, so
    // a new page starts.
    if (y_ + height > area.y + area.height && y_ > area.y) {
        EndPage();
        StartPage();
    }
}

void ReportEngine::StartPage() {
    ReportPage page;
    page.number = static_cast<int>(pages_.size()) + 1;
    page.width = structure_->PaperWidth();
    page.height = structure_->PaperHeight();
    pages_.push_back(std::move(page));
    pageOpen_ = true;
    y_ = structure_->printArea.y;
    if (const ReportBand* header = structure_->FindBand(BandKind::PageHeader)) {
        // Page bands sit at their own fixed position and get no values, so their controls with a
        // value name show blank.
        Place(*header, header->at.x, header->at.y, [](const std::string&) { return std::nullopt; });
    }
}

void ReportEngine::EndPage() {
    if (const ReportBand* footer = structure_->FindBand(BandKind::PageFooter)) {
        Place(*footer, footer->at.x, footer->at.y, [](const std::string&) { return std::nullopt; });
    }
    pageOpen_ = false;
}

void ReportEngine::Place(const ReportBand& band, int originX, int originY,
                         const ValueSource& values) {
    // The band's font overrides the report's; a control's font overrides both in PlaceText.
    const ReportFont& font = band.font ? *band.font : structure_->font;
    std::vector<PageItem>& items = pages_.back().items;
    for (const ReportControl* placed : controlOrder_.at(&band)) {
        const ReportControl& control = *placed;
        ReportRect box{originX + control.at.x, originY + control.at.y, control.at.width,
                       control.at.height};
        switch (control.kind) {
            case ReportControlKind::String:
                PlaceText(control, control.font ? *control.font : font, box, values);
                break;
            case ReportControlKind::Line: {
                const ReportRect clipped = ClipToPaper(box);
                items.emplace_back(std::in_place_type<LineItem>,
                                   LineItem{clipped.x, clipped.y, clipped.x + clipped.width,
                                            clipped.y + clipped.height});
                break;
            }
            case ReportControlKind::Box:
                items.emplace_back(std::in_place_type<BoxItem>,
                                   BoxItem{ClipToPaper(box), control.frame, control.fill});
                break;
        }
    }
}

void ReportEngine::PlaceText(const ReportControl& control, const ReportFont& font, ReportRect box,
                             const ValueSource& values) {
    const int paperWidth = structure_->PaperWidth();
    // A zero height takes the font's default; a zero width reaches the paper's right edge. `box`
    // keeps the unclipped size, `clip` the part on paper.
    const int height = box.height > 0 ? box.height : DefaultTextHeight(font);
    const int width = box.width > 0 ? box.width : paperWidth - box.x;
    TextItem item;
    item.box = box;
    item.clip = ClipToPaper({box.x, box.y, width, height});
    item.text = TextOf(control, values);
    item.font = font;
    item.align = control.centred ? TextAlign::Centre : TextAlign::Left;
    item.control = control.number;
    item.label = control.label;
    pages_.back().items.emplace_back(std::in_place_type<TextItem>, std::move(item));
}

std::string ReportEngine::TextOf(const ReportControl& control, const ValueSource& values) const {
    const std::optional<Picture> picture = Picture::Parse(control.picture);
    if (control.pageNumber) {
        // The number is the count of pages so far, the page being filled, and shows only when the
        // page-numbers property is "1".
        if (Property(prop::kPageNumbers) != "1") return std::string();
        const auto page = static_cast<std::int64_t>(pages_.size());
        return TrimRight(picture ? picture->Format(page) : std::to_string(page));
    }
    if (control.use.empty()) return PrintableText(control.text);
    const std::optional<PictureValue> value = values(control.use);
    if (!value) return std::string();
    // Trailing blanks that pictures pad with are trimmed; fixed texts above are not trimmed.
    return TrimRight(PrintableText(picture ? picture->Format(*value) : Unformatted(*value)));
}

ReportRect ReportEngine::ClipToPaper(ReportRect rect) const {
    // With paper width 1000, x -100 and width 300, right is 200, x becomes 0 and width 200; sizes
    // never go below zero.
    const int right = std::min(rect.x + rect.width, structure_->PaperWidth());
    const int bottom = std::min(rect.y + rect.height, structure_->PaperHeight());
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    rect.width = std::max(right - rect.x, 0);
    rect.height = std::max(bottom - rect.y, 0);
    return rect;
}

}  // namespace runtime::report

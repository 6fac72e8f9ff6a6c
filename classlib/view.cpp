// View declarations, positions and rows in buffers.
#include "classlib/view.h"

#include <cstring>
#include <vector>

namespace classlib {
namespace {

// The first byte of every encoded position. DecodeViewPosition refuses any bytes that do not start
// with it.
constexpr char kPositionMark = 'V';

// The views that the calling thread has open.
thread_local std::vector<View*> openViews;

// Appends the value as 8 bytes, least significant first. For example, 258 becomes 02 01 00 00 00
// 00 00 00.
void PutNumber(std::string* out, std::int64_t value) {
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Rebuilds the value from those 8 bytes, starting at the last one, and then consumes them. It
// answers false and consumes nothing when fewer than 8 bytes remain.
bool TakeNumber(std::string_view* in, std::int64_t* value) {
    if (in->size() < 8) return false;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>((*in)[i]);
    *value = static_cast<std::int64_t>(bits);
    in->remove_prefix(8);
    return true;
}

}  // namespace

// Lays out, in order: the mark, the order, the primary position, a kind byte, the key, the joined
// count, and each joined position. The kind byte is the key variant's index: 0 means no key, 1 a
// number, 2 text. Text is written as its length followed by its bytes. Zero bytes then pad the
// result to kViewPositionBytes.
std::string EncodeViewPosition(const ViewPosition& position) {
    std::string out(1, kPositionMark);
    PutNumber(&out, position.order);
    PutNumber(&out, position.primary.position);
    const auto& key = position.primary.key;
    out.push_back(static_cast<char>(key.index()));
    if (const auto* number = std::get_if<std::int64_t>(&key)) PutNumber(&out, *number);
    if (const auto* text = std::get_if<std::string>(&key)) {
        PutNumber(&out, static_cast<std::int64_t>(text->size()));
        out += *text;
    }
    PutNumber(&out, static_cast<std::int64_t>(position.joined.size()));
    for (std::int64_t joined : position.joined) PutNumber(&out, joined);
    out.resize(kViewPositionBytes, '\0');
    return out;
}

// Reads the fields back in the order EncodeViewPosition wrote them and ignores the padding.
// `position` is only assigned on success, so a failed decode leaves it as it was.
bool DecodeViewPosition(std::string_view bytes, ViewPosition* position) {
    if (bytes.empty() || bytes[0] != kPositionMark) return false;
    bytes.remove_prefix(1);
    std::int64_t order = 0, count = 0;
    ViewPosition decoded;
    if (!TakeNumber(&bytes, &order) || !TakeNumber(&bytes, &decoded.primary.position) ||
        bytes.empty()) {
        return false;
    }
    decoded.order = static_cast<int>(order);
    const int kind = bytes[0];
    bytes.remove_prefix(1);
    // Kind 0 leaves the key as the default-constructed value; any kind other than 0, 1 or 2 fails.
    if (kind == 1) {
        std::int64_t number = 0;
        if (!TakeNumber(&bytes, &number)) return false;
        decoded.primary.key = number;
    } else if (kind == 2) {
        std::int64_t size = 0;
        // The length must be non-negative and fit in what remains, so a damaged length cannot read
        // past the end.
        if (!TakeNumber(&bytes, &size) || size < 0 ||
            static_cast<std::size_t>(size) > bytes.size()) {
            return false;
        }
        decoded.primary.key = std::string(bytes.substr(0, static_cast<std::size_t>(size)));
        bytes.remove_prefix(static_cast<std::size_t>(size));
    } else if (kind != 0) {
        return false;
    }
    // Because the count is checked against the remaining bytes divided by 8, every TakeNumber in
    // the loop below has its 8 bytes. That is why its result is not tested.
    if (!TakeNumber(&bytes, &count) || count < 0 ||
        static_cast<std::size_t>(count) > bytes.size() / 8) {
        return false;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t joined = 0;
        TakeNumber(&bytes, &joined);
        decoded.joined.push_back(joined);
    }
    *position = std::move(decoded);
    return true;
}

View::~View() {
    Close();
}

void View::Open() {
    // The view is only added when it is not open yet, so calling Open twice registers it once.
    if (!open_) openViews.push_back(this);
    open_ = true;
}

void View::Close() {
    // Closing a closed view does nothing, which lets the destructor call Close unconditionally.
    if (open_) std::erase(openViews, this);
    open_ = false;
}

// Each Close removes the last entry from openViews, so the loop shrinks the list until it is
// empty.
void CloseThreadViews() {
    while (!openViews.empty()) openViews.back()->Close();
}

int View::Join(ViewJoin join) {
    joins_.push_back(std::move(join));
    return static_cast<int>(joins_.size());
}

const runtime::data::FileStructure& View::FileAt(std::size_t index) const {
    // Index 0 is the primary file; index k is the file of the k-th join.
    return index == 0 ? *primary_ : *joins_[index - 1].file;
}

std::vector<const runtime::data::FieldSpec*> View::ProjectedFields(std::size_t index) const {
    const auto& names = index == 0 ? projected_ : joins_[index - 1].projected;
    const auto& layout = FileAt(index).Layout();
    std::vector<const runtime::data::FieldSpec*> fields;
    // An empty name list means every field, in layout order. Names that the layout does not have
    // are skipped.
    if (names.empty()) {
        for (const auto& field : layout.fields) fields.push_back(&field);
    }
    for (const std::string& name : names) {
        if (const auto* field = layout.FindField(name)) fields.push_back(field);
    }
    return fields;
}

// Only indexes present in both the view and the row are handled. Each file's buffer is snapshotted
// before any bytes are written. Only projected fields are copied, each at its own offset, so the
// buffer's other fields keep their bytes.
RowInBuffers::RowInBuffers(const View& view, const ViewRow& row) {
    for (std::size_t i = 0; i < view.FileCount() && i < row.records.size(); ++i) {
        const auto& file = view.FileAt(i);
        snapshots_.push_back(std::make_unique<runtime::data::BufferSnapshot>(file));
        auto* buffer = static_cast<char*>(file.Buffer());
        for (const auto* field : view.ProjectedFields(i)) {
            std::memcpy(buffer + field->offset, row.records[i].data() + field->offset, field->size);
        }
    }
}

}  // namespace classlib

// Steps and locators; see browse_steps.h.
#include "classlib/browse_steps.h"

#include <algorithm>
#include <cmath>

#include "runtime/opened_window.h"

namespace classlib {

// The limits are taken by move and stored raw; Thumb measures them again on every call.
void Step::SetLimits(runtime::data::KeyValue low, runtime::data::KeyValue high) {
    low_ = std::move(low);
    high_ = std::move(high);
}

int Step::Thumb(const runtime::data::KeyValue& key) const {
    const std::optional<double> low = Measure(low_);
    const std::optional<double> high = Measure(high_);
    const std::optional<double> at = Measure(key);
    // The thumb stays at 0 when any of the three values is not of the step's key kind, or when the
    // order's last key does not lie above its first one (for example, one key value only).
    if (!low || !high || !at || *high <= *low) return 0;
    const double share = (*at - *low) / (*high - *low);
    // The position is the key's share of the range between the limits, rounded to a percent. For
    // limits 100 and 300, key 250 gives 0.75, so 75; key 400 gives 1.5, clamped to 1, so 100.
    return static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * 100.0));
}

std::optional<double> TextStep::Measure(const runtime::data::KeyValue& key) const {
    const auto* text = std::get_if<std::string>(&key);
    if (text == nullptr) return std::nullopt;
    // The first bytes of the sort key as a fraction: enough to place a thumb.
    double value = 0.0;
    double scale = 1.0;
    // The first six bytes are weighted 1/256, 1/65536 and so on, with missing bytes counted as 0.
    // A text whose only byte is 128 measures 0.5, and "A" measures the same as "A" followed by a
    // zero byte.
    for (std::size_t i = 0; i < 6; ++i) {
        scale /= 256.0;
        const unsigned char byte = i < text->size() ? static_cast<unsigned char>((*text)[i]) : 0;
        value += byte * scale;
    }
    return value;
}

std::optional<double> NumericStep::Measure(const runtime::data::KeyValue& key) const {
    const auto* number = std::get_if<std::int64_t>(&key);
    if (number == nullptr) return std::nullopt;
    return static_cast<double>(*number);
}

void Locator::Initialise(int /*control*/, std::string keyField, bool /*noCase*/,
                         BrowseManager* /*browse*/) {
    keyField_ = std::move(keyField);
}

std::optional<std::string> StepLocator::TakeKey(int code) {
    // Each printable key except space gives a one-character text. Nothing is remembered between
    // keys.
    if (!runtime::key::IsCharacter(code) || code == ' ') return std::nullopt;
    return std::string(1, static_cast<char>(code));
}

std::optional<std::string> EntryLocator::TakeKey(int code) {
    // Backspace with nothing typed answers nothing. Otherwise it answers what is left, which can
    // be empty ("ab" gives "a", then "").
    if (code == runtime::key::kBackspace) {
        if (typed_.empty()) return std::nullopt;
        typed_.pop_back();
        return typed_;
    }
    if (!runtime::key::IsCharacter(code)) return std::nullopt;
    // Characters accumulate: typing a then b gives "a" and then "ab". Unlike StepLocator, space is
    // accepted.
    typed_ += static_cast<char>(code);
    return typed_;
}

}  // namespace classlib

#include "humdrum/Markings.h"

namespace tonaria {

namespace {

constexpr std::string_view kSectionPrefix = "*>";

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::string_view sectionLabelName(std::string_view token)
{
    if (token.substr(0, kSectionPrefix.size()) != kSectionPrefix ||
        token.find('[') != std::string_view::npos) {
        return {};
    }
    std::string_view name = token.substr(kSectionPrefix.size());
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    return name;
}

std::optional<ExpansionListMarking> readExpansionList(std::string_view token)
{
    if (token.substr(0, kSectionPrefix.size()) != kSectionPrefix) {
        return std::nullopt;
    }
    size_t open = token.find('[');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    ExpansionListMarking list;
    list.name = trimmed(token.substr(kSectionPrefix.size(), open - kSectionPrefix.size()));
    std::string_view items = token.substr(open + 1);
    size_t close = items.rfind(']');
    if (close != std::string_view::npos) {
        items = items.substr(0, close);
    }
    // "*>[]" is a list of nothing, not a list of one unnamed section.
    if (trimmed(items).empty()) {
        return list;
    }
    while (true) {
        size_t comma = items.find(',');
        list.sections.push_back(trimmed(items.substr(0, comma)));
        if (comma == std::string_view::npos) {
            break;
        }
        items.remove_prefix(comma + 1);
    }
    return list;
}

RepeatSign repeatSignOf(std::string_view barline)
{
    while (!barline.empty() && barline.front() == '=') {
        barline.remove_prefix(1);
    }
    bool numbered = !barline.empty() && isDigit(barline.front());
    while (!barline.empty() && isDigit(barline.front())) {
        barline.remove_prefix(1);
    }
    if (numbered && !barline.empty() && isLowerLetter(barline.front())) {
        barline.remove_prefix(1);
    }
    // Pause, editorial and visibility marks and part numbers after the sign.
    while (!barline.empty()) {
        char last = barline.back();
        if (last != '-' && last != ';' && last != '\'' && last != '`' && !isDigit(last)) {
            break;
        }
        barline.remove_suffix(1);
    }
    RepeatSign sign;
    if (barline == ":") {
        return sign;
    }
    sign.endsRepeat = !barline.empty() && barline.front() == ':';
    sign.startsRepeat = !barline.empty() && barline.back() == ':';
    return sign;
}

}  // namespace tonaria

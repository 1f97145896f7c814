// How a HumdrumLine keeps its text. A line is in one of three states:
//   - arena block: one allocation from its file's LineArena holding the
//     field offsets, the NUL-ended fields and, for a data line with null
//     tokens, their references (nearly every line of a file read);
//   - owned block: the same layout in extra_->ownBlock (a line made or
//     copied on its own, or moved away from its file);
//   - edited: no block; the fields are strings in extra_->tokens (after
//     any change to a field, or for a line too long for 32-bit offsets).
// Null references are kept one of two ways: in the block (a line word and
// a field byte per field; blockRefs_), or as pairs in extra_->refs, which
// hold any value and take over when a field number does not fit a byte or
// the block goes.

#include <algorithm>
#include <bit>
#include <cstring>

#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/HumdrumLine.h"

namespace tonaria {

namespace {

// Words of a block: the offsets, the NUL-ended fields (text length + 1
// characters) and the null references (a word and a byte per field).
size_t fieldWords(std::uint32_t fieldChars)
{
    return (fieldChars + 3u) / 4;
}

size_t blockWords(int fieldCount, std::uint32_t fieldChars, bool refs)
{
    auto n = static_cast<size_t>(fieldCount);
    size_t words = n + 1 + fieldWords(fieldChars);
    return refs ? words + n + (n + 3) / 4 : words;
}

int typeOf(std::string_view text)
{
    if (text.empty()) {
        return LINE_EMPTY;
    }
    switch (text[0]) {
    case '*':
        return LINE_INTERPRETATION;
    case '=':
        return LINE_MEASURE;
    case '!':
        if (text.size() < 2 || text[1] != '!') {
            return LINE_LOCAL_COMMENT;
        }
        return text.size() > 2 && text[2] == '!' ? LINE_BIBLIOGRAPHIC : LINE_GLOBAL_COMMENT;
    default:
        return LINE_DATA;
    }
}

// Lines shorter than this (nearly all) have their tabs found in one pass
// into a table on the stack; longer ones are scanned twice.
constexpr size_t kShortLine = 512;


}  // namespace

std::size_t HumdrumLine::blockWordCount() const
{
    return blockWords(fieldCount_, block_[fieldCount_], blockRefs_);
}

void HumdrumLine::ownBlockCopy()
{
    size_t words = blockWordCount();
    auto owned = std::make_unique_for_overwrite<std::uint32_t[]>(words);
    std::memcpy(owned.get(), block_, words * sizeof(std::uint32_t));
    block_ = owned.get();
    extra().ownBlock = std::move(owned);
}

void HumdrumLine::assignCopy(const HumdrumLine& other, detail::LineArena* arena)
{
    if (this == &other) {
        return;
    }
    std::unique_ptr<std::uint32_t[]> owned;
    std::uint32_t* block = nullptr;
    if (other.block_) {
        size_t words = other.blockWordCount();
        if (arena != nullptr) {
            block = arena->allocate(words);
        } else {
            owned = std::make_unique_for_overwrite<std::uint32_t[]>(words);
            block = owned.get();
        }
        std::memcpy(block, other.block_, words * sizeof(std::uint32_t));
    }
    // The side data that the copy needs: edited fields (with their text)
    // and null references beyond the block. A text made from a block is
    // made again when asked for.
    std::unique_ptr<Extra> side;
    if (other.extra_ && (!other.block_ || !other.extra_->refs.empty())) {
        side = std::make_unique<Extra>();
        side->refs = other.extra_->refs;
        if (!other.block_) {
            side->tokens = other.extra_->tokens;
            side->text = other.extra_->text;
            side->stale = other.extra_->stale;
        }
    }
    if (owned) {
        if (!side) {
            side = std::make_unique<Extra>();
        }
        side->ownBlock = std::move(owned);
    }
    copyScalars(other);
    block_ = block;
    extra_ = std::move(side);
    spine_ = other.spine_;
}

void HumdrumLine::assignText(std::string_view text, detail::LineArena* arena)
{
    // Texts are NUL-terminated: a NUL read from a file ends the line there.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    if (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.back() == '\t') {
        fatal(Stream::Error, "Error: trailing tab character in line: ", text);
    }
    const char* chars = text.data();
    const size_t size = text.size();
    const int type = typeOf(text);

    // Where the tabs are, and whether some field is a null token: data
    // lines that have one get their null references in the block, which
    // spares the file analysis an allocation for nearly every line.
    std::uint32_t shortTabs[kShortLine];
    size_t tabs = 0;
    bool nullToken = false;
    if (size < kShortLine) {
        size_t p = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight characters at a time: the high bit of each byte that
            // is a tab, exactly (no borrow runs between the bytes).
            constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
            for (; p + 8 <= size; p += 8) {
                std::uint64_t word;
                std::memcpy(&word, chars + p, 8);
                const std::uint64_t x = word ^ 0x0909090909090909ULL;
                std::uint64_t found = ~(((x & kLow7) + kLow7) | x | kLow7);
                while (found != 0) {
                    shortTabs[tabs++] =
                        static_cast<std::uint32_t>(p + (std::countr_zero(found) >> 3));
                    found &= found - 1;
                }
            }
        }
        for (; p < size; p++) {
            shortTabs[tabs] = static_cast<std::uint32_t>(p);
            tabs += chars[p] == '\t';
        }
        if (type == LINE_DATA) {
            size_t start = 0;
            for (size_t f = 0; f <= tabs && !nullToken; f++) {
                size_t end = f < tabs ? shortTabs[f] : size;
                nullToken = tonaria::isNullToken(std::string_view(chars + start, end - start));
                start = end + 1;
            }
        }
    } else {
        for (size_t p = 0; p < size; p++) {
            char c = chars[p];
            if (c == '\t') {
                tabs++;
            } else if (c == '.' && (p == 0 || chars[p - 1] == '\t') &&
                       (p + 1 == size || chars[p + 1] == '\t')) {
                nullToken = true;
            }
        }
        if (tabs >= 0x7fffffffu) {
            fatal(Stream::Error, "Error: too many fields in line");
        }
    }
    const int count = static_cast<int>(tabs) + 1;
    if (size >= 0xfffffff0u) {
        // Past what the block's offsets address: separate strings instead.
        auto edited = std::make_unique<Extra>();
        size_t start = 0;
        for (int f = 0; f < count; f++) {
            size_t end = f + 1 < count ? text.find('\t', start) : text.size();
            edited->tokens.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        edited->text.assign(text);
        edited->stale = false;
        type_ = type;
        fieldCount_ = count;
        blockRefs_ = false;
        block_ = nullptr;
        extra_ = std::move(edited);
        spine_.reset();
        return;
    }
    const auto length = static_cast<std::uint32_t>(size);
    const bool refs = nullToken && type == LINE_DATA;

    // Built aside first: the text may point into this line's own storage.
    const size_t words = blockWords(count, length + 1, refs);
    std::unique_ptr<std::uint32_t[]> owned;
    std::uint32_t* block;
    if (arena != nullptr) {
        block = arena->allocate(words);
    } else {
        owned = std::make_unique_for_overwrite<std::uint32_t[]>(words);
        block = owned.get();
    }
    char* fields = reinterpret_cast<char*>(block + count + 1);
    // The padding after the final NUL is defined, so blocks copy cleanly.
    block[static_cast<size_t>(count) + fieldWords(length + 1)] = 0;
    if (length > 0) {
        std::memcpy(fields, chars, length);
    }
    fields[length] = '\0';
    block[0] = 0;
    if (size < kShortLine) {
        for (size_t f = 0; f < tabs; f++) {
            std::uint32_t p = shortTabs[f];
            fields[p] = '\0';
            block[f + 1] = p + 1;
        }
    } else {
        int field = 1;
        for (std::uint32_t p = 0; p < length; p++) {
            if (fields[p] == '\t') {
                fields[p] = '\0';
                block[field++] = p + 1;
            }
        }
    }
    block[count] = length + 1;
    if (refs) {
        std::uint32_t* lines = block + count + 1 + fieldWords(length + 1);
        std::fill(lines, lines + count, 0xffffffffu);
        auto* fieldRefs = reinterpret_cast<std::uint8_t*>(lines + count);
        std::fill(fieldRefs, fieldRefs + count, kNoField);
    }

    type_ = type;
    fieldCount_ = count;
    blockRefs_ = refs;
    block_ = block;
    if (owned) {
        // Reused when there is one: a line edited again and again keeps it.
        Extra& side = extra();
        side.tokens.clear();
        side.text.clear();
        side.stale = true;
        side.refs.clear();
        side.ownBlock = std::move(owned);
    } else {
        extra_.reset();
    }
    spine_.reset();
}

const char* HumdrumLine::getLine() const
{
    if (block_) {
        const char* fields = fieldText(0);
        if (fieldCount_ == 1) {
            return fields;
        }
        if (!extra_) {
            extra_ = std::make_unique<Extra>();
        }
        if (extra_->stale) {
            extra_->text.assign(fields, block_[fieldCount_] - 1);
            for (int i = 1; i < fieldCount_; i++) {
                extra_->text[block_[i] - 1] = '\t';
            }
            extra_->stale = false;
        }
        return extra_->text.c_str();
    }
    if (!extra_) {
        return "";
    }
    if (extra_->stale) {
        std::string& text = extra_->text;
        text.clear();
        for (size_t i = 0; i < extra_->tokens.size(); i++) {
            if (i > 0) {
                text.push_back('\t');
            }
            text += extra_->tokens[i];
        }
        extra_->stale = false;
    }
    return extra_->text.c_str();
}

int HumdrumLine::getTokenLength(int index) const
{
    if (index < 0 || index >= fieldCount_) {
        invalidField(index);
    }
    if (!block_) {
        return static_cast<int>(extra_->tokens[index].size());
    }
    return static_cast<int>(block_[index + 1] - block_[index] - 1);
}

HumdrumLine::Extra& HumdrumLine::extra()
{
    if (!extra_) {
        extra_ = std::make_unique<Extra>();
    }
    return *extra_;
}

void HumdrumLine::toEdited()
{
    if (!block_) {
        extra();
        return;
    }
    std::vector<std::string> tokens;
    tokens.reserve(static_cast<size_t>(fieldCount_));
    for (int i = 0; i < fieldCount_; i++) {
        tokens.emplace_back(getTokenView(i));
    }
    widenNullRefs();
    Extra& side = extra();
    side.tokens = std::move(tokens);
    side.stale = true;
    block_ = nullptr;
    side.ownBlock.reset();
}

int HumdrumLine::getNullRefLine(int index) const
{
    checkSpineIndex(index);
    if (blockRefs_) {
        return blockRefLines()[index];
    }
    if (extra_ && !extra_->refs.empty()) {
        return extra_->refs[2 * static_cast<size_t>(index)];
    }
    return -1;
}

int HumdrumLine::getNullRefField(int index) const
{
    checkSpineIndex(index);
    if (blockRefs_) {
        std::uint8_t field = blockRefFields()[index];
        return field == kNoField ? -1 : field;
    }
    if (extra_ && !extra_->refs.empty()) {
        return extra_->refs[2 * static_cast<size_t>(index) + 1];
    }
    return -1;
}

void HumdrumLine::widenNullRefs()
{
    if (!blockRefs_) {
        return;
    }
    std::vector<std::int32_t> refs(2 * static_cast<size_t>(fieldCount_));
    for (int i = 0; i < fieldCount_; i++) {
        refs[2 * static_cast<size_t>(i)] = getNullRefLine(i);
        refs[2 * static_cast<size_t>(i) + 1] = getNullRefField(i);
    }
    extra().refs = std::move(refs);
    blockRefs_ = false;
}

void HumdrumLine::clearNullRefs()
{
    if (extra_) {
        extra_->refs.clear();
    }
    if (blockRefs_) {
        std::fill(blockRefLines(), blockRefLines() + fieldCount_, -1);
        std::fill(blockRefFields(), blockRefFields() + fieldCount_, kNoField);
    }
}

void HumdrumLine::setNullRef(int index, int line, int field)
{
    if (blockRefs_) {
        if (field >= -1 && field < kNoField) {
            blockRefLines()[index] = line;
            blockRefFields()[index] = field < 0 ? kNoField : static_cast<std::uint8_t>(field);
            return;
        }
        widenNullRefs();
    }
    if (!extra_ || extra_->refs.empty()) {
        if (line == -1 && field == -1) {
            return;
        }
        extra().refs.assign(2 * static_cast<size_t>(fieldCount_), -1);
    }
    extra_->refs[2 * static_cast<size_t>(index)] = line;
    extra_->refs[2 * static_cast<size_t>(index) + 1] = field;
}

void HumdrumLine::linkNullTokens(int lineIndex, int* lastLine, int* lastField)
{
    if (!blockRefs_) {
        clearNullRefs();
        linkNullTokensFrom(0, lineIndex, lastLine, lastField);
        return;
    }
    // References in the block (there are none elsewhere): each is written,
    // so none needs clearing first.
    const char* fields = fieldText(0);
    std::int32_t* refLines = blockRefLines();
    std::uint8_t* refFields = blockRefFields();
    for (int f = 0; f < fieldCount_; f++) {
        if (!tonaria::isNullToken(fields + block_[f])) {
            refLines[f] = -1;
            refFields[f] = kNoField;
            lastLine[f] = lineIndex;
            lastField[f] = f;
            continue;
        }
        const int field = lastField[f];
        if (field >= -1 && field < kNoField) {
            refLines[f] = lastLine[f];
            refFields[f] = field < 0 ? kNoField : static_cast<std::uint8_t>(field);
            continue;
        }
        // A field number the block cannot hold: every reference moves out
        // of the block, the remaining fields take the general way.
        for (int g = f; g < fieldCount_; g++) {
            refLines[g] = -1;
            refFields[g] = kNoField;
        }
        setNullRef(f, lastLine[f], field);
        linkNullTokensFrom(f + 1, lineIndex, lastLine, lastField);
        return;
    }
}

void HumdrumLine::linkNullTokensFrom(int from, int lineIndex, int* lastLine, int* lastField)
{
    for (int f = from; f < fieldCount_; f++) {
        if (isNullToken(f)) {
            setNullRef(f, lastLine[f], lastField[f]);
        } else {
            lastLine[f] = lineIndex;
            lastField[f] = f;
        }
    }
}

void HumdrumLine::setNullRefLine(int index, int value)
{
    checkSpineIndex(index);
    setNullRef(index, value, getNullRefField(index));
}

void HumdrumLine::setNullRefField(int index, int value)
{
    checkSpineIndex(index);
    setNullRef(index, getNullRefLine(index), value);
}

}  // namespace tonaria

/*
 * Holds one line of a Humdrum file as tab-separated fields and keeps its text, spine data and
 * null-token references in step through edits. assignText() classifies a text and packs it into
 * one block of 32-bit words, borrowed from an arena or owned by the line. Reads work straight on
 * that block, until a field edit goes through toEdited(), which turns it into separate strings.
 * getLine() joins the text again when it is stale. Copies share their row of spine data until
 * ownRow() separates them.
 */
#include "humdrum/HumdrumLine.h"

#include <bit>
#include <cstring>
#include <sstream>
#include <utility>

#include "foundation/ExInterpTable.h"
#include "foundation/Fatal.h"
#include "humdrum/SpineInfo.h"
#include "humdrum/Subtokens.h"

namespace tonaria {

namespace {

// Words of a block: the offsets, the NUL-ended fields (text length + 1
// characters) and the null references (a word and a byte per field).
size_t fieldWords(std::uint32_t fieldChars)
{
    return (fieldChars + 3u) / 4;
}

// The line words come before the field bytes, so they stay aligned. The text "4c", tab, "." has 2
// fields and 5 characters with their NULs: 3 offset words, 2 text words, 2 line words and 1 word
// for the field bytes, 8 in all.
size_t blockWords(int fieldCount, std::uint32_t fieldChars, bool refs)
{
    auto n = static_cast<size_t>(fieldCount);
    size_t words = n + 1 + fieldWords(fieldChars);
    return refs ? words + n + (n + 3) / 4 : words;
}

// The size is tested before a second or third character is read, so a lone "!" is a local comment.
// Two marks make a global comment, three or more a bibliographic record.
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

// The size test makes the match exact: "*v" is an indicator, "*verse" is not.
bool isPathIndicator(std::string_view field)
{
    return field.size() == 2 && field[0] == '*' &&
           (field[1] == '-' || field[1] == '+' || field[1] == 'x' || field[1] == 'v' ||
            field[1] == '^');
}

// The number a name stands for, registering names the table does not know
// (or knows only as "**unknown") as new interpretations.
int numberForName(const char* name)
{
    ExInterpTable& table = exclusiveInterpretations();
    int number = table.getNumber(name);
    if (number == ENUM_NONE || number == 0) {
        table.registerName(name);
        number = table.getNumber(name);
    }
    return number;
}

// An empty info leaves the pointer null, which getSpineInfo() reads back as "", so such fields
// cost no string.
SpineField fieldWithInfo(std::string_view info, int exInterp)
{
    SpineField field;
    if (!info.empty()) {
        field.info = std::make_shared<const std::string>(info);
    }
    field.primaryTrack = primaryTrackOf(info);
    field.trackValue = trackValueOf(info);
    field.exInterp = exInterp;
    return field;
}

}  // namespace

HumdrumLine::HumdrumLine() = default;

HumdrumLine::HumdrumLine(const char* text, int lineNumber) : lineNumber_(lineNumber)
{
    setLine(text);
}

HumdrumLine::HumdrumLine(const HumdrumLine& other)
{
    assignCopy(other, nullptr);
}

// Allocation failures while moving a borrowed block end the process: moves
// must not throw, and the block cannot stay borrowed from a file that the
// moved-to line may outlive.
HumdrumLine::HumdrumLine(HumdrumLine&& other) noexcept
{
    // Every member starts at its default, so the move assignment does the whole job.
    *this = std::move(other);
}

HumdrumLine& HumdrumLine::operator=(const HumdrumLine& other)
{
    if (this != &other) {
        // The copy is finished before this line changes, so a failed allocation leaves the old
        // contents in place.
        HumdrumLine copy(other);
        *this = std::move(copy);
    }
    return *this;
}

HumdrumLine& HumdrumLine::operator=(HumdrumLine&& other) noexcept
{
    if (this != &other) {
        lineNumber_ = other.lineNumber_;
        type_ = other.type_;
        spineCount_ = other.spineCount_;
        fieldCount_ = other.fieldCount_;
        blockRefs_ = other.blockRefs_;
        duration_ = other.duration_;
        beat_ = other.beat_;
        absBeat_ = other.absBeat_;
        block_ = other.block_;
        extra_ = std::move(other.extra_);
        spine_ = std::move(other.spine_);
        // The copy is sized from the field count, the block and the reference flag, so those must
        // be taken over before this call. A block that the other line owned came along inside
        // extra_ at the same address and needs no copy.
        if (block_ && !ownsBlock()) {
            ownBlockCopy();
        }
        other.block_ = nullptr;
        other.type_ = LINE_UNKNOWN;
        other.fieldCount_ = 0;
        other.blockRefs_ = false;
    }
    return *this;
}

// Unlike setLine(), this also resets the duration and both beats. The line number is kept.
HumdrumLine& HumdrumLine::operator=(const char* text)
{
    duration_ = 0.0f;
    beat_ = 0.0f;
    absBeat_ = 0.0f;
    setLine(text);
    return *this;
}

HumdrumLine::~HumdrumLine() = default;

// The last offset is the character count with all NULs, so the block tells its own size. Needs a
// non-null block_.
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

// Copies the block into the arena when one is given, otherwise onto the heap. All allocation is
// done before the first member is assigned, so a failure leaves this line as it was. The spine row
// is shared, not copied.
void HumdrumLine::assignCopy(const HumdrumLine& other, LineArena* arena)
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
    lineNumber_ = other.lineNumber_;
    type_ = other.type_;
    spineCount_ = other.spineCount_;
    fieldCount_ = other.fieldCount_;
    blockRefs_ = other.blockRefs_;
    duration_ = other.duration_;
    beat_ = other.beat_;
    absBeat_ = other.absBeat_;
    block_ = block;
    extra_ = std::move(side);
    spine_ = other.spine_;
}

void HumdrumLine::setLine(const char* text)
{
    assignText(std::string_view(text), nullptr);
}

void HumdrumLine::setLine(std::string_view text)
{
    assignText(text, nullptr);
}

namespace {

// Lines shorter than this (nearly all) have their tabs found in one pass
// into a table on the stack; longer ones are scanned twice.
constexpr size_t kShortLine = 512;

}  // namespace

// Trims and checks the text, locates its tabs, sizes and fills the storage, and replaces the
// members at the end. Line number, spine count and timing are left alone, while the spine row is
// dropped because it described the old fields.
void HumdrumLine::assignText(std::string_view text, LineArena* arena)
{
    // Texts are NUL-terminated: a NUL read from a file ends the line there.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    // At most one end-of-line character goes: a text that ends in two keeps the first.
    if (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    // A tab at the end would make an empty last field and is refused; empty fields between two
    // tabs are accepted.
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
                // A tab byte becomes 0 here. Adding 0x7f to the low seven bits, with the byte
                // itself or-ed in, sets the high bit for every other value, so the complement
                // leaves 0x80 just for tabs: "c" (0x63) goes through 0x6a, 0xe9 and 0xff to 0, a
                // tab through 0 and 0x7f to 0x80.
                const std::uint64_t x = word ^ 0x0909090909090909ULL;
                std::uint64_t found = ~(((x & kLow7) + kLow7) | x | kLow7);
                while (found != 0) {
                    // Marks sit at bits 7, 15, 23 and so on, so the shift by 3 gives the byte: bit
                    // 23 means position p + 2.
                    shortTabs[tabs++] =
                        static_cast<std::uint32_t>(p + (std::countr_zero(found) >> 3));
                    found &= found - 1;
                }
            }
        }
        for (; p < size; p++) {
            // Written for each character but kept only when the count moves on. The count cannot
            // pass p, so the index stays inside the table.
            shortTabs[tabs] = static_cast<std::uint32_t>(p);
            tabs += chars[p] == '\t';
        }
        if (type == LINE_DATA) {
            size_t start = 0;
            // There is one more field than tabs, the last ending at the size of the text. One null
            // token settles the matter, so the search stops there.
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
    // Offsets are 32 bits wide and run up to the size plus one; the margin also leaves room for
    // the rounding up in fieldWords().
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
        // Replaced after the copying, since the text may lie in the old side data.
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
    // The tabs are copied along and then overwritten by NULs, so each field can be read in place
    // as a C string.
    if (length > 0) {
        std::memcpy(fields, chars, length);
    }
    fields[length] = '\0';
    block[0] = 0;
    if (size < kShortLine) {
        for (size_t f = 0; f < tabs; f++) {
            std::uint32_t p = shortTabs[f];
            fields[p] = '\0';
            // A field starts after its tab: in "4c", tab, "." the tab at 2 gives offsets 0 and 3,
            // and the end offset below is 5.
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
    // One past the final NUL, as if another field followed, so the length of the last field is
    // worked out like the others.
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
        // Cleared after the block is filled, because the text may have come from these strings or
        // from the old block.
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

// A block with one field already is the whole text. Otherwise the characters are copied to the
// cached text, NULs included, and the one before each later field becomes a tab again: with
// offsets 0, 3 and 5, four characters are copied and position 2 gets the tab. The cache is filled
// although the method is const, and a later change to the line can invalidate the pointer.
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

bool HumdrumLine::hasPathIndicator() const
{
    if (type_ != LINE_INTERPRETATION) {
        return false;
    }
    for (int i = 0; i < fieldCount_; i++) {
        if (isPathIndicator(getTokenView(i))) {
            return true;
        }
    }
    return false;
}

bool HumdrumLine::hasExclusiveInterpretation() const
{
    if (type_ != LINE_INTERPRETATION) {
        return false;
    }
    for (int i = 0; i < fieldCount_; i++) {
        const char* token = getToken(i);
        if (token[0] == '*' && token[1] == '*') {
            return true;
        }
    }
    return false;
}

int HumdrumLine::getTokenLength(int index) const
{
    if (index < 0 || index >= fieldCount_) {
        invalidField(index);
    }
    if (!block_) {
        return static_cast<int>(extra_->tokens[index].size());
    }
    // Distance to the next field less the NUL between them: offsets 0 and 3 give 2.
    return static_cast<int>(block_[index + 1] - block_[index] - 1);
}

HumdrumLine::Extra& HumdrumLine::extra()
{
    if (!extra_) {
        extra_ = std::make_unique<Extra>();
    }
    return *extra_;
}

// Turns the block into one string per field. The fields and null references are read before block_
// is cleared, and an owned block is freed at the end. Pointers into that block are then invalid,
// which is why the editing methods copy their arguments first.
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

// Replaces one field without working out the line's type again or splitting the new text at tabs.
void HumdrumLine::setToken(int index, const char* text)
{
    if (index < 0 || index >= fieldCount_) {
        invalidField(index);
    }
    // The same pointer means the same text, so the block need not be given up.
    if (text == getToken(index)) {
        return;
    }
    std::string copy(text);
    toEdited();
    extra_->tokens[index] = std::move(copy);
    extra_->stale = true;
}

// Puts a new field before the one at index; a negative index, or one equal to the field count,
// appends. The count goes up at the very end, because toEdited() and ownRow() size their work by
// the old one.
void HumdrumLine::insertField(int index, const char* token, int exInterp, const char* spineInfo)
{
    if (index > fieldCount_) {
        arrayBounds(index, fieldCount_);
    }
    if (index < 0) {
        index = fieldCount_;
    }
    std::string tokenCopy(token);
    SpineField spine = fieldWithInfo(spineInfo, exInterp);
    toEdited();
    extra_->tokens.insert(extra_->tokens.begin() + index, std::move(tokenCopy));
    extra_->stale = true;
    // A row is made just when there is something to put in it; otherwise a line without one stays
    // without.
    if (spine_ || spine.info || exInterp != ENUM_NONE) {
        SpineRow& row = ownRow();
        row.insert(row.begin() + index, std::move(spine));
    }
    std::vector<std::int32_t>& refs = extra_->refs;
    if (!refs.empty()) {
        // References lie in pairs of line and field, so a field inserted at 1 takes places 2 and
        // 3, both -1 for no reference.
        refs.insert(refs.begin() + 2 * static_cast<std::ptrdiff_t>(index), 2, -1);
    }
    fieldCount_++;
}

void HumdrumLine::insertField(int index, const char* token, const char* exInterpName,
                              const char* spineInfo)
{
    insertField(index, token, numberForName(exInterpName), spineInfo);
}

void HumdrumLine::appendField(const char* token, int exInterp, const char* spineInfo)
{
    insertField(-1, token, exInterp, spineInfo);
}

void HumdrumLine::appendField(const char* token, const char* exInterpName, const char* spineInfo)
{
    insertField(-1, token, exInterpName, spineInfo);
}

// Global comments and empty lines have no subtokens; local comments and interpretations count as
// one, whatever separators they hold. Other types give one more than the separators found, so the
// 2 spaces in "4c 4e 4g" give 3.
int HumdrumLine::getSubtokenCount(int index, char separator) const
{
    switch (type_) {
    case LINE_GLOBAL_COMMENT:
    case LINE_EMPTY:
        return 0;
    case LINE_LOCAL_COMMENT:
    case LINE_INTERPRETATION:
        return 1;
    default:
        return 1 + countSeparators(getTokenView(index), separator);
    }
}

// maxLength counts the final NUL: with 5, at most 4 characters are copied. Zero or less sets no
// limit, and the buffer must then hold the whole subtoken and its NUL.
char* HumdrumLine::getSubtoken(char* buffer, int index, int k, int maxLength, char separator) const
{
    std::string_view piece = getSubtokenView(index, k, separator);
    size_t length = piece.size();
    if (maxLength > 0 && length >= static_cast<size_t>(maxLength)) {
        length = static_cast<size_t>(maxLength) - 1;
    }
    if (length > 0) {
        std::memcpy(buffer, piece.data(), length);
    }
    buffer[length] = '\0';
    return buffer;
}

void HumdrumLine::getSubtoken(std::string& out, int index, int k, char separator) const
{
    out.assign(getSubtokenView(index, k, separator));
}

std::string HumdrumLine::getSubtoken(int index, int k, char separator) const
{
    return std::string(getSubtokenView(index, k, separator));
}

std::string_view HumdrumLine::getSubtokenView(int index, int k, char separator) const
{
    std::string_view piece;
    findSubtoken(getTokenView(index), k, separator, piece);
    return piece;
}

void HumdrumLine::setSubtoken(int index, int k, const char* text, char separator)
{
    // Built before toEdited(), since the view of the field may point into storage which that call
    // frees.
    std::string field = replaceSubtoken(getTokenView(index), k, text, separator);
    toEdited();
    extra_->tokens[index] = std::move(field);
    extra_->stale = true;
}

const char* HumdrumLine::getExInterp(int index) const
{
    return exclusiveInterpretations().getName(getExInterpNum(index));
}

void HumdrumLine::setExInterp(int index, int exInterp)
{
    if (index < 0 || index >= fieldCount_) {
        fatal(Stream::Error, "Error: accessing too large a field number: ", index,
              " in line: ", getLine());
    }
    ownRow()[index].exInterp = exInterp;
}

void HumdrumLine::setExInterp(int index, const char* exInterpName)
{
    // Tested before the lookup, so that a bad index does not register a new name in the shared
    // table.
    if (index < 0 || index >= fieldCount_) {
        fatal(Stream::Error, "Error: accessing too large a field number: ", index,
              " in line: ", getLine());
    }
    setExInterp(index, numberForName(exInterpName));
}

int HumdrumLine::countExInterp(int exInterp) const
{
    int count = 0;
    for (int i = 0; i < fieldCount_; i++) {
        count += getExInterpNum(i) == exInterp;
    }
    return count;
}

// Looks the name up without registering it: an unknown one becomes ENUM_NONE, and fields with that
// number are counted.
int HumdrumLine::countExInterp(const char* exInterpName) const
{
    return countExInterp(exclusiveInterpretations().getNumber(exInterpName));
}

bool HumdrumLine::equalFields() const
{
    for (int i = 1; i < fieldCount_; i++) {
        if (getTokenView(i) != getTokenView(0)) {
            return false;
        }
    }
    return true;
}

// The first field with this interpretation is the model for the later ones; with fewer than two
// such fields the answer is true.
bool HumdrumLine::equalFields(int exInterp) const
{
    int first = -1;
    for (int i = 0; i < fieldCount_; i++) {
        if (getExInterpNum(i) != exInterp) {
            continue;
        }
        if (first < 0) {
            first = i;
        } else if (getTokenView(i) != getTokenView(first)) {
            return false;
        }
    }
    return true;
}

bool HumdrumLine::equalFields(const char* exInterpName) const
{
    return equalFields(exclusiveInterpretations().getNumber(exInterpName));
}

bool HumdrumLine::allFieldsEqual(const char* text) const
{
    std::string_view wanted(text);
    for (int i = 0; i < fieldCount_; i++) {
        if (getTokenView(i) != wanted) {
            return false;
        }
    }
    return true;
}

// Fields of other interpretations are passed over, so a line with none of this kind gives true.
bool HumdrumLine::allFieldsEqual(int exInterp, const char* text) const
{
    std::string_view wanted(text);
    for (int i = 0; i < fieldCount_; i++) {
        if (getExInterpNum(i) == exInterp && getTokenView(i) != wanted) {
            return false;
        }
    }
    return true;
}

bool HumdrumLine::allFieldsEqual(const char* exInterpName, const char* text) const
{
    return allFieldsEqual(exclusiveInterpretations().getNumber(exInterpName), text);
}

const char* HumdrumLine::getSpineInfo(int index) const
{
    checkSpineIndex(index);
    if (!spine_) {
        return "";
    }
    const auto& info = (*spine_)[index].info;
    return info ? info->c_str() : "";
}

void HumdrumLine::setSpineInfo(int index, const char* text)
{
    checkSpineIndex(index);
    // Built in full first: the text may be the string that the old entry holds, which can go when
    // the entry is replaced.
    SpineField field = fieldWithInfo(text, ENUM_NONE);
    SpineField& target = ownRow()[index];
    field.exInterp = target.exInterp;
    target = std::move(field);
}

// Needs one string per field; any other count ends in a report on standard output that lists the
// strings and both sizes. The interpretation of each field is kept.
void HumdrumLine::setSpineInfo(const char* const* strings, int count, int inputLineNumber)
{
    if (count != fieldCount_) {
        std::ostringstream report;
        report << "Error: new spine information is not the right size\n";
        for (int i = 0; i < count; i++) {
            if (i > 0) {
                report << '\t';
            }
            report << strings[i];
        }
        report << "\nRequired size is: " << fieldCount_ << "\nNew size would be: " << count
               << "\nInput line of error: " << inputLineNumber << "\nLine: " << getLine();
        fatal(Stream::Output, std::string_view(report.str()));
    }
    SpineRow& row = ownRow();
    for (int i = 0; i < count; i++) {
        SpineField field = fieldWithInfo(strings[i], row[i].exInterp);
        row[i] = std::move(field);
    }
}

void HumdrumLine::setSpineInfo(const DynArray<std::string>& strings, int inputLineNumber)
{
    std::vector<const char*> pointers;
    pointers.reserve(static_cast<size_t>(strings.getSize()));
    for (const std::string& s : strings) {
        pointers.push_back(s.c_str());
    }
    setSpineInfo(pointers.data(), strings.getSize(), inputLineNumber);
}

void HumdrumLine::setSpineInfo(const HumdrumLine& other, int inputLineNumber)
{
    if (other.fieldCount_ != fieldCount_) {
        // The counts differ, so the array version will fail with its report; the strings are
        // gathered for that.
        std::vector<const char*> pointers;
        for (int i = 0; i < other.fieldCount_; i++) {
            pointers.push_back(other.getSpineInfo(i));
        }
        setSpineInfo(pointers.data(), other.fieldCount_, inputLineNumber);
        return;
    }
    // Same count: the info strings are shared, not copied.
    std::shared_ptr<SpineRow> source = other.spine_;
    // source keeps the other line's row alive and makes ownRow() copy it, rather than hand it out,
    // when both lines are the same one.
    SpineRow& row = ownRow();
    for (int i = 0; i < fieldCount_; i++) {
        // Whole entries are copied over, so the interpretation is saved before and put back after.
        int exInterp = row[i].exInterp;
        if (source) {
            row[i] = (*source)[i];
        } else {
            row[i] = SpineField();
        }
        row[i].exInterp = exInterp;
    }
}

// Attaches a row that other lines may share. It must have one entry for each field; a null row
// takes the spine data away.
void HumdrumLine::setSpineRow(std::shared_ptr<SpineRow> row)
{
    if (row && static_cast<int>(row->size()) != fieldCount_) {
        arrayBounds(static_cast<int>(row->size()) - 1, fieldCount_);
    }
    spine_ = std::move(row);
}

// References live in the block while blockRefs_ is set, otherwise as line and field pairs in the
// side data. With neither, the answer is -1.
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
        // An unsigned byte cannot hold -1, so kNoField stands for it.
        return field == kNoField ? -1 : field;
    }
    if (extra_ && !extra_->refs.empty()) {
        return extra_->refs[2 * static_cast<size_t>(index) + 1];
    }
    return -1;
}

// Moves the references from the block to the pairs, which can hold field numbers too large for a
// byte. The flag is cleared last because the getters used in the loop read the block while it is
// set.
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

// A field number that the block's bytes cannot hold makes all references move to the pairs first.
// The index is not tested here, so callers must pass a valid one.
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
        // Nothing stored already reads as -1, so no table is made for it.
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
        const char* token = fields + block_[f];
        if (token[0] != '.' || token[1] != '\0') {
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
            // Values from an earlier linking must go, because linkNullTokensFrom() writes no
            // reference for tokens that are not null.
            refLines[g] = -1;
            refFields[g] = kNoField;
        }
        // The number does not fit the block, so this call widens the references written so far and
        // then stores this one.
        setNullRef(f, lastLine[f], field);
        linkNullTokensFrom(f + 1, lineIndex, lastLine, lastField);
        return;
    }
}

// Expects the references from this field onwards to be cleared, since for a token that is not null
// it updates the arrays alone.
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

// Gives a row that this line may change without touching others: a missing one is made with an
// entry per field, a shared one is copied. A new row takes its size from fieldCount_, so call this
// before the count changes.
SpineRow& HumdrumLine::ownRow()
{
    if (!spine_) {
        spine_ = std::make_shared<SpineRow>(static_cast<size_t>(fieldCount_));
    } else if (spine_.use_count() > 1) {
        spine_ = std::make_shared<SpineRow>(*spine_);
    }
    return *spine_;
}

// Does not return: fatal() ends the process or throws FatalError.
void HumdrumLine::invalidField(int index) const
{
    fatal(Stream::Error, "Error trying to access invalid spine field: ", index);
}

void HumdrumLine::tooLargeField(int index) const
{
    fatal(Stream::Error, "Error: accessing too large a spine field number: ", index);
}

void HumdrumLine::arrayBounds(int index, int size)
{
    // The message names the last valid index, so a size of 3 gives a maximum of 2.
    fatal(Stream::Error, "Error: accessing invalid array location ", index, " Maximum is ",
          size - 1);
}

// Writes no end of line; the caller adds it.
std::ostream& operator<<(std::ostream& out, const HumdrumLine& line)
{
    return out << line.getLine();
}

}  // namespace tonaria

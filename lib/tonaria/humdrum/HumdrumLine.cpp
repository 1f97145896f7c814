/*
 * Edits, copies and compares the fields of one record and keeps its spine data in step with them.
 * Text set here goes through assignText into a block of the line's own; the first field edit calls
 * toEdited, after which the fields are strings in extra_ and the joined text is marked stale.
 * Spine data sits in a row that several lines may share, so the setters get the row from ownRow
 * before they change an entry. Interpretation names are turned into table numbers first, and the
 * counting and comparing methods work on those numbers. A field index out of range ends the
 * process.
 */
#include "tonaria/humdrum/HumdrumLine.h"

#include <cstring>
#include <sstream>
#include <utility>

#include "tonaria/foundation/ExInterpTable.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/SpineInfo.h"
#include "tonaria/humdrum/SpinePaths.h"
#include "tonaria/humdrum/Subtokens.h"

namespace tonaria {

namespace {

// Begin does not count here: a "**" field is what hasExclusiveInterpretation looks for.
bool isPathIndicator(std::string_view field)
{
    const SpinePath path = spinePathOf(field);
    return path != SpinePath::Keep && path != SpinePath::Begin;
}

// The number a name stands for, registering names the table does not know
// (or knows only as "**unknown") as new interpretations.
int numberForName(const char* name)
{
    return exclusiveInterpretations().numberOrRegister(name, true);
}

// Parses the info once, so that getPrimaryTrack and getTrackValue only read stored numbers: "(1)b"
// is kept with track 1 and value 1.001.
SpineField fieldWithInfo(std::string_view info, int exInterp)
{
    SpineField field;
    // An empty info stays a null pointer, which saves the allocation and lets insertField see that
    // there is nothing to store.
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

// The null arena gives the copy a block of its own, so it may outlive the file that other belongs
// to.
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
        // The full copy is made before this line changes, so a failed allocation leaves the old
        // contents in place.
        HumdrumLine copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// fieldCount_ and blockRefs_ describe how the block is laid out, so a caller must also give this
// line the matching block or edited tokens.
void HumdrumLine::copyScalars(const HumdrumLine& other)
{
    lineNumber_ = other.lineNumber_;
    type_ = other.type_;
    spineCount_ = other.spineCount_;
    fieldCount_ = other.fieldCount_;
    blockRefs_ = other.blockRefs_;
    duration_ = other.duration_;
    beat_ = other.beat_;
    absBeat_ = other.absBeat_;
}

HumdrumLine& HumdrumLine::operator=(HumdrumLine&& other) noexcept
{
    if (this != &other) {
        copyScalars(other);
        block_ = other.block_;
        extra_ = std::move(other.extra_);
        spine_ = std::move(other.spine_);
        // This test needs extra_ to have moved already: a block that other owned is then found in
        // this line's extra_ and kept. A block found nowhere there belongs to a file's arena and
        // is copied.
        if (block_ && !ownsBlock()) {
            ownBlockCopy();
        }
        // With a field count of zero, getToken on the moved-from line rejects every index instead
        // of reaching for the block or extra_, which are both gone.
        other.block_ = nullptr;
        other.type_ = LINE_UNKNOWN;
        other.fieldCount_ = 0;
        other.blockRefs_ = false;
    }
    return *this;
}

HumdrumLine& HumdrumLine::operator=(const char* text)
{
    duration_ = 0.0f;
    beat_ = 0.0f;
    absBeat_ = 0.0f;
    setLine(text);
    return *this;
}

// Only a block held in extra_ is freed with the line; a borrowed one stays with its file's arena.
HumdrumLine::~HumdrumLine() = default;

void HumdrumLine::setLine(const char* text)
{
    assignText(std::string_view(text), nullptr);
}

void HumdrumLine::setLine(std::string_view text)
{
    assignText(text, nullptr);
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
        if (spinePathOf(getTokenView(i)) == SpinePath::Begin) {
            return true;
        }
    }
    return false;
}

void HumdrumLine::setToken(int index, const char* text)
{
    if (index < 0 || index >= fieldCount_) {
        invalidField(index);
    }
    // Compares pointers, not text: a token set to itself changes nothing, and the line keeps its
    // block.
    if (text == getToken(index)) {
        return;
    }
    // Copied before toEdited, because text may point into another field of this line, whose block
    // the edit gives up.
    std::string copy(text);
    toEdited();
    extra_->tokens[index] = std::move(copy);
    extra_->stale = true;
}

void HumdrumLine::insertField(int index, const char* token, int exInterp, const char* spineInfo)
{
    // An index equal to the field count is allowed and appends. With 3 fields, 0 to 3 are valid
    // places, 4 ends the process and -1 becomes 3.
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
    // A line without a row gets one only if the new field has something to store. ownRow sizes a
    // new row by fieldCount_, so the count must still be the old one here: 3 entries are made and
    // the insertion brings them to 4.
    if (spine_ || spine.info || exInterp != ENUM_NONE) {
        SpineRow& row = ownRow();
        row.insert(row.begin() + index, std::move(spine));
    }
    std::vector<std::int32_t>& refs = extra_->refs;
    // References are stored as pairs of line and field, so a new field 2 puts two -1 values at
    // position 4 and later pairs move along with their fields. An empty list has nothing to shift.
    if (!refs.empty()) {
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

int HumdrumLine::getSubtokenCount(int index, char separator) const
{
    // Comments and interpretations are never split, whatever separators they contain. A data field
    // "4c 4e 4g" has two spaces and so counts 3, and an empty one counts 1.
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

char* HumdrumLine::getSubtoken(char* buffer, int index, int k, int maxLength, char separator) const
{
    std::string_view piece = getSubtokenView(index, k, separator);
    size_t length = piece.size();
    // A piece exactly maxLength long is cut too, since the NUL needs a place: with a limit of 4,
    // "abcd" becomes "abc". Without a limit, the buffer must hold the whole piece and its NUL.
    if (maxLength > 0 && length >= static_cast<size_t>(maxLength)) {
        length = static_cast<size_t>(maxLength) - 1;
    }
    // An empty view may have a null data pointer, which memcpy must not be given even for a length
    // of zero.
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
    // The new field is built in full before toEdited, as both the old field and text may lie in
    // the block. getTokenView also checks the index, so tokens can be indexed directly below.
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
    // The row may be shared with neighbouring lines; ownRow keeps the change to this one.
    ownRow()[index].exInterp = exInterp;
}

void HumdrumLine::setExInterp(int index, const char* exInterpName)
{
    // Checked before the name is looked up, so that a bad index cannot register a new
    // interpretation.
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

int HumdrumLine::countExInterp(const char* exInterpName) const
{
    // Uses getNumber, not numberForName, which may add a name to the table; a query should not do
    // that.
    return countExInterp(exclusiveInterpretations().getNumber(exInterpName));
}

bool HumdrumLine::equalFields() const
{
    // Comparing with field 0 is enough, and a line of one field or none counts as equal.
    for (int i = 1; i < fieldCount_; i++) {
        if (getTokenView(i) != getTokenView(0)) {
            return false;
        }
    }
    return true;
}

bool HumdrumLine::equalFields(int exInterp) const
{
    // Holds the first field of the wanted interpretation, with which later ones are compared. If
    // fewer than two fields match, the result is true.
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

bool HumdrumLine::allFieldsEqual(int exInterp, const char* text) const
{
    std::string_view wanted(text);
    for (int i = 0; i < fieldCount_; i++) {
        // Fields of other interpretations are passed over, so a line without the wanted one gives
        // true.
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
    // A missing row and a null info within a row both read as "".
    if (!spine_) {
        return "";
    }
    const auto& info = (*spine_)[index].info;
    return info ? info->c_str() : "";
}

void HumdrumLine::setSpineInfo(int index, const char* text)
{
    checkSpineIndex(index);
    // ENUM_NONE is only a placeholder; the field's present interpretation replaces it before the
    // entry is overwritten.
    SpineField field = fieldWithInfo(text, ENUM_NONE);
    SpineField& target = ownRow()[index];
    field.exInterp = target.exInterp;
    target = std::move(field);
}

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
        // The new entry is complete before the old one goes, so strings[i] may be the field's own
        // current info.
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
        // The counts differ, so the infos are gathered only for the mismatch report of the
        // overload called below.
        std::vector<const char*> pointers;
        for (int i = 0; i < other.fieldCount_; i++) {
            pointers.push_back(other.getSpineInfo(i));
        }
        setSpineInfo(pointers.data(), other.fieldCount_, inputLineNumber);
        return;
    }
    // Same count: the info strings are shared, not copied.
    std::shared_ptr<SpineRow> source = other.spine_;
    // source counts as a user of the row, so if both lines share one, ownRow makes a copy and the
    // loop does not write into the row it reads.
    SpineRow& row = ownRow();
    for (int i = 0; i < fieldCount_; i++) {
        int exInterp = row[i].exInterp;
        if (source) {
            row[i] = (*source)[i];
        } else {
            row[i] = SpineField();
        }
        // Only the info and its track numbers come from other; this line's interpretations stay.
        row[i].exInterp = exInterp;
    }
}

void HumdrumLine::setSpineRow(std::shared_ptr<SpineRow> row)
{
    // A null row is accepted and means default values everywhere. A row of 4 entries for 3 fields
    // is reported as location 3 with maximum 2.
    if (row && static_cast<int>(row->size()) != fieldCount_) {
        arrayBounds(static_cast<int>(row->size()) - 1, fieldCount_);
    }
    spine_ = std::move(row);
}

// Call this before changing an entry. A missing row is created with one default entry per field, a
// shared one is copied (the info strings stay shared), and one used by this line alone is changed
// in place.
SpineRow& HumdrumLine::ownRow()
{
    if (!spine_) {
        spine_ = std::make_shared<SpineRow>(static_cast<size_t>(fieldCount_));
    } else if (spine_.use_count() > 1) {
        spine_ = std::make_shared<SpineRow>(*spine_);
    }
    return *spine_;
}

void HumdrumLine::invalidField(int index) const
{
    fatal(Stream::Error, "Error trying to access invalid spine field: ", index);
}

// Negative indexes end here too, since getExInterpNum sends both kinds of range failure to this
// method.
void HumdrumLine::tooLargeField(int index) const
{
    fatal(Stream::Error, "Error: accessing too large a spine field number: ", index);
}

// size is a count, not the last index: for 3 fields the message gives 2 as the maximum.
void HumdrumLine::arrayBounds(int index, int size)
{
    fatal(Stream::Error, "Error: accessing invalid array location ", index, " Maximum is ",
          size - 1);
}

std::ostream& operator<<(std::ostream& out, const HumdrumLine& line)
{
    return out << line.getLine();
}

}  // namespace tonaria

#ifndef TONARIA_HUMDRUM_HUMDRUMLINE_H
#define TONARIA_HUMDRUM_HUMDRUMLINE_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/EnumerationDatum.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/LineArena.h"
#include "tonaria/humdrum/LineTypes.h"

namespace tonaria {

namespace detail {
class SpineTracker;
}

class HumdrumFileBasic;

// Spine data of the fields of a line: the spine-info string, its primary
// track and track value, and the exclusive-interpretation number. Lines
// between two spine changes have identical rows, so the file analysis
// shares one row among them (and the info strings among rows); a line
// copies its row before changing it.
struct SpineField {
    std::shared_ptr<const std::string> info;  // null stands for ""
    int primaryTrack = 0;
    int exInterp = ENUM_NONE;
    double trackValue = 0.0;
};
using SpineRow = std::vector<SpineField>;

// One line (record) of a Humdrum file: its text, split into tab-separated
// fields, its type by its first characters, and the per-field spine data
// that the file analysis fills in.
//
// A line keeps its fields in one block, NUL-separated; the lines of a file
// take their blocks from the file's storage, so reading a line costs no
// allocation of its own, and a line on its own (or copied or moved out of
// a file) owns its block. The text of a line with several fields is made
// when it is first asked for. The first field edit moves the fields into
// separate strings; the text is then rebuilt only when next read.
class HumdrumLine {
public:
    HumdrumLine();
    explicit HumdrumLine(const char* text, int lineNumber = -1);
    HumdrumLine(const HumdrumLine& other);
    // Moving a line out of a file copies its block, which the file owns.
    HumdrumLine(HumdrumLine&& other) noexcept;
    HumdrumLine& operator=(const HumdrumLine& other);
    HumdrumLine& operator=(HumdrumLine&& other) noexcept;
    // Resets duration, beat and absolute beat, then sets the text; the
    // line number and spine count stay.
    HumdrumLine& operator=(const char* text);
    ~HumdrumLine();

    // Text and type. A NUL byte ends the text: what follows it on the line
    // is dropped.
    void setLine(const char* text);
    void setLine(std::string_view text);
    const char* getLine() const;
    int getType() const { return type_; }
    bool isData() const { return type_ == LINE_DATA; }
    bool isMeasure() const { return type_ == LINE_MEASURE; }
    bool isLocalComment() const { return type_ == LINE_LOCAL_COMMENT; }
    bool isGlobalComment() const { return type_ == LINE_GLOBAL_COMMENT; }
    bool isBibliographic() const { return type_ == LINE_BIBLIOGRAPHIC; }
    bool isInterpretation() const { return type_ == LINE_INTERPRETATION; }
    bool isEmpty() const { return type_ == LINE_EMPTY; }
    bool isComment() const
    {
        return type_ == LINE_LOCAL_COMMENT || type_ == LINE_GLOBAL_COMMENT ||
               type_ == LINE_BIBLIOGRAPHIC;
    }
    // Whole-field comparison with "*-", "*+", "*x", "*v", "*^".
    bool hasPathIndicator() const;
    // A field beginning with "**".
    bool hasExclusiveInterpretation() const;

    // Fields.
    int getFieldCount() const { return fieldCount_; }
    const char* getToken(int index) const
    {
        if (index < 0 || index >= fieldCount_) {
            invalidField(index);
        }
        return block_ ? fieldText(index) : extra_->tokens[index].c_str();
    }
    // Length of field index without scanning it.
    int getTokenLength(int index) const;
    std::string_view getTokenView(int index) const
    {
        return std::string_view(getToken(index), static_cast<size_t>(getTokenLength(index)));
    }
    void setToken(int index, const char* text);
    // A negative index appends.
    void insertField(int index, const char* token, int exInterp, const char* spineInfo = "");
    void insertField(int index, const char* token, const char* exInterpName,
                     const char* spineInfo = "");
    void appendField(const char* token, int exInterp, const char* spineInfo = "");
    void appendField(const char* token, const char* exInterpName, const char* spineInfo = "");

    // Subtokens: the pieces of a field split at a separator.
    int getSubtokenCount(int index, char separator = ' ') const;
    // Piece k into buffer; a maxLength of 0 or less means no limit, else at
    // most maxLength - 1 characters are copied. "" when there is no piece k.
    char* getSubtoken(char* buffer, int index, int k, int maxLength, char separator = ' ') const;
    // The same without a length limit.
    void getSubtoken(std::string& out, int index, int k, char separator = ' ') const;
    std::string getSubtoken(int index, int k, char separator = ' ') const;
    // A view into the field (valid while the field is unchanged).
    std::string_view getSubtokenView(int index, int k, char separator = ' ') const;
    void setSubtoken(int index, int k, const char* text, char separator = ' ');

    // Exclusive interpretations of the fields.
    int getExInterpNum(int index) const
    {
        if (index < 0 || index >= fieldCount_) {
            tooLargeField(index);
        }
        return spine_ ? (*spine_)[index].exInterp : ENUM_NONE;
    }
    const char* getExInterp(int index) const;
    void setExInterp(int index, int exInterp);
    void setExInterp(int index, const char* exInterpName);
    int countExInterp(int exInterp) const;
    int countExInterp(const char* exInterpName) const;
    bool equalFields() const;
    bool equalFields(int exInterp) const;
    bool equalFields(const char* exInterpName) const;
    bool allFieldsEqual(const char* text) const;
    bool allFieldsEqual(int exInterp, const char* text) const;
    bool allFieldsEqual(const char* exInterpName, const char* text) const;

    // Spine information.
    const char* getSpineInfo(int index) const;
    void setSpineInfo(int index, const char* text);
    // All fields at once; count must equal the field count, else the
    // report of the mismatch ends the process.
    void setSpineInfo(const char* const* strings, int count, int inputLineNumber);
    void setSpineInfo(const DynArray<std::string>& strings, int inputLineNumber);
    void setSpineInfo(const HumdrumLine& other, int inputLineNumber);
    // First decimal integer of the spine info ("(1)a 2" gives 1).
    int getPrimaryTrack(int index) const
    {
        checkSpineIndex(index);
        return spine_ ? (*spine_)[index].primaryTrack : 0;
    }
    // Track plus a thousandth per letter of the innermost split ("(1)b" gives
    // 1.001).
    double getTrackValue(int index) const
    {
        checkSpineIndex(index);
        return spine_ ? (*spine_)[index].trackValue : 0.0;
    }

    // Slots filled by the file and rhythm analyses.
    int getLineNumber() const { return lineNumber_; }
    void setLineNumber(int n) { lineNumber_ = n; }
    int getSpineCount() const { return spineCount_; }
    void setSpineCount(int n)
    {
        if (n >= 0) {
            spineCount_ = n;
        }
    }
    int getNullRefLine(int index) const;
    int getNullRefField(int index) const;
    void setNullRefLine(int index, int value);
    void setNullRefField(int index, int value);
    double getDuration() const { return duration_; }
    void setDuration(double d) { duration_ = static_cast<float>(d); }
    double getBeat() const { return beat_; }
    void setBeat(double b) { beat_ = static_cast<float>(b); }
    double getAbsBeat() const { return absBeat_; }
    void setAbsBeat(double b) { absBeat_ = static_cast<float>(b); }

    // Spine info for every field, shared with every line given the same
    // row (the file analysis's fast path).
    const std::shared_ptr<SpineRow>& getSpineRow() const { return spine_; }

private:
    // What most lines never need: the text of a line with several fields,
    // the fields themselves once edited (then there is no block), and null
    // references that the block does not hold (pairs of line and field).
    struct Extra {
        std::vector<std::string> tokens;
        std::string text;
        bool stale = true;  // text not made yet, or out of date
        std::vector<std::int32_t> refs;
        // The block, when the line owns it rather than its file.
        std::unique_ptr<std::uint32_t[]> ownBlock;
    };
    friend class HumdrumFileBasic;
    friend class detail::SpineTracker;

    // The file analysis shares one row among lines; it must have one entry
    // per field.
    void setSpineRow(std::shared_ptr<SpineRow> row);
    // Everything but the block, the side data and the spine row.
    void copyScalars(const HumdrumLine& other);

    const char* fieldText(int index) const
    {
        return reinterpret_cast<const char*>(block_ + fieldCount_ + 1) + block_[index];
    }
    // Text and block from arena (null: a block of the line's own).
    void assignText(std::string_view text, detail::LineArena* arena);
    // Everything of other, the block from arena (null: the line's own).
    void assignCopy(const HumdrumLine& other, detail::LineArena* arena);
    bool ownsBlock() const { return extra_ && extra_->ownBlock.get() == block_; }
    std::size_t blockWordCount() const;
    // Gives a block borrowed from a file's storage a copy of its own.
    void ownBlockCopy();
    // For the file analysis of a data line: each null token gets the
    // latest token of its spine (lastLine, lastField, one entry per field),
    // each other token becomes the latest.
    void linkNullTokens(int lineIndex, int* lastLine, int* lastField);
    // The same for the fields from `from` on, through the general setters.
    void linkNullTokensFrom(int from, int lineIndex, int* lastLine, int* lastField);
    // Null references kept in the block: a line per field, then a byte per
    // field for the field index (kNoField for -1).
    std::int32_t* blockRefLines() const
    {
        return reinterpret_cast<std::int32_t*>(block_ + fieldCount_ + 1 +
                                                (block_[fieldCount_] + 3u) / 4);
    }
    std::uint8_t* blockRefFields() const
    {
        return reinterpret_cast<std::uint8_t*>(blockRefLines() + fieldCount_);
    }
    static constexpr std::uint8_t kNoField = 0xff;
    // Moves block references out to the extra ones, which hold any value.
    void widenNullRefs();
    void clearNullRefs();
    void toEdited();
    Extra& extra();
    SpineRow& ownRow();
    // For the file analysis: the field is exactly ".".
    bool isNullToken(int index) const
    {
        if (block_) {
            return tonaria::isNullToken(fieldText(index));
        }
        return tonaria::isNullToken(std::string_view(extra_->tokens[index]));
    }
    void setNullRef(int index, int line, int field);
    void checkSpineIndex(int index) const
    {
        if (index < 0 || index >= fieldCount_) {
            arrayBounds(index, fieldCount_);
        }
    }
    [[noreturn]] void invalidField(int index) const;
    [[noreturn]] void tooLargeField(int index) const;
    [[noreturn]] static void arrayBounds(int index, int size);

    int lineNumber_ = -1;
    int type_ = LINE_UNKNOWN;
    int spineCount_ = 0;
    int fieldCount_ = 0;
    bool blockRefs_ = false;  // the block ends with null references
    float duration_ = 0.0f;
    float beat_ = 0.0f;
    float absBeat_ = 0.0f;
    // fieldCount_ + 1 offsets (the last one past the final NUL), the
    // fields each ended by NUL and, for a data line with null tokens, the
    // null references; null after an edit or before a text. Owned by
    // extra_->ownBlock or by the file's arena.
    std::uint32_t* block_ = nullptr;
    mutable std::unique_ptr<Extra> extra_;
    std::shared_ptr<SpineRow> spine_;  // null: info "" and ENUM_NONE everywhere
};

// The text, without a newline.
std::ostream& operator<<(std::ostream& out, const HumdrumLine& line);

}  // namespace tonaria

#endif

/*
 * Holds one name-number pair whose name is either borrowed from the caller or kept as a private
 * copy. Construction from values, copying and setValue all end in setName, which picks between the
 * two; moves hand over the pointer and the block instead. The comparisons reduce their results to
 * -1, 0 or 1, and a bad allocation type or a missing name ends in fatal().
 */
#include "tonaria/foundation/EnumerationDatum.h"

#include <cstring>
#include <memory>

#include "tonaria/foundation/Fatal.h"

namespace tonaria {

namespace {

void checkAllocType(int allocType)
{
    if (allocType != ENUM_BORROW && allocType != ENUM_COPY) {
        fatal(Stream::Error, "Error: unknown allocation type: ", allocType);
    }
}

[[noreturn]] void missingName()
{
    fatal(Stream::Error, "Error: there is no string in the enumaration datum");
}

// strcmp promises only the sign of its result, while operator< and operator> test for exactly -1
// and 1.
int sign(int value) { return (value > 0) - (value < 0); }

// The text must not be null. The extra byte carries the terminator, and memcpy fills the whole
// block, so it need not be zeroed first.
std::unique_ptr<char[]> duplicate(const char* text)
{
    size_t length = std::strlen(text);
    std::unique_ptr<char[]> copy = std::make_unique_for_overwrite<char[]>(length + 1);
    std::memcpy(copy.get(), text, length + 1);
    return copy;
}

}  // namespace

EnumerationDatum::EnumerationDatum(int number, const char* name, int allocType)
{
    setValue(number, name, allocType);
}

// A borrowed name stays borrowed, so both datums then point at the same string; an owned name is
// duplicated.
EnumerationDatum::EnumerationDatum(const EnumerationDatum& other)
{
    checkAllocType(other.allocType_);
    number_ = other.number_;
    setName(other.name_, other.allocType_);
}

EnumerationDatum::EnumerationDatum(EnumerationDatum&& other) noexcept
    : number_(other.number_),
      name_(other.name_),
      allocType_(other.allocType_),
      owned_(std::move(other.owned_))
{
    // The name pointer taken over stays valid because moving the block does not move its
    // characters. The source must forget it, or it would point into memory that now belongs to
    // this datum.
    other.number_ = ENUM_NONE;
    other.name_ = nullptr;
    other.allocType_ = ENUM_COPY;
}

EnumerationDatum& EnumerationDatum::operator=(const EnumerationDatum& other)
{
    if (this == &other) {
        return *this;
    }
    checkAllocType(other.allocType_);
    number_ = other.number_;
    setName(other.name_, other.allocType_);
    return *this;
}

EnumerationDatum& EnumerationDatum::operator=(EnumerationDatum&& other) noexcept
{
    // Without this test a self-move would go on to clear its own number and name.
    if (this == &other) {
        return *this;
    }
    number_ = other.number_;
    name_ = other.name_;
    allocType_ = other.allocType_;
    owned_ = std::move(other.owned_);
    other.number_ = ENUM_NONE;
    other.name_ = nullptr;
    other.allocType_ = ENUM_COPY;
    return *this;
}

void EnumerationDatum::setValue(int number, const char* name, int allocType)
{
    // Checked before the number is stored, so that a failure that throws leaves the datum
    // unchanged.
    checkAllocType(allocType);
    number_ = number;
    setName(name, allocType);
}

void EnumerationDatum::setName(const char* name, int allocType)
{
    checkAllocType(allocType);
    // Copy before releasing the old name: the new one may point into it.
    std::unique_ptr<char[]> copy;
    if (allocType == ENUM_COPY && name != nullptr) {
        copy = duplicate(name);
    }
    owned_ = std::move(copy);
    allocType_ = allocType;
    // Read from owned_ only after the copy has been moved there; a null name with ENUM_COPY leaves
    // both null.
    name_ = (allocType == ENUM_COPY) ? owned_.get() : name;
}

int EnumerationDatum::compare(const EnumerationDatum& other) const
{
    int byNumber = compareNumber(other.number_);
    if (byNumber != 0) {
        return byNumber;
    }
    // Names matter only when the numbers tie, so a missing name is fatal only in that case.
    return compareName(other);
}

int EnumerationDatum::compareNumber(int number) const
{
    // Comparing instead of subtracting cannot overflow; 3 against 7 gives 0 - 1 = -1.
    return (number_ > number) - (number_ < number);
}

int EnumerationDatum::compareName(const char* name) const
{
    if (name_ == nullptr || name == nullptr) {
        missingName();
    }
    return sign(std::strcmp(name_, name));
}

int EnumerationDatum::compareName(const EnumerationDatum& other) const
{
    return compareName(other.name_);
}

std::ostream& operator<<(std::ostream& out, const EnumerationDatum& datum)
{
    if (datum.getNumber() != ENUM_NONE) {
        out << datum.getNumber() << ":\t" << (datum.getName() ? datum.getName() : "");
    }
    return out;
}

}  // namespace tonaria

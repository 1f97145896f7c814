#ifndef TONARIA_FOUNDATION_ENUMERATIONDATUM_H
#define TONARIA_FOUNDATION_ENUMERATIONDATUM_H

#include <memory>
#include <ostream>

namespace tonaria {

// Number that stands for "no value" in every enumeration.
constexpr int ENUM_NONE = 32767;

// How a datum holds its name: pointing at the caller's string, which must
// outlive the datum, or owning a private copy.
constexpr int ENUM_BORROW = 0;
constexpr int ENUM_COPY = 1;

// One name-number pair of an enumeration.
class EnumerationDatum {
public:
    EnumerationDatum() = default;
    EnumerationDatum(int number, const char* name, int allocType);
    EnumerationDatum(const EnumerationDatum& other);
    EnumerationDatum(EnumerationDatum&& other) noexcept;
    EnumerationDatum& operator=(const EnumerationDatum& other);
    EnumerationDatum& operator=(EnumerationDatum&& other) noexcept;
    ~EnumerationDatum() = default;

    void setValue(int number, const char* name, int allocType);
    void setName(const char* name, int allocType);
    void setNumber(int number) { number_ = number; }

    int getNumber() const { return number_; }
    // Null only for a default-constructed datum.
    const char* getName() const { return name_; }
    int getAllocType() const { return allocType_; }

    // By number, then by name (byte-wise); -1, 0 or 1.
    int compare(const EnumerationDatum& other) const;
    bool operator==(const EnumerationDatum& other) const { return compare(other) == 0; }
    bool operator<(const EnumerationDatum& other) const { return compare(other) == -1; }
    bool operator>(const EnumerationDatum& other) const { return compare(other) == 1; }

    // The comparisons the table's sorts and searches use; -1, 0 or 1.
    int compareNumber(int number) const;
    int compareName(const char* name) const;
    int compareName(const EnumerationDatum& other) const;

private:
    int number_ = ENUM_NONE;
    const char* name_ = nullptr;
    int allocType_ = ENUM_COPY;
    std::unique_ptr<char[]> owned_;  // the copy behind name_ when owned
};

// "number:\tname"; nothing for a datum numbered ENUM_NONE.
std::ostream& operator<<(std::ostream& out, const EnumerationDatum& datum);

}  // namespace tonaria

#endif

#ifndef TONARIA_OPTIONS_OPTIONNAME_H
#define TONARIA_OPTIONS_OPTIONNAME_H

#include <string>

namespace tonaria {

// One name or alias of an option and the registry position of its record.
class OptionName {
public:
    OptionName() = default;
    OptionName(const char* name, int index);

    const char* getName() const { return name_.c_str(); }
    int getIndex() const { return index_; }
    void setName(const char* name);
    void setIndex(int index) { index_ = index; }

private:
    std::string name_;
    int index_ = -1;
};

}  // namespace tonaria

#endif

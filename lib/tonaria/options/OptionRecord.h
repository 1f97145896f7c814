#ifndef TONARIA_OPTIONS_OPTIONRECORD_H
#define TONARIA_OPTIONS_OPTIONRECORD_H

#include <optional>
#include <string>

namespace tonaria {

// One defined option: its definition string, default and given value.
class OptionRecord {
public:
    OptionRecord() = default;
    OptionRecord(const char* definition, char type, const char* defaultValue,
                 const char* modifiedValue);

    // Each setter keeps a copy; passed null, the text becomes absent
    // (a null default is fatal).
    void setDefinition(const char* text);
    void setDefault(const char* text);
    void setModified(const char* text);
    void setType(char type) { type_ = type; }

    // Null when absent.
    const char* getDefinition() const;
    const char* getDefault() const;
    const char* getModified() const;
    char getType() const { return type_; }

    bool isModified() const { return modifiedValue_.has_value(); }
    // The given value if any, else the default.
    const char* getOption() const;
    void clearModified() { modifiedValue_.reset(); }
    // No definition, default "", no given value.
    void reset();

private:
    std::optional<std::string> definition_;
    std::optional<std::string> defaultValue_;
    std::optional<std::string> modifiedValue_;
    char type_ = 's';
};

}  // namespace tonaria

#endif

/*
 * Holds the texts of one option as owned copies, where a missing text differs from an empty one.
 * The given value takes precedence over the default, and clearing it brings the default back.
 */
#include "tonaria/options/OptionRecord.h"

#include "tonaria/foundation/Fatal.h"

namespace tonaria {

namespace {
std::optional<std::string> copyOf(const char* text)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}
}  // namespace

OptionRecord::OptionRecord(const char* definition, char type, const char* defaultValue,
                           const char* modifiedValue)
{
    setType(type);
    setDefinition(definition);
    setDefault(defaultValue);
    setModified(modifiedValue);
}

void OptionRecord::setDefinition(const char* text) { definition_ = copyOf(text); }

void OptionRecord::setDefault(const char* text)
{
    // A std::string cannot be made from null, so this check must come first.
    if (text == nullptr) {
        fatal(Stream::Output, "Error: default string cannot be null");
    }
    defaultValue_ = std::string(text);
}

void OptionRecord::setModified(const char* text) { modifiedValue_ = copyOf(text); }

const char* OptionRecord::getDefinition() const
{
    return definition_ ? definition_->c_str() : nullptr;
}

const char* OptionRecord::getDefault() const
{
    return defaultValue_ ? defaultValue_->c_str() : nullptr;
}

const char* OptionRecord::getModified() const
{
    return modifiedValue_ ? modifiedValue_->c_str() : nullptr;
}

// Null only if neither text is present, as in a default-constructed record. The pointer is good
// until that text is set again or cleared.
const char* OptionRecord::getOption() const
{
    return modifiedValue_ ? modifiedValue_->c_str() : getDefault();
}

void OptionRecord::reset()
{
    definition_.reset();
    // The default becomes present but empty, so getOption returns "" after a reset. The type
    // letter stays.
    defaultValue_ = std::string();
    modifiedValue_.reset();
}

}  // namespace tonaria

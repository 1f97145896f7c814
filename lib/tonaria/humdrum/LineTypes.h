#ifndef TONARIA_HUMDRUM_LINETYPES_H
#define TONARIA_HUMDRUM_LINETYPES_H

namespace tonaria {

// Line-type codes. Bit 0x10000 marks global lines, which ignore the spines;
// bit 0x20000 marks spine lines, which have one field per spine in effect.
constexpr int LINE_EMPTY = 0x1;
constexpr int LINE_GLOBAL_COMMENT = 0x10000;
constexpr int LINE_BIBLIOGRAPHIC = 0x10001;
constexpr int LINE_DATA = 0x20000;
constexpr int LINE_LOCAL_COMMENT = 0x20001;
constexpr int LINE_MEASURE = 0x20002;
constexpr int LINE_INTERPRETATION = 0x20003;
constexpr int LINE_UNKNOWN = 0x7fff;

constexpr int LINE_GLOBAL_BIT = 0x10000;
constexpr int LINE_SPINE_BIT = 0x20000;

// True for the types whose fields follow the spines.
constexpr bool isSpineLineType(int type)
{
    return (type & LINE_SPINE_BIT) != 0;
}

}  // namespace tonaria

#endif

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "tonaria/foundation/Fatal.h"
#include "tonaria/musicxml/MusicXml.h"

// The compressed MusicXML container: a ZIP archive (stored and deflated
// entries, no ZIP64) whose META-INF/container.xml names the score.
namespace tonaria {

namespace {

constexpr std::string_view MIMETYPE = "application/vnd.recordare.musicxml";

// Every entry carries the same time, the earliest a ZIP file can name
// (1980-01-01 00:00), so that a score always gives the same archive.
constexpr std::uint16_t DOS_TIME = 0;
constexpr std::uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;

struct Entry {
    std::string name;
    std::uint16_t method;  // 0 stored, 8 deflated
    std::uint32_t crc;
    std::uint32_t compressedSize;
    std::uint32_t size;
    std::uint32_t offset;
};

void put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

std::uint32_t checked32(std::size_t value)
{
    if (value > 0xffffffffu) {
        fatal(Stream::Error, "Error: the MusicXML score is too large for its container (4 GB)");
    }
    return static_cast<std::uint32_t>(value);
}

// What the local header and the central directory both say of an entry,
// from the version needed to the name's length.
void putEntryFields(std::string& out, const Entry& entry)
{
    put16(out, 20);  // version needed: deflate
    put16(out, 0);   // flags
    put16(out, entry.method);
    put16(out, DOS_TIME);
    put16(out, DOS_DATE);
    put32(out, entry.crc);
    put32(out, entry.compressedSize);
    put32(out, entry.size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
}

// Raw deflate of the whole text.
std::string deflated(std::string_view data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        fatal(Stream::Error, "Error: cannot start the compression of the MusicXML container");
    }
    std::string out;
    out.resize(deflateBound(&stream, static_cast<uLong>(checked32(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        fatal(Stream::Error, "Error: the compression of the MusicXML container failed");
    }
    out.resize(written);
    return out;
}

class ZipWriter {
public:
    explicit ZipWriter(OutputSink& sink) : sink_(sink) {}

    void add(std::string name, std::string_view data, bool compress)
    {
        std::string body = compress ? deflated(data) : std::string(data);
        Entry entry{std::move(name),
                    static_cast<std::uint16_t>(compress ? 8 : 0),
                    static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()),
                                                     static_cast<uInt>(checked32(data.size())))),
                    checked32(body.size()),
                    checked32(data.size()),
                    checked32(offset_)};
        std::string header;
        put32(header, 0x04034b50);
        putEntryFields(header, entry);
        put16(header, 0);  // extra
        header += entry.name;
        emit(header);
        emit(body);
        entries_.push_back(std::move(entry));
    }

    void finish()
    {
        const std::size_t start = offset_;
        std::string directory;
        for (const Entry& entry : entries_) {
            put32(directory, 0x02014b50);
            put16(directory, 20);  // made by
            putEntryFields(directory, entry);
            put16(directory, 0);  // extra
            put16(directory, 0);  // comment
            put16(directory, 0);  // disk
            put16(directory, 0);  // internal attributes
            put32(directory, 0);  // external attributes
            put32(directory, entry.offset);
            directory += entry.name;
        }
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, static_cast<std::uint32_t>(entries_.size()));
        put16(end, static_cast<std::uint32_t>(entries_.size()));
        put32(end, checked32(directory.size()));
        put32(end, checked32(start));
        put16(end, 0);
        emit(directory);
        emit(end);
    }

private:
    void emit(std::string_view bytes)
    {
        sink_.write(bytes);
        offset_ += bytes.size();
    }

    OutputSink& sink_;
    std::size_t offset_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace

void writeMxlContainer(std::string_view musicXml, std::string_view fileName, OutputSink& sink)
{
    const std::string container =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container>\n"
        "  <rootfiles>\n"
        "    <rootfile full-path=\"" +
        std::string(fileName) +
        "\" media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
        "  </rootfiles>\n"
        "</container>\n";
    ZipWriter zip(sink);
    // The media type comes first and uncompressed, so that it can be read
    // at a fixed place.
    zip.add("mimetype", MIMETYPE, false);
    zip.add("META-INF/container.xml", container, true);
    zip.add(std::string(fileName), musicXml, true);
    zip.finish();
    sink.flush();
}

}  // namespace tonaria

// Writes the MusicXML of a score, for the tests and the corpus check
// while the tool has no MusicXML output of its own:
//   musicxml_dump [-e] SCORE OUT(.musicxml|.mxl)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/humdrum/Expansion.h"
#include "tonaria/musicxml/MusicXml.h"

namespace {

class FileSink : public tonaria::MusicXmlSink {
public:
    explicit FileSink(const char* path) : out_(path, std::ios::binary) {}
    void write(std::string_view bytes) override { out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
    bool good() const { return out_.good(); }

private:
    std::ofstream out_;
};

}  // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    bool expand = false;
    if (arg < argc && std::strcmp(argv[arg], "-e") == 0) {
        expand = true;
        arg++;
    }
    if (argc - arg != 2) {
        std::cerr << "usage: musicxml_dump [-e] SCORE OUT\n";
        return 2;
    }
    tonaria::HumdrumScore score(argv[arg]);
    tonaria::MusicXmlOptions options;
    if (expand) {
        tonaria::Expansion expansion = tonaria::expandForPerformance(score);
        if (expansion.source() != tonaria::ExpansionSource::None) {
            score = tonaria::HumdrumScore(expansion.file());
        }
        options.repeats = false;
    }
    score.analyzeRhythm("4", 0, tonaria::RhythmPrecision::WithExact);
    std::string out = argv[arg + 1];
    FileSink sink(out.c_str());
    if (out.size() > 4 && out.compare(out.size() - 4, 4, ".mxl") == 0) {
        tonaria::writeMxl(score, sink, options);
    } else {
        tonaria::writeMusicXml(score, sink, options);
    }
    return sink.good() ? 0 : 1;
}

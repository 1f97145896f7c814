// Writes the MusicXML of a score through the library's request-based
// writer, as the tool does, for the tests that check documents:
//   musicxml_dump [-e] SCORE OUT(.musicxml|.mxl)
#include <cstring>
#include <iostream>
#include <string>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/musicxml/MusicXml.h"
#include "tonaria/performance/OutputFile.h"

int main(int argc, char** argv)
{
    int arg = 1;
    tonaria::PerformanceRequest request;
    if (arg < argc && std::strcmp(argv[arg], "-e") == 0) {
        request.expansion = tonaria::ExpansionChoice::Default;
        arg++;
    }
    if (argc - arg != 2) {
        std::cerr << "usage: musicxml_dump [-e] SCORE OUT\n";
        return 2;
    }
    tonaria::HumdrumScore score(argv[arg]);
    score.analyzeRhythm("4", 0, tonaria::RhythmPrecision::WithExact);
    const std::string name = argv[arg + 1];
    const bool compressed = name.size() > 4 && name.compare(name.size() - 4, 4, ".mxl") == 0;
    tonaria::OutputFile out("the MusicXML document", name);
    tonaria::writeMusicXml(score, request, out,
                           compressed ? tonaria::MusicXmlPackage::Compressed : tonaria::MusicXmlPackage::Plain);
    out.finish();
    return 0;
}

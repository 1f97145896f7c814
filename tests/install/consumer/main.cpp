// A program outside the project that uses the installed library: it reads a
// small score, analyses its rhythm, converts a pitch and writes the score's
// compressed MusicXML (which links zlib).
#include <tonaria/tonaria.h>
#include <tonaria/version.h>

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string path = "tonaria_consumer_score.krn";
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return 1;
    }
    std::fputs("**kern\n*M2/4\n=1\n4c\n8d\n8e\n=2\n2f\n*-\n", file);
    std::fclose(file);

    tonaria::HumdrumScore score(path.c_str());
    score.analyzeRhythm("4", 0);
    std::remove(path.c_str());

    tonaria::StringSink mxl;
    tonaria::writeMusicXml(score, mxl, {}, tonaria::MusicXmlPackage::Compressed);
    if (mxl.text().compare(0, 2, "PK") != 0) {
        std::cout << "consumer: the MusicXML container is no ZIP archive\n";
        return 1;
    }

    std::cout << "consumer ok " << score.getNumLines() << " lines, " << score.getTotalDuration()
              << " quarter notes, middle C is key " << tonaria::MusicConvert::keyNumberFromKern("c")
              << ", version " << TONARIA_VERSION_STRING << "\n";
    return 0;
}

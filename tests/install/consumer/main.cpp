// A program outside the project that uses the installed library: it reads a
// small score, analyses its rhythm and converts a pitch.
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

    std::cout << "consumer ok " << score.getNumLines() << " lines, " << score.getTotalDuration()
              << " quarter notes, middle C is key " << tonaria::MusicConvert::keyNumberFromKern("c")
              << ", version " << TONARIA_VERSION_STRING << "\n";
    return 0;
}

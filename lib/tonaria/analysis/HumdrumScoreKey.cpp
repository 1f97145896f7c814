// Key estimation of a HumdrumScore: metric levels, the note list of a
// range of lines and its correlation with the major and minor key profiles.

#include <cmath>
#include <cstring>
#include <string>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/analysis/SubtokenScan.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"

namespace tonaria {

namespace {

// Krumhansl and Kessler's probe-tone ratings, indexed by semitones above
// the tonic, with their means fixed as published.
constexpr double MAJOR_PROFILE[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                      2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr double MINOR_PROFILE[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                      2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
constexpr double MAJOR_MEAN = 3.4825;
constexpr double MINOR_MEAN = 3.709167;

double fraction(double x)
{
    return x - std::trunc(x);
}

// Within half a hundredth of a whole number: beats are single-precision
// values, and a triplet position times three is whole only that nearly.
bool nearWhole(double x)
{
    double f = fraction(x);
    return f < BEAT_TOLERANCE || f > 1.0 - BEAT_TOLERANCE;
}

int metricLevel(double beat)
{
    double f = fraction(beat);
    if (f < 0.0001 || f > 0.9999) {
        if (beat == 1.0) {
            return -2;
        }
        // Strong beats: an odd beat (b - 1 divisible by 2, 4, ...) or a
        // beat that starts a group of three.
        for (int k = 1; k <= 5; k++) {
            double d = (beat - 1.0) / std::pow(2.0, k);
            if (nearWhole(d) || nearWhole(2.0 * beat / 3.0)) {
                return -k;
            }
        }
        return 0;
    }
    // Between beats: the coarsest division (with a factor 3, so that
    // triplet positions count as level 0) that makes the position whole.
    for (int j = 0; j <= 9; j++) {
        if (nearWhole(3.0 * std::pow(2.0, j) * beat)) {
            return j;
        }
    }
    return 10;
}

double profileCorrelation(const double* histogram, double mean, const double* profile,
                          double profileMean, int tonic)
{
    double xy = 0.0;
    double xx = 0.0;
    double yy = 0.0;
    for (int m = 0; m < 12; m++) {
        double x = histogram[(m + tonic) % 12] - mean;
        double y = profile[m] - profileMean;
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    double root = std::sqrt(xx * yy);
    return root > 0.0 ? xy / root : 0.0;
}

}  // namespace

void HumdrumScore::getMetricLevels(Array<int>& levels)
{
    if (!isRhythmAnalyzed()) {
        analyzeRhythm();
    }
    const int n = getNumLines();
    levels.setSize(n);
    levels.zero(-1, -1);
    for (int i = 0; i < n; i++) {
        if ((*this)[i].getType() == LINE_DATA) {
            levels[i] = metricLevel(getBeat(i));
        }
    }
}

void HumdrumScore::getNoteList(DynArray<double>& absBeats, DynArray<int>& pitches,
                               DynArray<double>& durations, DynArray<double>& weights,
                               int firstLine, int lastLine)
{
    const int n = getNumLines();
    if (lastLine <= 0) {
        lastLine = n - 1;
    }
    if (firstLine > lastLine) {
        std::swap(firstLine, lastLine);
    }

    Array<int> levels;
    getMetricLevels(levels);

    // One note per field of every line in the range is the usual upper
    // bound; chords make the arrays grow by a line count at a time.
    int lineCount = lastLine - firstLine + 1;
    long long room = static_cast<long long>(lineCount > 0 ? lineCount : 0) *
                     (getMaxTracks() > 0 ? getMaxTracks() : 1);
    int reserve = room > 0x3fffffff ? 0x3fffffff : static_cast<int>(room);
    auto prepare = [&](auto& array) {
        array.setSize(0);
        if (array.getAllocSize() < reserve) {
            array.setAllocSize(reserve);
        }
        array.setGrowth(n > 0 ? n : 1);
        array.allowGrowth(true);
    };
    prepare(absBeats);
    prepare(pitches);
    prepare(durations);
    prepare(weights);

    bool atStart = true;
    std::string scratch;
    for (int l = firstLine; l <= lastLine; l++) {
        const HumdrumLine& line = (*this)[l];
        if (line.getType() != LINE_DATA) {
            continue;
        }
        const double t = getAbsBeat(l);
        for (int f = 0; f < line.getFieldCount(); f++) {
            if (line.getExInterpNum(f) != KERN_INTERPRETATION) {
                continue;
            }
            int sourceLine = l;
            int sourceField = f;
            const char* source = line.getToken(f);
            // Notes already sounding when the range begins count from its
            // first data line.
            if (atStart && isNullToken(source) && line.getNullRefLine(f) >= 0 &&
                line.getNullRefField(f) >= 0) {
                sourceLine = line.getNullRefLine(f);
                sourceField = line.getNullRefField(f);
                source = (*this)[sourceLine].getToken(sourceField);
            }
            if (isNullToken(source)) {
                continue;
            }
            const double weight = 1.0 / std::pow(2.0, levels[sourceLine]);
            forEachSubtoken(source, scratch, [&](const char* note, int k) {
                // Rests, and notes continued by a tie, which were counted
                // with their whole tied length where the tie began.
                if (std::strchr(note, 'r') != nullptr || std::strchr(note, '_') != nullptr ||
                    (!atStart && std::strchr(note, ']') != nullptr)) {
                    return;
                }
                int p = MusicConvert::base40FromKern(note);
                if (p < 0) {
                    return;
                }
                double d = getTiedDuration(sourceLine, sourceField, k);
                if (d == 0.0) {
                    return;
                }
                absBeats.append(t);
                pitches.append(p);
                durations.append(d);
                weights.append(weight);
            });
        }
        atStart = false;
    }
    absBeats.allowGrowth(false);
    pitches.allowGrowth(false);
    durations.allowGrowth(false);
    weights.allowGrowth(false);
}

int HumdrumScore::analyzeKey(DynArray<double>& scores, int firstLine, int lastLine,
                             int durationWeighting, int /*unused*/)
{
    DynArray<double> absBeats;
    DynArray<int> pitches;
    DynArray<double> durations;
    DynArray<double> weights;
    getNoteList(absBeats, pitches, durations, weights, firstLine, lastLine);
    scores.setSize(24);
    double histogram[12];
    for (int& p : pitches) {
        p = MusicConvert::base12FromBase40(p);
    }
    return keyCorrelation(scores.getBase(), histogram, pitches.getBase(), durations.getBase(),
                          pitches.getSize(), durationWeighting);
}

int HumdrumScore::keyCorrelation(double* scores, double* histogram, const int* pitches,
                                 const double* durations, int count, int durationWeighting)
{
    for (int k = 0; k < 24; k++) {
        scores[k] = 0.0;
    }
    for (int c = 0; c < 12; c++) {
        histogram[c] = 0.0;
    }
    if (count <= 0) {
        return 0;
    }
    for (int i = 0; i < count; i++) {
        int c = ((pitches[i] % 12) + 12) % 12;
        histogram[c] += durationWeighting != 0 ? durations[i] * 0.25 : 0.25;
    }
    double sum = 0.0;
    for (int c = 0; c < 12; c++) {
        sum += histogram[c];
    }
    const double mean = sum / 12.0;
    for (int k = 0; k < 12; k++) {
        scores[k] = profileCorrelation(histogram, mean, MAJOR_PROFILE, MAJOR_MEAN, k);
        scores[12 + k] = profileCorrelation(histogram, mean, MINOR_PROFILE, MINOR_MEAN, k);
    }
    int best = 0;
    for (int k = 1; k < 24; k++) {
        if (scores[k] > scores[best]) {
            best = k;
        }
    }
    return best;
}

bool HumdrumScore::hasNoKey(const DynArray<double>& scores)
{
    for (int i = 0; i < scores.getSize(); i++) {
        if (scores[i] != 0.0) {
            return false;
        }
    }
    return true;
}

std::string HumdrumScore::keyName(int key)
{
    if (key < 0 || key > 23) {
        fatal(Stream::Error, "Error: key number must be 0 to 23, not ", key);
    }
    // The tonic in the middle octave, where **kern spells it in lower case.
    char buffer[KERN_PITCH_BUFFER_SIZE];
    std::string name = MusicConvert::kernFromBase40(buffer, MusicConvert::base40FromBase12(48 + key % 12));
    if (key < 12) {
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        return name + " major";
    }
    return name + " minor";
}

}  // namespace tonaria

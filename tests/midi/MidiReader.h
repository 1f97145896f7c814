#ifndef TONARIA_TESTS_MIDIREADER_H
#define TONARIA_TESTS_MIDIREADER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A reader of the files the writer makes, for tests that check what the
// events are rather than how they are packed. It follows the file format
// on its own (running status included) and fails the test on anything
// malformed, so a wrong chunk length or delta shows here too.
namespace tonaria::testing_support {

struct ReadEvent {
    std::int64_t tick = 0;
    int status = 0;    // 0xFF for meta events
    int data1 = 0;     // key or program; the type of a meta event
    int data2 = 0;     // velocity
    std::string data;  // a meta event's payload
};

struct ReadFile {
    int format = -1;
    int division = 0;
    std::vector<std::vector<ReadEvent>> tracks;
};

inline ReadFile readMidi(const std::string& bytes)
{
    ReadFile file;
    std::size_t at = 0;
    bool ok = true;
    auto byte = [&]() -> int {
        if (at >= bytes.size()) {
            ok = false;
            return 0;
        }
        return static_cast<unsigned char>(bytes[at++]);
    };
    auto number = [&](int size) {
        std::uint64_t value = 0;
        for (int i = 0; i < size; i++) {
            value = (value << 8) | static_cast<std::uint64_t>(byte());
        }
        return value;
    };
    auto variable = [&]() {
        std::uint64_t value = 0;
        for (int i = 0; i < 4; i++) {
            int b = byte();
            value = (value << 7) | static_cast<std::uint64_t>(b & 0x7F);
            if ((b & 0x80) == 0) {
                return value;
            }
        }
        ADD_FAILURE() << "variable-length quantity longer than four bytes at " << at;
        ok = false;
        return value;
    };
    if (bytes.compare(0, 4, "MThd") != 0) {
        ADD_FAILURE() << "no MThd";
        return file;
    }
    at = 4;
    EXPECT_EQ(number(4), 6u);
    file.format = static_cast<int>(number(2));
    const auto trackCount = number(2);
    file.division = static_cast<int>(number(2));
    for (std::uint64_t t = 0; t < trackCount && ok; t++) {
        if (bytes.compare(at, 4, "MTrk") != 0) {
            ADD_FAILURE() << "no MTrk for track " << t;
            return file;
        }
        at += 4;
        const auto length = number(4);
        const std::size_t end = at + length;
        std::vector<ReadEvent> events;
        std::int64_t tick = 0;
        int running = 0;
        bool ended = false;
        while (at < end && ok && !ended) {
            ReadEvent event;
            tick += static_cast<std::int64_t>(variable());
            event.tick = tick;
            int status = byte();
            if (status < 0x80) {
                EXPECT_NE(running, 0) << "data byte without a status at " << at;
                at--;
                status = running;
            }
            event.status = status;
            if (status == 0xFF) {
                event.data1 = byte();
                const auto length = variable();
                event.data = bytes.substr(at, length);
                at += length;
                running = 0;
                ended = event.data1 == 0x2F;
            } else {
                event.data1 = byte();
                if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0) {
                    event.data2 = byte();
                }
                running = status;
            }
            events.push_back(event);
        }
        EXPECT_TRUE(ended) << "track " << t << " has no end of track";
        EXPECT_EQ(at, end) << "track " << t << " length does not match its events";
        file.tracks.push_back(std::move(events));
    }
    EXPECT_TRUE(ok) << "file ends inside an event";
    EXPECT_EQ(at, bytes.size()) << "bytes after the last track";
    return file;
}

}  // namespace tonaria::testing_support

#endif

#pragma once
// Standard MIDI File reader: turns the bytes of a format 0, 1 or 2 file into one list of
// messages in playing order, each stamped with its time in milliseconds from the start
// (the tempo map applied).
//
// The list holds the channel messages, the tempo changes (TML_SET_TEMPO) and the end of
// each track (TML_EOT), so that the time of the last message is the length of the piece.
// A note-on with velocity 0 is given as a note-off. Format 1 tracks play together; format 2
// tracks play one after the other.
#include <cstddef>
#include <cstdint>

enum TMLMessageType : uint8_t {
    TML_NOTE_OFF = 0x80,
    TML_NOTE_ON = 0x90,
    TML_KEY_PRESSURE = 0xA0,
    TML_CONTROL_CHANGE = 0xB0,
    TML_PROGRAM_CHANGE = 0xC0,
    TML_CHANNEL_PRESSURE = 0xD0,
    TML_PITCH_BEND = 0xE0,
    TML_SET_TEMPO = 0x51,
    TML_EOT = 0x2F,
};

struct tml_message {
    uint32_t time;    // milliseconds from the start
    uint8_t type;     // TMLMessageType
    uint8_t channel;  // 0 to 15 (0 for tempo and end of track)
    union {
        struct {
            union {
                uint8_t key;
                uint8_t control;
                uint8_t program;
                uint8_t channel_pressure;
            };
            union {
                uint8_t velocity;
                uint8_t key_pressure;
                uint8_t control_value;
            };
        };
        uint16_t pitch_bend;  // 0 to 16383, 8192 the centre
    };
    uint32_t tempo;       // microseconds per quarter note, for TML_SET_TEMPO
    tml_message *next;
};

// The first message of the list, or NULL when the bytes are not a Standard MIDI File or
// hold no message. The whole list is one block: free it with tml_free.
tml_message *tml_load_memory(const void *buffer, size_t size);
void tml_free(tml_message *first);

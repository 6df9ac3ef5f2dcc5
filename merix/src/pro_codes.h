// The numbers of the dongle protocol by name: the frame codes of the serial line, the radio codes
// inside the packets, and the results of the link and exchange functions of <merix/pro.h>. The
// same number means one thing as a frame and another as a radio code (119 is a text for the
// dongle as a frame and a data block as a radio code), so each kind has a namespace of its own.
//
// Header only and free of the library's other headers: a program that speaks the protocol
// without linking libmerix may include it too.
#ifndef MERIX_PRO_CODES_H
#define MERIX_PRO_CODES_H

namespace mx::pro {

// Frame codes (byte 3 of a frame). "Ack" is the dongle's answer to the order before it. The
// simulator's namespaces fc and rc hold the same codes under the same names.
namespace fc {
constexpr int kSetMode = 102;        // to the dongle: the mode byte; answer kAck
constexpr int kIdentity = 103;       // from the dongle: its identity text
constexpr int kRadioIn = 104;        // from the dongle: a radio packet it received
constexpr int kRadioOut = 105;       // to the dongle: a radio packet to send
constexpr int kSelect = 107;         // to the dongle: the logger it addresses; answer kAck
constexpr int kAck = 108;            // from the dongle: the order was taken
constexpr int kAnnounceMode0 = 109;  // from the dongle: start-up announcement in mode 0
constexpr int kBroadcast = 110;      // to the dongle: a packet for every logger (or radio test)
constexpr int kBurst = 111;          // to the dongle: further data blocks without requests
constexpr int kBurstAck = 112;
constexpr int kBcastDuration = 113;  // to the dongle: how long a broadcast is repeated
constexpr int kBcastDurationAck = 114;
constexpr int kHfChannel = 115;  // to the dongle: 2.4 GHz channel 0, 100 or 200
constexpr int kHfChannelAck = 116;
constexpr int kEnergy = 117;      // to the dongle: energy scan
constexpr int kEnergyAck = 118;   // energy value and busy flag
constexpr int kDongleText = 119;  // to the dongle: a text command, not answered
constexpr int kAnnounce = 128;    // from the dongle: start-up announcement with its address
constexpr int kFlash = 131;       // to the dongle: bytes for its flash, with check sum
constexpr int kFlashAck = 132;
constexpr int kRearming = 999;  // exp_komm while the reply slot is being re-armed
constexpr int kNone = -1;       // exp_komm, pro_send's exp_code: no frame awaited
}  // namespace fc

// Radio codes (byte 9 of a packet), PC to logger and the logger's answers.
namespace rc {
constexpr int kMessage = 0;    // from a logger: a text message
constexpr int kAscii = 1;      // text command to the logger; answer kStatus
constexpr int kRadioTest = 2;  // to the radio test partner (destination 2)
constexpr int kRadioTestAnswer = 3;
constexpr int kRadioOn = 108;   // broadcast: radios on
constexpr int kRadioOff = 109;  // broadcast: radios off
constexpr int kMeasure2Answer = 110;
constexpr int kMeasure2 = 111;  // the rest of a long measurement line
constexpr int kMeasure1Answer = 112;
constexpr int kMeasure1 = 113;      // fetch a measurement
constexpr int kMeasureStart = 114;  // answer kStatus: seconds to wait, 255 = error
constexpr int kClear = 115;         // clear the data memory; answer kStatus
constexpr int kSetClock = 116;      // answer kStatus
constexpr int kHeaderAnswer = 117;  // the 66-byte image header
constexpr int kHeader = 118;
constexpr int kDataAnswer = 119;  // a block of data memory
constexpr int kData = 120;        // read data memory
constexpr int kWrite = 121;       // write parameter memory; answer kStatus
constexpr int kReadAnswer = 122;
constexpr int kRead = 123;     // read parameter memory
constexpr int kRelease = 125;  // end the connection; answer kStatus
constexpr int kEchoAnswer = 126;
constexpr int kEcho = 127;
constexpr int kHello = 246;  // a logger's beacon, also the answer to kWake
constexpr int kBootReadAnswer = 247;
constexpr int kBootRead = 248;   // the boot loader's kRead
constexpr int kBootWrite = 249;  // the boot loader's kWrite; answer kStatus
constexpr int kBootEchoAnswer = 250;
constexpr int kBootEcho = 251;
constexpr int kWake = 254;    // wake and connect: mode 0 normal, 1 boot
constexpr int kStatus = 255;  // a status byte
}  // namespace rc

// Results of pro_open and pro_close; a failure was shown with Message.
constexpr int kLinkOk = 0;
constexpr int kLinkFailed = -1;

// Results of pro_send and pro_reset (and of the dongle exchanges that return pro_send's), and
// the special values of pro_send's arguments.
namespace sent {
constexpr int kOk = 0;  // the awaited frame is there (or nothing was awaited)
constexpr int kWriteFailed = -1;
constexpr int kTimeout = -2;
constexpr int kAwaitNone = -1;   // pro_send's exp_hf, exp_komm_hf: no radio code awaited
constexpr int kAwaitArmed = -2;  // pro_send's exp_hf: keep what the caller armed
constexpr int kNoFrame = -1;     // pro_send's len: send nothing, only await the reply
}  // namespace sent

// Results of the block exchanges (parameter and data memory, echo, flash of the dongle).
namespace block {
constexpr int kDone = 1;
constexpr int kNoAnswer = 0;
constexpr int kWrongAnswer = -1;    // wrong address, size or bytes
constexpr int kWrongSource = -256;  // pro_write_block: answered by another serial
}  // namespace block

// Result of the status exchanges (wake, release, measure start, set clock, clear, text):
// the status byte 0..255, or this without an answer.
constexpr int kNoStatus = -1;
constexpr int kStatusOk = 0;        // the order was carried out
constexpr int kMeasureError = 255;  // pro_measure_start: the logger cannot measure
// Result of the exchanges that return a count of data bytes (measurement parts, the radio
// test's answer): no answer.
constexpr int kNoData = -1;

// pro_radio_test: the partner sent the bytes back unchanged, or changed.
constexpr int kTestEqual = 0;
constexpr int kTestDiffers = 1;

}  // namespace mx::pro

#endif

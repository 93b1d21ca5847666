#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/app_context.h"
#include "link/serial_line.h"

namespace velmora {

// Packet framing of protocol generation 0x30 and up. On the wire (all numbers
// big-endian): a 19-byte head
//   0 "HEAD" | 4 type | 5 flag | 6 sequence u32 | 10 resend count | 11 length u32
//   | 15 CRC-32 over bytes 4..14
// then `length` data bytes, then a u32 CRC-32 over those bytes (sent also after
// zero data bytes: FF FF FF FF).
enum PacketType : uint8_t {
  kPacketCommand = 0,  // data: the command text, no terminating zero
  kPacketData = 1,     // data: u32 block number, then the payload
  kPacketRequest = 2,  // data: u32 block number
  kPacketStatus = 3,   // data: u8 status, then u32 code
};

// Status values of status packets.
enum PacketStatus : uint8_t {
  kStatusAccepted = 0,
  kStatusRefused = 1,
  kStatusWorking = 2,
  kStatusFinished = 3,
  kStatusAbort = 4,  // sent by us when the user cancels
};

inline constexpr char kPacketMagic[] = "HEAD";
inline constexpr std::size_t kPacketHeadSize = 19;
inline constexpr std::size_t kPacketCrcSize = 4;
inline constexpr std::size_t kStatusPacketLength = 5;
// The receive area holds 2048 bytes: the data part and its CRC.
inline constexpr std::size_t kPacketAreaSize = 2048;
inline constexpr std::size_t kMaxReceivedLength = kPacketAreaSize - kPacketCrcSize;
// A blank data packet carries only this many data bytes (the block number).
inline constexpr std::size_t kBlankWireLength = 4;

// Time-outs of the packet receiver, in milliseconds, before line-time
// allowances: a byte of the magic, the rest of the head, and the fixed part of
// the data wait (which is length + this).
inline constexpr uint32_t kMagicByteWaitMs = 1;
inline constexpr uint32_t kHeadRestWaitMs = 300;
inline constexpr uint32_t kDataWaitMarginMs = 104;

struct Packet {
  uint8_t type = kPacketCommand;
  uint8_t flag = 0;  // non-zero in a received data packet: a blank block
  uint32_t sequence = 0;
  uint8_t resend = 0;
  std::vector<uint8_t> data;  // `length` on the wire is data.size()

  // Fields of a status packet; 0 when the packet is not one.
  uint8_t status() const { return data.empty() ? 0 : data[0]; }
  uint32_t status_code() const;
  // The leading u32 of a data or request packet; 0 when too short.
  uint32_t block_number() const;
};

// The 19 head bytes of `packet`, head CRC included.
std::array<uint8_t, kPacketHeadSize> EncodePacketHead(const CrcTable& crc, const Packet& packet);
// Head, data and data CRC, as SendPacket puts them on the wire.
std::vector<uint8_t> EncodePacket(const CrcTable& crc, const Packet& packet);

// Sends `packet` as it is. 0, or 24 (head), 25 (data), 26 (data CRC) when the
// line took fewer bytes.
[[nodiscard]] int SendPacket(SerialLine& line, const AppContext& ctx, const Packet& packet);

// Hunts for "HEAD" for up to `timeout_ms`, then reads and checks one packet.
// 0, or 27 (no magic in time), 28 (head incomplete), 29 (head CRC), 30 (data
// incomplete, or a length over 2044 that the receive area cannot hold), 31
// (data CRC). A blank data packet comes back with its full length, the bytes
// after the block number set to 0xFF. Nothing is retried here.
[[nodiscard]] int ReceivePacket(SerialLine& line, const AppContext& ctx, Packet& out,
                                uint32_t timeout_ms);

// A command packet for `text`. A new command first increments the sequence
// number and clears the resend count; a resend keeps the sequence number and
// increments the resend count. The counters move before the send, whatever its
// result.
[[nodiscard]] int SendCommandPacket(SerialLine& line, AppContext& ctx, std::string_view text,
                                    bool resend);
// Data, request and status packets carry the current counters unchanged.
[[nodiscard]] int SendDataPacket(SerialLine& line, const AppContext& ctx, uint32_t block,
                                 const uint8_t* payload, std::size_t count);
[[nodiscard]] int SendRequestPacket(SerialLine& line, const AppContext& ctx, uint32_t block);
[[nodiscard]] int SendStatusPacket(SerialLine& line, const AppContext& ctx, uint8_t status,
                                   uint32_t code);

}  // namespace velmora

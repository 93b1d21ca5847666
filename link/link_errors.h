#pragma once

#include <optional>
#include <string>

namespace velmora {

// Result codes of the serial protocol functions: 0 for success, otherwise one
// of these. Codes from kReceiverCodeBase up are the receiver's own, delivered in
// status packets; they are final when a receiver refuses a command.
enum LinkResult : int {
  kLinkOk = 0,
  kLinkGenericError = 1,
  kLinkCannotConnect = 2,
  kLinkSendDataError = 3,
  kLinkEchoMismatch = 4,
  kLinkSendCommandError = 5,
  kLinkUserCanceled = 6,
  kLinkTargetNotConnected = 7,
  kLinkReadTimeout = 8,
  kLinkCrcError = 9,
  kLinkTargetError = 10,
  kLinkTargetNotRecognised = 11,
  kLinkOverrunRetries = 12,
  kLinkBurnError = 13,
  kLinkDumpLengthError = 14,
  kLinkReadDataError = 23,
  kLinkSendHeadError = 24,
  kLinkSendPacketDataError = 25,
  kLinkSendDataCrcError = 26,
  kLinkNoPacket = 27,
  kLinkReceiveHeadError = 28,
  kLinkHeadCrcError = 29,
  kLinkReceiveDataError = 30,
  kLinkDataCrcError = 31,
  kLinkPacketNotRecognised = 32,
  kLinkCompressError = 34,
  kLinkSendPacketError = 40,
  // The packer could not run; has no text.
  kLinkPackerFailed = 41,
  kLinkCommandExecuted = 42,

  kReceiverCodeBase = 0x10000,
  kReceiverParameterError = 0x10000,
  kReceiverAddressOverflow = 0x10001,
  kReceiverAddressNotSet = 0x10002,
  kReceiverChunkNotFound = 0x10003,
  kReceiverNothingToBurn = 0x10004,
  kReceiverBufferTooSmall = 0x10005,
  kReceiverDumpIncomplete = 0x10006,
};

// The text for a result code followed by "\r\n", or nothing for a code the
// table does not know (41 among them).
std::optional<std::string> LinkErrorText(int code);

// The protocol layer's own version, shown in the About box.
inline constexpr const char* kLinkVersion = "3.0.0d";

}  // namespace velmora

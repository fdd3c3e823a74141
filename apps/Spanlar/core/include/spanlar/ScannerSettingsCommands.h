// The scanner settings commands of CScannerDevice: their data types,
// qualifiers and record lengths, the records in host order, and the byte
// conversions. The conversions are free functions over the bytes given, so
// every answer a scanner can send is turned into a record without reading
// past it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qln::spanlar::settings {

// Results of the family besides the library's.
inline constexpr int kShortTransfer = -115;
inline constexpr int kBlockNotMade = 34;  // also: the unit was not reserved

// Data type 0x8B: the scanner setting records (network pages).
inline constexpr int kSettingType = 0x8B;
inline constexpr int kCommitQualifier = 0;
inline constexpr int kAddressQualifier = 1;
inline constexpr int kHostNameQualifier = 2;
inline constexpr int kPortsQualifier = 3;
inline constexpr int kAutomaticAddressQualifier = 4;
inline constexpr int kEthernetPortQualifier = 5;
inline constexpr int kGatewayQualifier = 6;
inline constexpr int kNameServerQualifier = 8;
inline constexpr int kCloudQualifier = 9;
inline constexpr int kCloudPortQualifier = 128;
inline constexpr int kCloudServerQualifier = 129;
// The read record's length of a qualifier (0: none is read); the write sends
// the password block and a record of this length (qualifier 0: one byte).
int SettingRecordLength(int qualifier);
inline constexpr uint16_t kSenseCommitTaken = 0x2746;

// The network state (READ 0x80/4).
inline constexpr int kNetworkStateType = 0x80;
inline constexpr int kNetworkStateQualifier = 4;
inline constexpr std::size_t kNetworkStateSize = 216;

// The plain records.
inline constexpr int kScannerTextType = 0xFD;
inline constexpr int kScannerTextQualifier = 5;
inline constexpr int kMaintenanceType = 0x87;
inline constexpr int kMaintenanceQualifier = 1;
inline constexpr int kTimerType = 0x81;
inline constexpr int kClockQualifier = 1;
inline constexpr int kWeeklyTimerQualifier = 2;
inline constexpr int kSleepTimerQualifier = 4;
inline constexpr int kWakeUpQualifier = 5;
inline constexpr int kDateTimeQualifier = 6;
inline constexpr int kStorageType = 0x93;
inline constexpr int kEnergyType = 0x82;
inline constexpr int kOneTouchType = 0x88;
inline constexpr int kBufferF1 = 0xF1;
inline constexpr uint8_t kBufferF1Byte = 4;

// The password commands.
inline constexpr int kPasswordType = 0xF2;
inline constexpr int kSeedQualifier = 0;
inline constexpr int kVerifyQualifier = 1;
inline constexpr int kPasswordBuffer = 0xF2;
inline constexpr uint16_t kSenseWrongPassword = 0x2602;
inline constexpr uint16_t kSensePasswordChanged = 0x2610;
inline constexpr int kTooManyRejections = 2;

// The weekly timer (0x81/2): byte 0, the flags byte 1 (bits 0 and 1), fourteen
// signed 32-bit entries from byte 2; the callers' block holds them in host order.
inline constexpr std::size_t kWeeklyTimerSize = 59;
inline constexpr std::size_t kWeeklyTimerEntries = 14;
using WeeklyTimer = std::array<uint8_t, kWeeklyTimerSize>;
// The date and time (0x81/6): year, month, day, hour, minute, second and the
// afternoon marker as 16-bit values, then one byte.
inline constexpr std::size_t kDateTimeSize = 15;
using DateTime = std::array<uint8_t, kDateTimeSize>;
// The energy information (0x82/0) and its summary (bytes 89-120).
inline constexpr std::size_t kEnergySize = 125;
inline constexpr std::size_t kEnergySummaryAt = 89;
inline constexpr std::size_t kEnergySummarySize = 32;
using EnergyInfo = std::array<uint8_t, kEnergySize>;
using EnergySummary = std::array<uint8_t, kEnergySummarySize>;
inline constexpr uint32_t kEnergyCacheMs = 300000;
// The one-touch reservation record (0x88/0).
inline constexpr std::size_t kOneTouchSize = 80;
inline constexpr std::size_t kOneTouchOwnerAt = 1;
inline constexpr std::size_t kOneTouchOwnerMax = 14;
inline constexpr std::size_t kOneTouchKeyAt = 24;
inline constexpr std::size_t kOneTouchSinceAt = 30;
inline constexpr std::size_t kOneTouchSinceMax = 32;
inline constexpr std::size_t kOneTouchBlockAt = 64;

// Host-order fields of the converted records.
uint32_t HostField32(std::span<const uint8_t> record, std::size_t at);
uint16_t HostField16(std::span<const uint8_t> record, std::size_t at);
void SetHostField32(std::span<uint8_t> record, std::size_t at, uint32_t value);
void SetHostField16(std::span<uint8_t> record, std::size_t at, uint16_t value);

// The network pages as the windows use them (numbers in host order).
struct AddressPage {
    uint32_t address = 0;  // bytes 12-15
    uint32_t mask = 0;     // bytes 28-31
};
struct PortsPage {
    uint16_t commandPort = 0;    // bytes 0-1
    uint16_t discoveryPort = 0;  // bytes 2-3
};

// The conversions of each read's answer: only the bytes given are read, a
// field beyond them reads as 0.
namespace convert {
AddressPage Address(std::span<const uint8_t> record);
// Gateway (qualifier 6) and name server (8): the value at bytes 12-15.
uint32_t Value12(std::span<const uint8_t> record);
PortsPage Ports(std::span<const uint8_t> record);
bool Flag(std::span<const uint8_t> record);
// Up to the first zero byte, at most the bytes given and at most `max`.
std::string Text(std::span<const uint8_t> record, std::size_t max);
// "   (%d)" of the little-endian value, empty when it is negative.
std::string CloudPort(std::span<const uint8_t> record);
// True when all 216 bytes are there and the first 16-bit value is 216.
bool NetworkStateValid(std::span<const uint8_t> record);
// In place, from the scanner's order (big-endian) to host order and back.
void WeeklyTimerToHost(WeeklyTimer& block);
void WeeklyTimerToScanner(WeeklyTimer& block);
void DateTimeToHost(DateTime& record);
void DateTimeToScanner(DateTime& record);
void EnergyToHost(EnergyInfo& record);
// The record the one-touch reservation sends (without its password block).
std::array<uint8_t, kOneTouchSize> OneTouchRecord(bool reserve, const std::string& owner, const std::string& since,
                                                  const std::array<uint8_t, 6>& key);
}  // namespace convert

}  // namespace qln::spanlar::settings

// CRC-16 of the platform: reflected polynomial 0xA001, no final inversion.
// Save files, game-link packets, small LAN text files and heap dumps use the
// seed CRC_SEED.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t CRC_SEED = 0xFBEA;

std::uint16_t CRC_crc16(const void* data, std::size_t length, std::uint16_t seed);

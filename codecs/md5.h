#pragma once
// MD5 (RFC 1321), which the XMP standard uses to name an extended packet.

#include <array>
#include <cstdint>
#include <string>

std::array<uint8_t, 16> Md5(const std::string& bytes);
// The digest as 32 upper-case hexadecimal digits.
std::string Md5Hex(const std::string& bytes);

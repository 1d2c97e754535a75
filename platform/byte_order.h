#pragma once
// The byte order of file fields, written once for every format: little-endian
// (BMP, ICO, GIF, PCX, TGA and the TIFF we write) and big-endian (PNG) reads
// and writes at a pointer, and little-endian appends to a growing buffer.

#include <cstdint>
#include <vector>

namespace corvelane {

inline std::uint16_t GetLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetLE32(const std::uint8_t* p) {
    return GetLE16(p) | (std::uint32_t(GetLE16(p + 2)) << 16);
}
inline void PutLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
    PutLE16(p, static_cast<std::uint16_t>(v));
    PutLE16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

inline std::uint16_t GetBE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t GetBE32(const std::uint8_t* p) {
    return (std::uint32_t(GetBE16(p)) << 16) | GetBE16(p + 2);
}
inline void PutBE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void PutBE32(std::uint8_t* p, std::uint32_t v) {
    PutBE16(p, static_cast<std::uint16_t>(v >> 16));
    PutBE16(p + 2, static_cast<std::uint16_t>(v));
}

inline void AppendLE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    AppendLE16(out, static_cast<std::uint16_t>(v));
    AppendLE16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace corvelane

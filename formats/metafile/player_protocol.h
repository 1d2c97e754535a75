#pragma once
// What the program and corvelane-metafile-player say to each other over the
// one socket that is the player's standard input and output. Both ends are
// built from the same sources, so the layout is native (no byte order).
//
//   program -> player   TPlayRequest, then request.bytes of metafile
//   player  -> program  TPlayReply{Size, width, height}   the size it will draw at
//   program -> player   one byte kGo                       the size fits the budget
//   player  -> program  TPlayReply{Pixels, width, height}, then height rows of
//                       width x 3 bytes (blue, green, red), top row first
//
// Instead of either reply the player may send TPlayReply{Invalid | TooLong |
// NoMemory} and exit. Anything else (a crash, a limit, a short or long
// stream) is a broken metafile for the program.

#include <cstdint>

namespace corvelane::detail {

inline constexpr std::uint32_t kPlayMagic = 0x43564D50; // "PMVC"
inline constexpr char kGo = 'G';

enum class TPlayKind : std::uint32_t { Windows = 1, Enhanced = 2 };

struct TPlayRequest {
    std::uint32_t magic = kPlayMagic;
    TPlayKind kind = TPlayKind::Windows;
    std::int32_t width = 0; // 0 x 0: the metafile's own size
    std::int32_t height = 0;
    std::uint64_t bytes = 0;
};

enum class TPlayStatus : std::uint32_t {
    Size = 1,
    Pixels = 2,
    Invalid = 3,  // the libraries refused the metafile
    TooLong = 4,  // its drawing would cost more than its size allows
    NoMemory = 5, // a library could not set itself up
};

struct TPlayReply {
    std::uint32_t magic = kPlayMagic;
    TPlayStatus status = TPlayStatus::Invalid;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

} // namespace corvelane::detail
